/*
 * Builds the common parts of the account screens and reacts to the events they share. The add
 * functions append to the scaffold's column in call order and mostly return widgets with empty
 * texts, which a derived screen fills in refresh(). A language change or a new account state leads
 * back to refresh(), so texts and visibility have one place where they are applied. Header images
 * carry their two sizes in a property that resizeEvent() reads. The field set-ups bind validators
 * to the screen, and attempt() turns a request's exception into a value.
 */
#include "features/auth/widgets/auth_screen_base.h"

#include "core/layout/adaptive_context.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/auth/utils/auth_validators.h"
#include "features/auth/widgets/auth_error_banner.h"
#include "features/auth/widgets/auth_primary_button.h"
#include "features/auth/widgets/auth_scaffold.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

const QString kLogoPath = QStringLiteral(":/assets/images/app_logo_transparent.png");

// The logo clipped to rounded corners; the cloud-sync icon when the image
// does not load.
class AuthLogo : public QWidget
{
public:
    // The image is loaded once, here. The fallback glyph exists just when that load failed, so
    // paintEvent() draws nothing itself in that case and leaves the area to the child.
    explicit AuthLogo(QWidget* parent) : QWidget(parent), m_image(kLogoPath)
    {
        if (m_image.isNull()) {
            auto* layout = new QHBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            m_fallback = new QVGlyph(
                QVIconId::cloudSyncOutlined, 64, [](const QVColorsExtension& c) { return c.accentColor(); },
                this);
            layout->addWidget(m_fallback, 0, Qt::AlignCenter);
        }
    }
    void setEdge(int edge)
    {
        setFixedSize(edge, edge);
        // The glyph takes three quarters of the edge: 60 pixels for an edge of 80, 48 for one of
        // 64.
        if (m_fallback)
            m_fallback->setGlyphSize(edge * 3 / 4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The clip must be set before the pixmap is drawn. The whole image is scaled to the
        // widget's square, whatever its own size.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        p.setClipPath(clip);
        p.drawPixmap(QRectF(rect()), m_image, QRectF(m_image.rect()));
    }

private:
    QPixmap m_image;
    QVGlyph* m_fallback = nullptr;
};

class ThinLine : public QWidget
{
public:
    explicit ThinLine(QWidget* parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QVColorsExtension::of(this).borderColor());
    }
};

} // namespace

