/*
 * Implements the two tinted message boxes of the account screens, one for errors and one for
 * warnings or successes. Both lay out an icon with wrapped text in the constructor, get their
 * texts later through setters, and paint their own background. They share two helpers: one draws
 * the box, the other runs on each resize to reserve the height the wrapped text needs at its new
 * width.
 */
#include "features/auth/widgets/auth_error_banner.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvanth {

namespace {
// Draws the border at 30% and the fill at 10% of one colour. gapBelow shortens the box only at the
// bottom: at a height of 60 and a gap of 16 the line runs at 43.5, leaving the last 16 pixels
// clear.
void paintTintedBox(QWidget* w, const QColor& color, int gapBelow = 0)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5 - gapBelow);
    p.setPen(QPen(QVColors::withOpacity(color, 0.3), 1));
    p.setBrush(QVColors::withOpacity(color, 0.1));
    p.drawRoundedRect(box, 8, 8);
}
// Wrapped text inside a row does not get its height for width from the
// enclosing scroll page; claim it as a minimum once the width is known.
void claimWrappedHeight(std::initializer_list<QVText*> texts)
{
    for (QVText* text : texts) {
        const int needed = text->heightForWidth(text->width());
        // A width of 0 means no layout yet, so there is nothing to measure. Setting the minimum
        // only when it differs avoids needless new layout passes. It can also shrink again when
        // the box gets wider.
        if (text->width() > 0 && text->minimumHeight() != needed)
            text->setMinimumHeight(needed);
    }
}

} // namespace

AuthErrorBanner::AuthErrorBanner(std::function<void()> onDismiss, QWidget* parent, int gapBelow)
    : QWidget(parent), m_gapBelow(gapBelow)
{
    auto* row = new QHBoxLayout(this);
    // The bottom margin includes the gap, so the content stays inside the painted box: with a gap
    // of 16 it is 28, of which 12 lie within the box. The right margin drops to 4 when a close
    // button stands there.
    row->setContentsMargins(12, 12, onDismiss ? 4 : 12, 12 + gapBelow);
    row->setSpacing(12);
    auto errorColor = [](const QVColorsExtension& c) { return c.errorColor(); };
    row->addWidget(new QVGlyph(QVIconId::errorOutline, 20, errorColor, this), 0, Qt::AlignTop);
    // Account service texts go in as they are; QVText never reads markup.
    m_text = new QVText(QString(), QVTypography::bodySmall(), errorColor, this);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    // onDismiss is moved away inside this branch, so it must not be tested or used after it.
    // Without it m_close stays null.
    if (onDismiss) {
        m_close = new QVIconButton(QVIconId::close, std::move(onDismiss), {}, QVButtonSize::small,
                                   QVButtonVariant::ghost, this);
        m_close->setGlyphSize(18);
        row->addWidget(m_close, 0, Qt::AlignTop);
    }
}

// Sets only the texts; showing or hiding the banner is left to its owner.
void AuthErrorBanner::setMessage(const QString& message)
{
    m_text->setText(message);
    setAccessibleDescription(message);
}

QString AuthErrorBanner::message() const
{
    return m_text->text();
}

void AuthErrorBanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Qt's layout has already placed the children when this runs, so the text has its new width.
    claimWrappedHeight({m_text});
}

void AuthErrorBanner::paintEvent(QPaintEvent*)
{
    paintTintedBox(this, QVColorsExtension::of(this).errorColor(), m_gapBelow);
}

AuthNoticeBox::AuthNoticeBox(Kind kind, bool centred, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    // Captures kind by value, so the colour function does not depend on this object. paintEvent()
    // makes the same choice from m_kind; change both together, or the box and its icon would
    // differ in colour.
    auto color = [kind](const QVColorsExtension& c) {
        return kind == Kind::warning ? c.warningColor() : c.successColor();
    };
    const QVIconId icon = kind == Kind::warning ? QVIconId::warningAmber : QVIconId::checkCircle;
    // Both texts are created without a parent; adding them to a layout of this widget makes them
    // its children.
    m_title =
        new QVText(QString(), centred ? QVTypography::titleMedium() : QVTypography::titleSmall(), color);
    m_title->setWordWrap(true);
    m_body = new QVText(QString(), QVTypography::bodySmall(),
                        [](const QVColorsExtension& c) { return c.textSecondaryColor(); });
    m_body->setWordWrap(true);
    if (centred) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        column->addWidget(new QVGlyph(icon, 40, color, this), 0, Qt::AlignHCenter);
        m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(m_title);
        column->addWidget(m_body);
    } else {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(new QVGlyph(icon, 20, color, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(m_title);
        texts->addWidget(m_body);
        row->addLayout(texts, 1);
    }
}

void AuthNoticeBox::setTexts(const QString& title, const QString& body)
{
    m_title->setText(title);
    m_body->setText(body);
    // A hidden widget takes no room in a Qt layout, so a box without a body has no empty line or
    // spacing under the title.
    m_body->setVisible(!body.isEmpty());
}

QString AuthNoticeBox::title() const
{
    return m_title->text();
}

QString AuthNoticeBox::body() const
{
    return m_body->text();
}

void AuthNoticeBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    claimWrappedHeight({m_title, m_body});
}

void AuthNoticeBox::paintEvent(QPaintEvent*)
{
    const QVColorsExtension c = QVColorsExtension::of(this);
    paintTintedBox(this, m_kind == Kind::warning ? c.warningColor() : c.successColor());
}

} // namespace quorvanth
