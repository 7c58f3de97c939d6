#include "features/browser/views/browser_menu.h"

#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quorvanth {

MenuRow::MenuRow(QVIconId icon, const QString& label, const QString& hint,
                 std::function<QColor(const QVColorsExtension&)> color, std::function<void()> onChoose,
                 QWidget* parent)
    : QVTappable(std::move(onChoose), OtherClicks::kept, parent)
{
    setFixedHeight(48);
    setMinimumWidth(180);
    setMouseTracking(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 16, 0);
    row->setSpacing(12);
    row->addWidget(new QVGlyph(icon, 18, color, this));
    // Never elided: the menu takes the width of its longest label.
    auto* text = new QVText(label, QVTypography::bodyMedium(), color, this);
    row->addWidget(text, 1);
    if (!hint.isEmpty()) {
        auto* hintText = new QVText(
            hint, QVTypography::bodySmall(), [](const QVColorsExtension& c) { return c.textTertiaryColor(); },
            this);
        hintText->setObjectName(QStringLiteral("menuHint"));
        row->addWidget(hintText);
    }
}

void MenuRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor fill = QVColors::withOpacity(QVColorsExtension::of(this).surfaceOverlayColor(), 0.5);
    p.fillRect(rect(), QVColors::withOpacity(fill, hoverValue()));
}

QMenu* newMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QVColorsExtension colors = QVColorsExtension::of(parent);
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px 0; }"
                                       "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }")
                            .arg(colors.pick(0xFF161B22, 0xFFF6F8FA).name(), colors.borderColor().name()));
    return menu;
}

// Runs `run` with the menu's choice once the menu has gone, unless `guard`

} // namespace quorvanth