void AuthScreenBase::wrapInColumn(QVText* text)
{
    text->setWordWrap(true);
    // A fixed height would cap the text at one line's height in a column;
    // the column gives it the height its lines need at its width.
    text->setSizePolicy(text->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
}

AuthScreenBase::AuthScreenBase(int maxWidth, QWidget* parent) : QWidget(parent)
{
    // The screen keeps the focus when a submit takes it from the fields, so
    // Escape still reaches it.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new AuthScaffold(maxWidth, this);
    layout->addWidget(m_scaffold);
}

QVBoxLayout* AuthScreenBase::content() const
{
    return m_scaffold->contentLayout();
}

QWidget* AuthScreenBase::column() const
{
    return m_scaffold->column();
}

// The screen itself takes the focus rather than clearing it, so key presses still arrive at
// keyPressEvent().
void AuthScreenBase::dropFieldFocus()
{
    setFocus(Qt::OtherFocusReason);
}

QVText* AuthScreenBase::addTitle()
{
    auto* title = new QVText(
        QString(), QVTypography::headlineMedium(),
        [](const QVColorsExtension& c) { return c.textPrimaryColor(); }, column());
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    wrapInColumn(title);
    content()->addWidget(title);
    return title;
}

QVText* AuthScreenBase::addSubtitle()
{
    auto* subtitle = new QVText(
        QString(), QVTypography::bodyMedium(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, column());
    subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    wrapInColumn(subtitle);
    content()->addWidget(subtitle);
    return subtitle;
}

QWidget* AuthScreenBase::addLogo()
{
    auto* logo = new AuthLogo(column());
    logo->setEdge(80);
    // The point serves as a pair of edges: x for a compact window, y for the others. resizeEvent()
    // reads it, and finds the widget through m_sized, so a sized header piece needs both.
    logo->setProperty("authEdge", QVariant::fromValue(QPoint(64, 80)));
    content()->addWidget(logo, 0, Qt::AlignHCenter);
    m_sized << logo;
    return logo;
}

QVGlyph* AuthScreenBase::addHeaderIcon(QVIconId icon)
{
    auto* glyph = new QVGlyph(
        icon, 64, [](const QVColorsExtension& c) { return c.accentColor(); }, column());
    glyph->setProperty("authEdge", QVariant::fromValue(QPoint(48, 64)));
    content()->addWidget(glyph, 0, Qt::AlignHCenter);
    m_sized << glyph;
    return glyph;
}

QVText* AuthScreenBase::addOrDivider(QVBoxLayout* into)
{
    if (!into)
        into = content();
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    // The lines and the word start without a parent; they get one when their row joins a layout
    // that is installed on a widget.
    row->addWidget(new ThinLine(nullptr), 1, Qt::AlignVCenter);
    auto* word = new QVText(QString(), QVTypography::labelSmall(),
                            [](const QVColorsExtension& c) { return c.textTertiaryColor(); });
    row->addWidget(word);
    row->addWidget(new ThinLine(nullptr), 1, Qt::AlignVCenter);
    into->addLayout(row);
    return word;
}

// The column's layout has no spacing of its own, so the distances between its parts come from
// these gaps.
void AuthScreenBase::addGap(int pixels)
{
    content()->addSpacing(pixels);
}

void AuthScreenBase::setTabChain(const QList<QWidget*>& chain)
{
    // Links neighbours pairwise: for A, B, C it sets A to B, then B to C. A chain of no or one
    // widget changes nothing. The widgets must already be in the same window, as Qt requires for a
    // tab order.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

AuthLinkButton* AuthScreenBase::addBackLink(std::function<void()> back)
{
    // Escape gets its copy first, because the link below moves `back` away; in the other order
    // Escape would be left with an empty function.
    setBackAction(back);
    auto* link = new AuthLinkButton(QString(), AuthLinkButton::Tone::muted, std::move(back),
                                    QVIconId::arrowBack, true);
    content()->addWidget(link, 0, Qt::AlignLeft);
    return link;
}

// `layout` is purely an output: whatever the caller's pointer held is overwritten. Content goes
// into that layout, while the returned widget is what gets shown or hidden.
QWidget* AuthScreenBase::addSection(QVBoxLayout*& layout)
{
    auto* section = new QWidget(column());
    layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content()->addWidget(section);
    return section;
}

AuthErrorBanner* AuthScreenBase::addErrorBanner(QVBoxLayout* into, QWidget* parent,
                                                std::function<void()> onClose)
{
    auto* banner = new AuthErrorBanner(std::move(onClose), parent);
    into->addWidget(banner);
    // An explicit hide is remembered, so showing the parent later does not bring the banner up
    // with it.
    banner->hide();
    return banner;
}

// The inner button is made without a parent because AuthPrimaryButton's layout adopts it. Its
// label is empty until the caller sets one through button().
AuthPrimaryButton* AuthScreenBase::newPrimaryButton(std::function<void()> onClick, QWidget* parent)
{
    return new AuthPrimaryButton(
        new QVButton(QString(), QVButtonVariant::primary, QVButtonSize::medium, std::move(onClick)), parent);
}

AuthScreenBase::FooterLine AuthScreenBase::addFooterLine(const QString& linkLabel,
                                                         std::function<void()> onClick)
{
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    // Equal stretches on both sides keep the prompt and link together in the middle.
    line->addStretch(1);
    auto* prompt = new QVText(
        QString(), QVTypography::bodyMedium(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, column());
    line->addWidget(prompt, 0, Qt::AlignVCenter);
    auto* link = new AuthLinkButton(linkLabel, AuthLinkButton::Tone::accent, std::move(onClick));
    line->addWidget(link, 0, Qt::AlignVCenter);
    line->addStretch(1);
    content()->addLayout(line);
    return {prompt, link};
}

AuthTextField::Setup AuthScreenBase::emailSetup(std::function<void()> onSubmitted)
{
    AuthTextField::Setup email;
    email.icon = QVIconId::emailOutline;
    email.inputHints = Qt::ImhEmailCharactersOnly;
    // The localizations are looked up at each validation, so a message uses the language current
    // at that time. The validator keeps a pointer to this screen, which must outlive the field
    // using it.
    email.validator = [this](const QString& t) {
        return AuthValidators::email(AppLocalizations::of(this), t);
    };
    email.onSubmitted = std::move(onSubmitted);
    return email;
}

AuthTextField::Setup AuthScreenBase::passwordSetup(QVIconId icon, PasswordRule rule,
                                                   std::function<void()> onSubmitted)
{
    AuthTextField::Setup password;
    password.icon = icon;
    password.obscureText = true;
    // `rule` is a plain function pointer called without a check, so it must not be null.
    password.validator = [this, rule](const QString& t) { return rule(AppLocalizations::of(this), t); };
    password.onSubmitted = std::move(onSubmitted);
    return password;
}

AuthTextField::Setup AuthScreenBase::confirmSetup(QVIconId icon, AuthTextField* original,
                                                  std::function<void()> onSubmitted)
{
    AuthTextField::Setup confirm;
    confirm.icon = icon;
    confirm.obscureText = true;
    // Reads the other field when the validator runs, not when the set-up is made, so later edits
    // of the password count. `original` must therefore live as long as the validator can be
    // called.
    confirm.validator = [this, original](const QString& t) {
        return AuthValidators::confirmation(AppLocalizations::of(this), t, original->text());
    };
    confirm.onSubmitted = std::move(onSubmitted);
    return confirm;
}

// Tells a refusal from a failure: a request answering false gives ok = false with `thrown` empty,
// while one that throws leaves ok at false and fills `thrown`. Other exception types pass on to
// whoever awaits this.
QCoro::Task<AuthScreenBase::Attempt>
AuthScreenBase::attempt(const std::function<QCoro::Task<bool>()>& request)
{
    Attempt result;
    try {
        result.ok = co_await request();
    } catch (const std::exception& e) {
        result.thrown = QString::fromUtf8(e.what());
    }
    co_return result;
}

// Stores both values before refresh(), which shows them. The state's loading flag is separate from
// m_busy: if the state reports false while the screen's own request still runs, isLoading() stays
// true until setBusy(false).
void AuthStateScreen::setAuthState(bool isLoading, const std::optional<QString>& error)
{
    m_stateLoading = isLoading;
    m_error = error;
    refresh();
}

void AuthStateScreen::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void AuthScreenBase::keyPressEvent(QKeyEvent* event)
{
    // Returning here keeps the key from the base class, which would ignore it and let it travel to
    // the parent. Without a back action Escape takes that path like other keys.
    if (event->key() == Qt::Key_Escape && m_back) {
        m_back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AuthScreenBase::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        refresh();
    QWidget::changeEvent(event);
}

// Applies the size class again to the header images on each resize, since a window can cross the
// compact limit while open.
void AuthScreenBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compact = AdaptiveContext::isCompact(*this);
    for (QWidget* w : std::as_const(m_sized)) {
        const QPoint edges = w->property("authEdge").toPoint();
        const int edge = compact ? edges.x() : edges.y();
        // AuthLogo has no Q_OBJECT, so qobject_cast cannot be used for it and the logo is told
        // apart by dynamic_cast.
        if (auto* logo = dynamic_cast<AuthLogo*>(w))
            logo->setEdge(edge);
        else if (auto* glyph = qobject_cast<QVGlyph*>(w))
            glyph->setGlyphSize(edge);
    }
}

} // namespace quorvanth
