#pragma once

#include "core/theme/qv_icons.h"
#include "features/auth/widgets/auth_text_field.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace quorvanth {

class AppLocalizations;
class AuthErrorBanner;
class AuthLinkButton;
class AuthPrimaryButton;
class AuthScaffold;
class QVGlyph;
class QVText;

// What every account screen shares: the scaffold, Escape for the screen's
// back action (when it has one), texts re-applied on a language change, and
// the few header pieces they all draw.
class AuthScreenBase : public QWidget
{
    Q_OBJECT
public:
    AuthScreenBase(int maxWidth, QWidget* parent);

protected:
    QVBoxLayout* content() const;
    QWidget* column() const;
    void setBackAction(std::function<void()> back) { m_back = std::move(back); }
    // Takes the keyboard focus away from the fields, as a submit does.
    void dropFieldFocus();

    // Re-applies every text and visibility from the screen's state.
    virtual void refresh() = 0;

    QVText* addTitle();
    QVText* addSubtitle();
    // The application logo, or the cloud-sync icon when it cannot be loaded.
    QWidget* addLogo();
    // The accent header icon, 48 pixels in a compact window, 64 otherwise.
    QVGlyph* addHeaderIcon(QVIconId icon);
    // "or" between two thin lines, added to `into` (the column when null).
    QVText* addOrDivider(QVBoxLayout* into = nullptr);
    void addGap(int pixels);
    // Wraps a text that stands directly in a column.
    static void wrapInColumn(QVText* text);
    // Tab follows the visual order: `chain` from top to bottom.
    static void setTabChain(const QList<QWidget*>& chain);

    // The small "back" link at the top left; Escape runs `back` too.
    AuthLinkButton* addBackLink(std::function<void()> back);
    // A part of the column shown or hidden as one (a form, a done view);
    // `layout` receives its zero-margin layout.
    QWidget* addSection(QVBoxLayout*& layout);
    // The error banner, hidden until there is an error.
    static AuthErrorBanner* addErrorBanner(QVBoxLayout* into, QWidget* parent,
                                           std::function<void()> onClose = {});
    static AuthPrimaryButton* newPrimaryButton(std::function<void()> onClick, QWidget* parent);
    // "No account? Sign up" style line centred under the form.
    struct FooterLine
    {
        QVText* prompt;
        AuthLinkButton* link;
    };
    FooterLine addFooterLine(const QString& linkLabel, std::function<void()> onClick);

    // Field set-ups the forms share; Enter in any of them runs `onSubmitted`.
    using PasswordRule = std::optional<QString> (*)(const AppLocalizations&, const QString&);
    AuthTextField::Setup emailSetup(std::function<void()> onSubmitted);
    AuthTextField::Setup passwordSetup(QVIconId icon, PasswordRule rule, std::function<void()> onSubmitted);
    // Must match what `original` holds at validation time.
    AuthTextField::Setup confirmSetup(QVIconId icon, AuthTextField* original,
                                      std::function<void()> onSubmitted);

    // The outcome of one submitted request: its answer, or the text of what
    // it threw (std::exception only). `request` is taken by reference and
    // must be a named local of the caller: GCC 12 destroys temporaries of a
    // co_await expression twice.
    struct Attempt
    {
        bool ok = false;
        std::optional<QString> thrown;
    };
    static QCoro::Task<Attempt> attempt(const std::function<QCoro::Task<bool>()>& request);

    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AuthScaffold* m_scaffold;
    std::function<void()> m_back;
    QList<QWidget*> m_sized; // logo and header icons, sized by the size class
};

// A form that shows the account state (sign-in, registration): its error
// and loading come from the state, and a request it runs itself also
// counts as loading.
class AuthStateScreen : public AuthScreenBase
{
    Q_OBJECT
public:
    using AuthScreenBase::AuthScreenBase;

    // What the screen shows of the account state: the banner's error and
    // the button's loading state.
    void setAuthState(bool isLoading, const std::optional<QString>& error);

protected:
    bool isLoading() const { return m_stateLoading || m_busy; }
    void setBusy(bool busy);

    std::optional<QString> m_error;

private:
    bool m_stateLoading = false;
    bool m_busy = false;
};

} // namespace quorvanth
