#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace quorvanth {

class QVPrimaryActionButton;
class QVText;
class WelcomeFeatureItem;
class WelcomeSecondaryButton;

// Dimensions of the welcome screen by the window's size class.
struct WelcomeDimensions
{
    int inset; // outer inset of the scrolling area
    int logoSize;
    int largeGap;

    bool operator==(const WelcomeDimensions&) const = default;
};
WelcomeDimensions welcomeDimensions(bool compactWindow);

// The first screen of a user who is not signed in: logo, title, tagline,
// three features, and the two ways on (create a first server, sign in).
class WelcomeScreen : public QWidget
{
    Q_OBJECT
public:
    WelcomeScreen(std::function<void()> onGetStarted, std::function<void()> onSignIn,
                  QWidget* parent = nullptr);

    const WelcomeDimensions& dimensions() const { return m_dims; }
    QWidget* logo() const { return m_logo; }
    QVPrimaryActionButton* getStartedButton() const { return m_getStarted; }
    WelcomeSecondaryButton* signInButton() const { return m_signIn; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void applyDimensions();

    WelcomeDimensions m_dims;
    bool m_dimsApplied = false;
    QScrollArea* m_scroll;
    QWidget* m_page;
    QVBoxLayout* m_pageLayout;
    QWidget* m_column;
    QWidget* m_logo;
    QList<QSpacerItem*> m_largeGaps;
    QVText* m_title;
    QVText* m_tagline;
    QList<WelcomeFeatureItem*> m_features;
    QVPrimaryActionButton* m_getStarted;
    QVText* m_or;
    WelcomeSecondaryButton* m_signIn;
};

} // namespace quorvanth
