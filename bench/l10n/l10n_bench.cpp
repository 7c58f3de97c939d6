// Times a text lookup (a virtual call returning static data) and a language switch that re-texts an
// open window of 200 labels, against the 50 ms that a switch may take. Run by hand, offscreen:
//   QT_QPA_PLATFORM=offscreen build/bin/l10n_bench

#include "l10n/app_localizations.h"
#include "l10n/interface_language.h"
#include "l10n/lookup_app_localizations.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using quorvanth::AppLocalizations;
using Clock = std::chrono::steady_clock;
using Text = QString (AppLocalizations::*)() const;

constexpr double kSwitchTargetMs = 50.0;
constexpr int kLabels = 200;

// A spread of the texts a window shows, from one word to a paragraph.
constexpr Text kTexts[] = {
    &AppLocalizations::common_cancel,           &AppLocalizations::common_save,
    &AppLocalizations::browser_servers,         &AppLocalizations::browser_refresh,
    &AppLocalizations::browser_newFolder,       &AppLocalizations::fileList_columnSize,
    &AppLocalizations::fileList_columnModified, &AppLocalizations::transfers_title,
    &AppLocalizations::settings_title,          &AppLocalizations::settings_privacy_clearHistoryDesc,
    &AppLocalizations::dialog_overwrite_title,  &AppLocalizations::app_engineUnavailable,
    &AppLocalizations::welcome_tagline,         &AppLocalizations::auth_forgotPassword_e2eeWarningBody,
};

double medianOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Nanoseconds per call, median of `rounds` rounds of `calls` calls each.
template <typename Lookup> double medianNanosecondsPerCall(Lookup lookup, int rounds, int calls)
{
    std::vector<double> samples;
    qsizetype sink = 0;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < calls; ++i)
            sink += lookup(i).size();
        samples.push_back(millisecondsSince(start) * 1e6 / calls);
    }
    if (sink == 0)
        std::puts("(no text)"); // keeps the calls from being optimised away
    return medianOf(std::move(samples));
}

// A label that re-texts itself on a language change, as every view does.
class RetextingLabel : public QLabel
{
public:
    RetextingLabel(Text text, QWidget* parent) : QLabel(parent), m_text(text) { retext(); }

    static inline int retexts = 0; // proves that a switch reached every label

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            retext();
        QLabel::changeEvent(event);
    }

private:
    void retext()
    {
        setText((AppLocalizations::of(this).*m_text)());
        ++retexts;
    }

    Text m_text;
};

struct SwitchTimes
{
    double retextMs;  // setCurrent alone: every label has its new text
    double settledMs; // and the window has laid itself out and painted again
};

SwitchTimes timeOneSwitch(const AppLocalizations& next)
{
    const Clock::time_point start = Clock::now();
    AppLocalizations::setCurrent(next);
    const double retext = millisecondsSince(start);
    // Layout requests post repaints: a few passes let both run.
    for (int pass = 0; pass < 3; ++pass)
        QApplication::processEvents();
    return {retext, millisecondsSince(start)};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::vector<const AppLocalizations*> catalogues;
    for (QStringView language : quorvanth::kInterfaceLanguages)
        catalogues.push_back(&quorvanth::lookupAppLocalizations(language.toString()));

    // Through the base class, as views call it; the catalogue is chosen at run time.
    const AppLocalizations& french = quorvanth::lookupAppLocalizations(QStringLiteral("fr"));
    const double textNs = medianNanosecondsPerCall([&](int) { return french.common_cancel(); }, 101, 100000);
    const double messageNs = medianNanosecondsPerCall(
        [&](int i) { return french.browser_resultsFor(i, QStringLiteral("abc")); }, 101, 100000);

    AppLocalizations::setCurrent(*catalogues.front());
    QWidget window;
    auto* grid = new QGridLayout(&window);
    for (int i = 0; i < kLabels; ++i)
        grid->addWidget(new RetextingLabel(kTexts[i % std::size(kTexts)], &window), i / 4, i % 4);
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();

    constexpr int kSwitches = 80;
    RetextingLabel::retexts = 0;
    std::vector<double> retext;
    std::vector<double> settled;
    for (int i = 1; i <= kSwitches; ++i) {
        const SwitchTimes times = timeOneSwitch(*catalogues.at(i % catalogues.size()));
        retext.push_back(times.retextMs);
        settled.push_back(times.settledMs);
    }
    const double settledMedian = medianOf(settled);
    const double settledWorst = *std::max_element(settled.begin(), settled.end());

    std::printf("text lookup (virtual call, no parameters): median %.1f ns\n", textNs);
    std::printf("message lookup (count and text parameters): median %.1f ns\n", messageNs);
    std::printf("language switch, %d labels re-texted: median %.2f ms\n", RetextingLabel::retexts / kSwitches,
                medianOf(retext));
    std::printf("language switch, re-texted, laid out and painted: median %.2f ms, worst %.2f ms\n",
                settledMedian, settledWorst);
    std::printf("ratio to the %.0f ms target: median %.3f, worst %.3f\n", kSwitchTargetMs,
                settledMedian / kSwitchTargetMs, settledWorst / kSwitchTargetMs);
    return 0;
}
