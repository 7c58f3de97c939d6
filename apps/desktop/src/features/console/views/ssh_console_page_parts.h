#pragma once

#include "core/theme/qv_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace quorvanth {

// The console's accent: commands, saved commands, the prompt (the console is
// dark whatever the application theme).
inline const QColor kConsoleBlue(0x60, 0xA5, 0xFA);

class SshConsoleDialog;

// One key of the full-screen console's key toolbar: a bold monospaced label
// or an icon, at least 48 by 48 pixels.
class ConsoleKey : public QAbstractButton
{
    Q_OBJECT
public:
    ConsoleKey(const QString& label, std::optional<QVIconId> icon, const QString& tooltip,
               std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QVIconId> m_icon;
};

// The console's command line: an on-screen keyboard's action key reads
// "send", as the line runs its command.
class CommandLine : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
};

// The saved commands of the full-screen console in a sheet that rises from
// the bottom: tapping an entry uses it, its run button runs it (both close
// the sheet), its delete button removes it and the sheet stays open.
class SavedCommandsSheet : public QWidget
{
    Q_OBJECT
public:
    explicit SavedCommandsSheet(SshConsoleDialog* console);

    static QCoro::Task<void> show(SshConsoleDialog* console);
    void close();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QRect panelRect() const;

    QPointer<SshConsoleDialog> m_console;
    QWidget* m_panel;
    QVBoxLayout* m_rows;
};

} // namespace quorvanth
