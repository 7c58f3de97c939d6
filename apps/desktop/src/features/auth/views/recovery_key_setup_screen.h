#pragma once

#include "features/auth/widgets/auth_screen_base.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;

namespace quorvanth {

class AuthErrorBanner;
class AuthLinkButton;
class AuthNoticeBox;
class AuthPrimaryButton;
class CircularProgress;
class QVButton;
class QVIconButton;
class QVText;
class TimerHandle;
class TimerSource;

// Makes a recovery key as soon as it is shown and shows it once. The key
// lives only in this screen (and on the clipboard when copied); it is wiped
// when the screen goes away. Continue needs the "saved" box ticked; Skip
// does not.
class RecoveryKeySetupScreen : public AuthScreenBase
{
    Q_OBJECT
public:
    struct Callbacks
    {
        // Makes and uploads a new key; its text, or none on failure.
        std::function<QCoro::Task<std::optional<QString>>()> setupRecoveryKey;
        std::function<void()> onDone;
    };

    // Starts generating at once. `timers` runs the 2 seconds of "Copied!";
    // it must outlive the screen.
    RecoveryKeySetupScreen(Callbacks callbacks, TimerSource* timers, QWidget* parent = nullptr);
    ~RecoveryKeySetupScreen() override;

    bool isGenerating() const { return m_isGenerating; }
    bool hasFailed() const { return m_failed; }
    bool isCopied() const { return m_copied; }
    bool isConfirmed() const { return m_confirmed; }
    // The key as shown; empty before it exists.
    QString shownKey() const;
    QLabel* keyLabel() const { return m_keyLabel; }
    QCheckBox* confirmBox() const { return m_confirm; }
    QWidget* confirmRow() const { return m_confirmRow; }
    AuthPrimaryButton* continueButton() const { return m_continue; }
    AuthLinkButton* skipLink() const { return m_skip; }
    QVButton* retryButton() const { return m_retry; }
    QVButton* failedSkipButton() const { return m_failedSkip; }
    // The copy control of the current layout (icon button or full-width button).
    QWidget* copyControl() const;
    AuthErrorBanner* failedBanner() const { return m_banner; }

    void copy();

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> generate();
    void done();
    void wipeKey();

    Callbacks m_callbacks;
    TimerSource* m_timers;
    std::unique_ptr<TimerHandle> m_copiedTimer;
    std::optional<QString> m_recoveryKey;
    bool m_isGenerating = true;
    bool m_failed = false;
    bool m_confirmed = false;
    bool m_copied = false;
    QVText* m_title;
    QVText* m_subtitle;
    QWidget* m_generating;
    CircularProgress* m_spinner;
    QVText* m_generatingText;
    QWidget* m_failedView;
    AuthErrorBanner* m_banner;
    QVButton* m_retry;
    QVButton* m_failedSkip;
    QWidget* m_shown;
    AuthNoticeBox* m_warning;
    QVText* m_keyCaption;
    QWidget* m_keyBox;
    QLabel* m_keyLabel;
    QVIconButton* m_copyIcon;
    QVButton* m_copyButton;
    QWidget* m_confirmRow;
    QCheckBox* m_confirm;
    QVText* m_confirmText;
    AuthPrimaryButton* m_continue;
    AuthLinkButton* m_skip;
};

} // namespace quorvanth
