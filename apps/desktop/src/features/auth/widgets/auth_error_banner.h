#pragma once

#include <QWidget>

#include <functional>

namespace quorvanth {

class QVIconButton;
class QVText;

// An error box tinted and bordered in the error colour: icon, the message
// as plain text, and a close button only when there is onDismiss. It keeps
// `gapBelow` pixels below the box, so hiding it leaves no gap behind.
class AuthErrorBanner : public QWidget
{
    Q_OBJECT
public:
    explicit AuthErrorBanner(std::function<void()> onDismiss = {}, QWidget* parent = nullptr,
                             int gapBelow = 16);

    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVText* m_text;
    QVIconButton* m_close = nullptr;
    int m_gapBelow;
};

// A tinted box of the account screens: a warning (orange) or a success
// (green) note with an icon, a title and an optional body.
class AuthNoticeBox : public QWidget
{
    Q_OBJECT
public:
    enum class Kind
    {
        warning,
        success,
    };
    // `centred` stacks the icon above the centred texts; otherwise the icon
    // stands beside them.
    AuthNoticeBox(Kind kind, bool centred, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& body);
    QString title() const;
    QString body() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Kind m_kind;
    QVText* m_title;
    QVText* m_body;
};

} // namespace quorvanth
