#pragma once

#include "walk/walk_setup.h"

#include <QObject>
#include <QUrl>

#include <cstdint>

namespace quorvanth::testing::walk {

// The web pages and files the application asked the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    int count = 0;
public Q_SLOTS:
    void open(const QUrl&) { ++count; }
};

// Spinners that came into sight: work a control started shows itself
// while it runs, even when what it leaves looks as before (a sync that
// ends "just now" again).
class SpinnerRecorder : public QObject
{
    Q_OBJECT
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// What the user sees, read off the window: the layers on top of the page
// (dialogs, full-screen pages, menus), the route, a text of everything in
// sight to compare before and after a press, and whether the application
// is still at work.
class ScreenReader
{
public:
    explicit ScreenReader(const WalkSetup& setup);
    ~ScreenReader();

    // The widget on top: a popup or dialog window, the top overlay, or the
    // current page.
    QWidget* topLayer() const;
    int layerCount() const;
    QString fingerprint() const;
    // Whether what is shown now differs from `before` (both fingerprints) in
    // a way a control can have caused: a message that went away on its own
    // time is no effect, a message that appeared is.
    static bool differs(const QString& before, const QString& now);
    QString location() const;
    // The route's pages, bottom first.
    QStringList pageKeys() const;
    QString surfaceName(QWidget* layer) const;
    // Waits for the router and its page to settle.
    bool settle() const;
    // Navigating, a server call or pool worker beyond those running when
    // the press started, or a spinner in sight.
    bool isBusy() const;
    // How many spinners have come into sight so far.
    int spinnersShown() const { return m_spinners.count; }
    // Counts the server calls open now as the ones a press did not start.
    void markCallsOpen();
    // A checked button, a selected card or item, the one filled segment.
    static bool looksChosen(const QWidget* w);

private:
    const WalkSetup& m_setup;
    UrlRecorder m_urls;
    SpinnerRecorder m_spinners;
    std::int64_t m_firstPort = 0;
    int m_baseWorkers = 0;
};

} // namespace quorvanth::testing::walk
