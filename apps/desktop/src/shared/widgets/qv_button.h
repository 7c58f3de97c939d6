#pragma once

#include "core/theme/qv_icons.h"
#include "shared/widgets/qv_button_style.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace quorvanth {

class CircularProgress;
class QVFocusRing;
class QVHoverAnimation;

// The kit's text button in four variants and three sizes. Without an
// action, or while loading, it is disabled and presses do nothing. Enter
// and Space press it while it has the focus.
class QVButton : public QAbstractButton
{
    Q_OBJECT
public:
    QVButton(const QString& label, QVButtonVariant variant, QVButtonSize size = QVButtonSize::medium,
             std::function<void()> onPressed = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setIcon(std::optional<QVIconId> icon);
    void setOnPressed(std::function<void()> onPressed);
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void setFullWidth(bool fullWidth);
    void setVariant(QVButtonVariant variant);
    QVButtonVariant variant() const { return m_variant; }
    // Label, icon and spinner in `color` instead of the variant's own: a
    // text button on a coloured bar, where the accent would vanish.
    void setForegroundColor(std::optional<QColor> color);
    QVButtonSize buttonSize() const { return m_size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshState();

    QVButtonVariant m_variant;
    QVButtonSize m_size;
    std::function<void()> m_onPressed;
    std::optional<QVIconId> m_icon;
    std::optional<QColor> m_foreground;
    bool m_loading = false;
    QVHoverAnimation* m_hover;
    CircularProgress* m_spinner;
    QVFocusRing* m_focusRing;
};

} // namespace quorvanth
