#pragma once

#include "core/theme/qv_icons.h"
#include "shared/widgets/qv_button_style.h"

#include <QAbstractButton>

#include <functional>

namespace quorvanth {

class QVFocusRing;
class QVHoverAnimation;

// An icon-only square button (28, 36 or 44 pixels). Without an action it
// draws its icon in the disabled colour and does not react. Reached with
// Tab, it shows the focus ring; Enter and Space press it.
class QVIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    QVIconButton(QVIconId icon, std::function<void()> onPressed, const QString& tooltip = {},
                 QVButtonSize size = QVButtonSize::medium, QVButtonVariant variant = QVButtonVariant::ghost,
                 QWidget* parent = nullptr);

    void setIconId(QVIconId icon);
    QVIconId iconId() const { return m_icon; }
    void setOnPressed(std::function<void()> onPressed);
    // Overrides the variant's colour (a filled bookmark in accent, ...).
    void setIconColor(const QColor& color);
    // Draws the icon at `size` instead of the size class's (the password
    // field's eye is 20 pixels in a small tile).
    void setGlyphSize(int size);

    static int tileSize(QVButtonSize size);
    static int glyphSize(QVButtonSize size);
    // The icon colour by variant; disabled wins over every variant.
    static QColor iconColor(QVButtonVariant variant, bool enabled, bool isDark);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVIconId m_icon;
    std::function<void()> m_onPressed;
    QVButtonSize m_size;
    QVButtonVariant m_variant;
    QColor m_iconColor;
    int m_glyphSize;
    QVHoverAnimation* m_hover;
    QVFocusRing* m_focusRing;
};

} // namespace quorvanth
