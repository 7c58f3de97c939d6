/*
 * Builds an onboarding page that scrolls: a centred column with a logo, texts, three feature rows
 * and two buttons that run the caller's functions. The constructor creates the widgets once; later
 * changes of size and language are applied to those same widgets. applyDimensions() picks the
 * spacing for the window's size class and stores it in m_dims, from which both resize handlers
 * derive the column's width. A language change travels from changeEvent() to retranslate().
 */
#include "features/onboarding/views/welcome_screen.h"

#include "core/layout/adaptive_context.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/onboarding/widgets/welcome_feature_item.h"
#include "features/onboarding/widgets/welcome_secondary_button.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_box_shadow.h"
#include "shared/widgets/qv_primary_action_button.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_text.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvanth {

// The values are the inset, the logo size and the large gap, in the order of the struct's fields.
WelcomeDimensions welcomeDimensions(bool compactWindow)
{
    return compactWindow ? WelcomeDimensions{24, 80, 32} : WelcomeDimensions{32, 96, 48};
}

namespace {

constexpr int kMaxColumnWidth = 480;
const QString kLogoPath = QStringLiteral(":/assets/images/app_logo_transparent.png");

// The logo clipped to radius 16; its glow is painted by the column behind it.
class WelcomeLogo : public QWidget
{
public:
    explicit WelcomeLogo(QWidget* parent) : QWidget(parent), m_image(kLogoPath) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        p.setClipPath(clip);
        // A picture that failed to load leaves the logo blank. Otherwise the whole picture is
        // scaled to fill the widget, whatever its own size.
        if (!m_image.isNull())
            p.drawPixmap(QRectF(rect()), m_image, QRectF(m_image.rect()));
    }

private:
    QPixmap m_image;
};

// The centred column; it draws the logo's accent glow (30 %, 0 by 8,
// blur 24) behind the logo.
class WelcomeColumn : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by WelcomeScreen once the logo exists; until then no glow is drawn. It has to be a
    // direct child of the column, because paintEvent() uses its geometry() as column coordinates.
    QWidget* logo = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!logo)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor glow = QVColors::withOpacity(QVColorsExtension::of(this).accentColor(), 0.30);
        // The glow reaches past the logo's edges, where the logo itself could not paint: a
        // widget's drawing is clipped to its own rectangle. The radius of 16 matches the logo's
        // clip.
        qvPaintBoxShadow(p, QRectF(logo->geometry()), 16, glow, QPointF(0, 8), 24);
    }
};

QWidget* dividerLine(QWidget* parent)
{
    class Line : public QWidget
    {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            // With the height fixed at 1, height() / 2 is 0, so the line fills the widget's single
            // row of pixels.
            p.fillRect(QRect(0, height() / 2, width(), 1), QVColorsExtension::of(this).borderColor());
        }
    };
    auto* line = new Line(parent);
    line->setMinimumWidth(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    line->setFixedHeight(1);
    return line;
}

} // namespace

