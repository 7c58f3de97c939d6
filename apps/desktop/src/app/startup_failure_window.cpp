#include "app/startup_failure_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvanth {

StartupFailureWindow::StartupFailureWindow(const QString& error, const QString& dataDirectory, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("StartupFailureWindow"));
    setWindowTitle(QStringLiteral("Quorvanth"));
    setMinimumWidth(480);
    // No catalogue is installed this early: the text is the system's own English.
    auto* title = new QLabel(QStringLiteral("Quorvanth could not start."), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* detail = new QLabel(error, this);
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* folder = new QLabel(QStringLiteral("Data folder: ") + dataDirectory, this);
    folder->setTextFormat(Qt::PlainText);
    folder->setWordWrap(true);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* quit = new QPushButton(QStringLiteral("Quit"), this);
    connect(quit, &QPushButton::clicked, this, &QWidget::close);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(detail);
    column->addWidget(folder);
    column->addWidget(quit, 0, Qt::AlignRight);
    setAttribute(Qt::WA_DeleteOnClose);
    // The process ends with a failure code, not the plain quit that closing
    // the last window would bring.
    QApplication::setQuitOnLastWindowClosed(false);
    connect(this, &QObject::destroyed, qApp, [] { QCoreApplication::exit(1); });
}

} // namespace quorvanth
