/*
 * Lays out a top-level window from an error text and a data folder: icon and title in a row, then
 * the detail, the folder line and a quit button. The constructor takes its strings in the given
 * language, fills the column and only then measures it, since the height depends on how the texts
 * wrap. The button and the key handler both end in close(), which also deletes the window.
 */
#include "app/startup_failure_window.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// A wrapped text in a plain column: its height follows its width, so a long
// path takes the lines it needs instead of the one line of its natural width.
QVText* wrapped(QVText* text)
{
    text->setWordWrap(true);
    // Minimum makes the height hint a lower bound, so the layout may add height but does not
    // squeeze wrapped lines away.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    text->setSizePolicy(policy);
    return text;
}

} // namespace

StartupFailureWindow::StartupFailureWindow(const QString& error, const QString& dataDirectory,
                                           const QString& languageCode, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("StartupFailureWindow"));
    setWindowTitle(QStringLiteral("Quorvanth"));
    setMinimumWidth(480);
    setAutoFillBackground(true);
    const AppLocalizations& l10n = lookupAppLocalizations(languageCode);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(
        new QVGlyph(
            QVIconId::errorOutline, 24, [](const QVColorsExtension& c) { return c.errorColor(); }, this),
        0, Qt::AlignTop);
    auto* title = new QVText(
        l10n.app_startupFailed_title(), QVTypography::headlineMedium(),
        [](const QVColorsExtension& c) { return c.textPrimaryColor(); }, this);
    title->setObjectName(QStringLiteral("startupFailureTitle"));
    wrapped(title);
    // The stretch of 1 gives the title the width the icon leaves, and the text wraps within that.
    header->addWidget(title, 1);

    // Outside text (paths, system messages): QVText never reads markup.
    auto* detail = new QVText(
        error, QVTypography::bodyMedium(), [](const QVColorsExtension& c) { return c.textPrimaryColor(); },
        this);
    detail->setObjectName(QStringLiteral("startupFailureDetail"));
    wrapped(detail);
    auto* folder = new QVText(
        l10n.app_startupFailed_folder(dataDirectory), QVTypography::bodySmall(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, this);
    folder->setObjectName(QStringLiteral("startupFailureFolder"));
    wrapped(folder);
    auto* quit = new QVButton(
        l10n.app_startupFailed_quit(), QVButtonVariant::primary, QVButtonSize::medium, [this] { close(); },
        this);
    quit->setObjectName(QStringLiteral("startupFailureQuit"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addLayout(header);
    column->addWidget(detail);
    column->addWidget(folder);
    column->addWidget(quit, 0, Qt::AlignRight);
    column->addStretch(1); // extra height stays below the button
    quit->setFocus();
    // Measured after the last widget is added. At a width of 480 the side margins leave the texts
    // 480 - 24 - 24 = 432 pixels to wrap in.
    resize(minimumWidth(), column->totalHeightForWidth(minimumWidth()));

    // Closing frees the window, so it must be created with new, not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);
}

void StartupFailureWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Key_Return is the main key and Key_Enter the one on the keypad, so both are listed.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace quorvanth