// m_dims starts with the wide values so that the gaps can be created with a size;
// applyDimensions() at the end puts in those of the actual window. Both callbacks are moved into
// their buttons, and the screen keeps no copy.
WelcomeScreen::WelcomeScreen(std::function<void()> onGetStarted, std::function<void()> onSignIn,
                             QWidget* parent)
    : QWidget(parent), m_dims(welcomeDimensions(false))
{
    // The screen holds the focus itself at first, so the window does not
    // hand it silently to the first button and the first Tab lands there.
    setFocusPolicy(Qt::ClickFocus);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new QWidget;
    m_page->installEventFilter(this);
    m_pageLayout = new QVBoxLayout(m_page);
    m_pageLayout->setSpacing(0);
    // This stretch and the equal one below the column centre it vertically on a tall page. On a
    // short one they shrink to nothing.
    m_pageLayout->addStretch(1);

    auto* column = new WelcomeColumn(m_page);
    m_column = column;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adds a gap that can be resized later. The layout owns the spacer; m_largeGaps only remembers
    // it for applyDimensions().
    auto largeGap = [this, layout] {
        auto* gap = new QSpacerItem(0, m_dims.largeGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout->addItem(gap);
        m_largeGaps.append(gap);
    };

    m_logo = new WelcomeLogo(column);
    column->logo = m_logo;
    layout->addWidget(m_logo, 0, Qt::AlignHCenter);
    largeGap();

    auto centred = [](QVText* text) {
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        text->setWordWrap(true);
        return text;
    };
    m_title = centred(new QVText(
        l10n.welcome_title(), QVTypography::displayMedium(),
        [](const QVColorsExtension& c) { return c.textPrimaryColor(); }, column));
    layout->addWidget(m_title);
    layout->addSpacing(12);
    m_tagline = centred(new QVText(
        l10n.welcome_tagline(), QVTypography::bodyLarge(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, column));
    layout->addWidget(m_tagline);
    largeGap();

    // retranslate() reaches these rows by index, so a change to their order or number has to be
    // made there too.
    m_features = {
        new WelcomeFeatureItem(QVIconId::lockOutline, l10n.welcome_feature1_title(),
                               l10n.welcome_feature1_desc(), column),
        new WelcomeFeatureItem(QVIconId::speed, l10n.welcome_feature2_title(), l10n.welcome_feature2_desc(),
                               column),
        new WelcomeFeatureItem(QVIconId::sync, l10n.welcome_feature3_title(), l10n.welcome_feature3_desc(),
                               column),
    };
    for (WelcomeFeatureItem* feature : m_features)
        layout->addWidget(feature);
    largeGap();

    QVPrimaryActionButton::Look look;
    look.icon = QVIconId::addRounded;
    look.iconSize = 22;
    look.gap = 12;
    look.textStyle = QVTypography::titleMedium();
    look.padding = QMargins(24, 16, 24, 16);
    look.minHeight = 48;
    look.fullWidth = true;
    look.restOffset = 3;
    look.restBlur = 8;
    look.hoverOffset = 6;
    look.hoverBlur = 16;
    m_getStarted =
        new QVPrimaryActionButton(l10n.welcome_getStarted(), std::move(onGetStarted), look, column);
    layout->addWidget(m_getStarted);
    layout->addSpacing(24);

    auto* orRow = new QHBoxLayout;
    orRow->setSpacing(0);
    // Both lines have stretch 1 and share the width the text leaves over, which keeps the text in
    // the middle.
    orRow->addWidget(dividerLine(column), 1, Qt::AlignVCenter);
    orRow->addSpacing(16);
    m_or = new QVText(
        l10n.common_or(), QVTypography::labelMedium(),
        [](const QVColorsExtension& c) { return c.textTertiaryColor(); }, column);
    orRow->addWidget(m_or);
    orRow->addSpacing(16);
    orRow->addWidget(dividerLine(column), 1, Qt::AlignVCenter);
    layout->addLayout(orRow);
    layout->addSpacing(24);

    m_signIn = new WelcomeSecondaryButton(l10n.welcome_signInToSync(), std::move(onSignIn), column);
    layout->addWidget(m_signIn);

    m_pageLayout->addWidget(column, 0, Qt::AlignHCenter);
    m_pageLayout->addStretch(1);
    m_scroll = qvScrollArea(m_page, this);
    outer->addWidget(m_scroll);
    // On a short window the button reached with Tab is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal reports focus changes in the whole application, so widgets outside the page
        // are ignored. `now` is null when no widget has the focus.
        if (now && m_page->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 0, 16);
    });
    applyDimensions();
}

void WelcomeScreen::applyDimensions()
{
    const WelcomeDimensions dims = welcomeDimensions(AdaptiveContext::isCompact(*this));
    // The constructor has already put the wide values into m_dims, so on a wide window the first
    // call would find nothing to change. m_dimsApplied makes that call set the margins and the
    // logo size all the same. Later calls stop here until the size class changes.
    if (m_dimsApplied && dims == m_dims)
        return;
    m_dims = dims;
    m_dimsApplied = true;
    m_pageLayout->setContentsMargins(dims.inset, dims.inset, dims.inset, dims.inset);
    m_logo->setFixedSize(dims.logoSize, dims.logoSize);
    for (QSpacerItem* gap : m_largeGaps)
        gap->changeSize(0, dims.largeGap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer does not tell its layout about changeSize(). Without these calls the old gaps could
    // stay on screen until something else caused a new layout.
    m_column->layout()->invalidate();
    m_pageLayout->invalidate();
}

bool WelcomeScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The column is as wide as the page allows, up to 480.
    if (watched == m_page && event->type() == QEvent::Resize)
        m_column->setFixedWidth(std::min(kMaxColumnWidth, m_page->width() - 2 * m_dims.inset));
    return QWidget::eventFilter(watched, event);
}

void WelcomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // This comes before the width is computed, because the inset subtracted below must belong to
    // the new size class.
    applyDimensions();
    // The viewport is measured here rather than the page. The column's fixed width counts towards
    // the page's minimum width, so the page could stay wide after the window has become narrower.
    m_column->setFixedWidth(std::min(kMaxColumnWidth, m_scroll->viewport()->width() - 2 * m_dims.inset));
}

void WelcomeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A button inside the screen that already has the focus keeps it.
    if (!isAncestorOf(QApplication::focusWidget()) && !hasFocus())
        setFocus(Qt::OtherFocusReason);
}

void WelcomeScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Each text set in the constructor needs its counterpart here, or it would stay in the old
// language after a switch.
void WelcomeScreen::retranslate()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_title->setText(l10n.welcome_title());
    m_tagline->setText(l10n.welcome_tagline());
    m_features[0]->setTexts(l10n.welcome_feature1_title(), l10n.welcome_feature1_desc());
    m_features[1]->setTexts(l10n.welcome_feature2_title(), l10n.welcome_feature2_desc());
    m_features[2]->setTexts(l10n.welcome_feature3_title(), l10n.welcome_feature3_desc());
    m_getStarted->setLabel(l10n.welcome_getStarted());
    m_or->setText(l10n.common_or());
    m_signIn->setLabel(l10n.welcome_signInToSync());
}

void WelcomeScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The colour is looked up at each paint, so a repaint is enough to show a changed theme.
    p.fillRect(rect(), QVColorsExtension::of(this).pick(QVColors::background));
}

} // namespace quorvanth
