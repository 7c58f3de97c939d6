/*
 * Runs every registered screen through one loop and writes a PNG for each theme and size. The
 * registrars in the shot files fill the registry before main() starts; main() then sets up a
 * throwaway home and an offscreen platform, reads the output folder and builds each widget afresh
 * for each combination. A screen without sizes of its own gives four files: light and dark, each
 * at 1280x800 and 500x800. The first file that can't be written ends the run with exit code 1.
 */
#include "screenshot_registry.h"

#include "core/theme/qv_theme.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quorvanth::screenshots {

// A local static is made on first use, so registrars in any source file can add to it, whatever
// order the files are initialized in.
std::vector<ShotCase>& registry()
{
    static std::vector<ShotCase> cases;
    return cases;
}

} // namespace quorvanth::screenshots

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// The output folder: the one argument, "screenshots" without one. --help
// prints the usage; an unknown option or a second argument ends the program
// before anything is written, so an option never becomes a folder.
QString outputDirectory(const QApplication& app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Renders every screen with fixture data to PNG files."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("OUTPUT_DIR"),
                                 QStringLiteral("Folder for the PNG files (default: screenshots)."),
                                 QStringLiteral("[OUTPUT_DIR]"));
    // parse() only reports a failure, where process() would end the program itself; the exit codes
    // and output stay in the hands of the code below.
    const bool parsed = parser.parse(app.arguments());
    if (parsed && parser.isSet(QStringLiteral("help"))) {
        std::printf("%s", qPrintable(parser.helpText()));
        std::exit(0);
    }
    const QStringList arguments = parser.positionalArguments();
    if (!parsed || arguments.size() > 1) {
        const QString error = parsed ? QStringLiteral("Too many arguments.") : parser.errorText();
        std::fprintf(stderr, "%s\n%s", qPrintable(error), qPrintable(parser.helpText()));
        std::exit(2);
    }
    return arguments.isEmpty() ? QStringLiteral("screenshots") : arguments.front();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin in the QApplication constructor, so this must be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    QApplication app(argc, argv);
    const QString outDir = outputDirectory(app);
    QDir().mkpath(outDir);
    AppLocalizations::setCurrent(appLocalizationsEn());

    const std::vector<QSize> defaultSizes{{1280, 800}, {500, 800}};
    int written = 0;
    for (const ShotCase& shot : registry()) {
        for (const bool dark : {false, true}) {
            for (const QSize& size : shot.sizes.empty() ? defaultSizes : shot.sizes) {
                // The theme is set before the build, so that colours read in a constructor are
                // already the right ones.
                QVTheme::apply(dark);
                std::unique_ptr<QWidget> widget(shot.build(ShotContext{dark, size}));
                widget->resize(size);
                widget->show();
                // Let layouts settle and zero-delay work run before the grab.
                for (int i = 0; i < 5; ++i)
                    QApplication::processEvents();
                // For example screenshots/servers_list_dark_500x800.png. Two shots with the same
                // name and size would overwrite each other.
                const QString file = QStringLiteral("%1/%2_%3_%4x%5.png")
                                         .arg(outDir, shot.name, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(size.width())
                                         .arg(size.height());
                if (!widget->grab().save(file)) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                    return 1;
                }
                ++written;
            }
        }
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(QDir(outDir).absolutePath()));
    return 0;
}
