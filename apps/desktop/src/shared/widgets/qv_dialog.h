#pragma once

#include "core/theme/qv_icons.h"

#include <QCoro/QCoroTask>

#include <QVariant>
#include <QWidget>

#include <optional>

class QPainter;
class QScrollArea;

namespace quorvanth {

class QVActionBar;
class QVColorsExtension;
class QVText;

// The kit's dialog card. Its layout is chosen when it is created, from the
// window it opens in: on a compact window nearly full width (16 from each
// edge) with a scrolling body and 48-pixel actions that stack when they do
// not fit; otherwise `width` (400 by default) at natural height.
class QVDialog : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        QString title;
        std::optional<QString> message;
        QWidget* content = nullptr; // replaces the message; ownership taken
        QList<QWidget*> actions;    // ownership taken
        std::optional<QVIconId> icon;
        std::optional<QColor> iconColor; // text primary when absent
        std::optional<int> width;
    };

    // `context` is any widget of the window the dialog will open in.
    QVDialog(Options options, const QWidget* context, QWidget* parent = nullptr);

    // Shows the dialog modally above `context`'s window and completes with
    // the value given to finish(), or an invalid value when the barrier
    // dismissed it. Without an overlay host it completes at once, dismissed.
    static QCoro::Task<QVariant> open(QWidget* context, QVDialog* dialog);
    // Closes the dialog with `result`.
    void finish(const QVariant& result);

    bool isCompact() const { return m_compact; }
    QVActionBar* actionBar() const { return m_actions; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitScrollBar();

    bool m_compact;
    int m_width;
    int m_maxHeight;
    int m_padding;
    QWidget* m_header;
    QWidget* m_body = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVActionBar* m_actions = nullptr;
};

// The dialog card's surface: radius 12 in the card colour, outlined by one
// pixel in the border colour (`outlined`, or always in the dark theme).
void paintDialogCard(QPainter& painter, const QRect& rect, const QVColorsExtension& colors, bool outlined);

} // namespace quorvanth
