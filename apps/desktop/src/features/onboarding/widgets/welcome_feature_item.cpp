/*
 * Lays out one feature row: a painted icon tile on the left and two wrapping texts beside it. The
 * tile's icon is fixed at construction, while the texts can be replaced later through setTexts().
 */
#include "features/onboarding/widgets/welcome_feature_item.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The accent colour is read while painting, not stored, so a repaint picks up a changed theme. One
// colour serves both the icon at full strength and the background at 10 %.
class FeatureTile : public QWidget
{
public:
    FeatureTile(QVIconId icon, QWidget* parent) : QWidget(parent), m_icon(icon) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor accent = QVColorsExtension::of(this).accentColor();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, QVColors::withOpacity(accent, 0.10));
        QVIcons::paint(p, QRectF(rect()), m_icon, 20, accent);
    }

private:
    QVIconId m_icon;
};

} // namespace

WelcomeFeatureItem::WelcomeFeatureItem(QVIconId icon, const QString& title, const QString& description,
                                       QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(16);
    // Centred, so the tile stays at mid-height when the description wraps onto more lines.
    row->addWidget(new FeatureTile(icon, this), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = new QVText(
        title, QVTypography::titleMedium(), [](const QVColorsExtension& c) { return c.textPrimaryColor(); },
        this);
    m_title->setWordWrap(true);
    m_description = new QVText(
        description, QVTypography::bodySmall(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, this);
    m_description->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    // Stretch 1 gives the texts all the width beside the tile, and that width decides where they
    // wrap.
    row->addLayout(texts, 1);
}

// The welcome screen calls this on a language change; the layout and the icon stay as they are.
void WelcomeFeatureItem::setTexts(const QString& title, const QString& description)
{
    m_title->setText(title);
    m_description->setText(description);
}

} // namespace quorvanth
