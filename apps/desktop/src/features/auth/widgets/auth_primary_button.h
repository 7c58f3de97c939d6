#pragma once

#include "core/theme/qv_icons.h"
#include "shared/widgets/qv_tappable.h"

#include <optional>

namespace quorvanth {

class QVButton;
class QVGlyph;
class QVText;

// The main button of an account screen: the QVButton unchanged in medium
// and expanded windows, 48 pixels high in a compact one.
class AuthPrimaryButton : public QWidget
{
    Q_OBJECT
public:
    explicit AuthPrimaryButton(QVButton* button, QWidget* parent = nullptr);
    QVButton* button() const { return m_button; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applySizeClass();
    QVButton* m_button;
};

// A text link of the account screens ("Sign Up", "Forgot password?", the
// back links): an optional leading icon and a label in the accent, muted or
// faint colour, turning accent while hovered. Tab reaches it; Enter taps it.
class AuthLinkButton : public QVTappable
{
    Q_OBJECT
public:
    enum class Tone
    {
        accent,
        muted,
        faint,
    };
    AuthLinkButton(const QString& label, Tone tone, std::function<void()> onTap,
                   std::optional<QVIconId> icon = std::nullopt, bool small = false,
                   QWidget* parent = nullptr);
    void setLabel(const QString& label);
    QString label() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override;

private:
    QColor colorFor(const class QVColorsExtension& c) const;
    Tone m_tone;
    QVText* m_label;
    QVGlyph* m_icon = nullptr;
};

} // namespace quorvanth
