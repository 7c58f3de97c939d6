#include "core/theme/qv_fonts.h"

#include "l10n/app_localizations.h"

#include <QDir>
#include <QFontDatabase>
#include <QStringList>

namespace quorvanth {

namespace {

const QString kInterFamily = QStringLiteral("Inter");
const QString kMonoFamily = QStringLiteral("JetBrains Mono");
const QString kIconFamily = QStringLiteral("Material Design Icons");

// Where Debian's font packages put the files.
const char* const kInterDir = "/usr/share/fonts/opentype/inter";
const char* const kMonoDir = "/usr/share/fonts/truetype/jetbrains-mono";
const char* const kCjkDir = "/usr/share/fonts/opentype/noto";
const char* const kIconFile =
    "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

void addDirectory(const QString& dir, const QStringList& patterns)
{
    const QDir d(dir);
    for (const QString& file : d.entryList(patterns, QDir::Files))
        QFontDatabase::addApplicationFont(d.filePath(file));
}

// Noto CJK (Debian's fonts-noto-cjk) draws the Japanese and Chinese texts
// Inter lacks. Han characters take a different shape in each language, so
// the interface language's cut comes first.
QStringList cjkFamilies()
{
    const QString japanese = QStringLiteral("Noto Sans CJK JP");
    const QString chinese = QStringLiteral("Noto Sans CJK SC");
    const AppLocalizations* current = AppLocalizations::current();
    if (current && current->localeName() == QLatin1String("zh"))
        return {chinese, japanese};
    return {japanese, chinese};
}

bool hasFamily(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

} // namespace

void QVFonts::ensureLoaded()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!hasFamily(kInterFamily))
        addDirectory(QString::fromLatin1(kInterDir), {QStringLiteral("Inter-*.otf")});
    if (!hasFamily(kMonoFamily))
        addDirectory(QString::fromLatin1(kMonoDir), {QStringLiteral("JetBrainsMono-*.ttf")});
    if (!hasFamily(kIconFamily))
        QFontDatabase::addApplicationFont(QString::fromLatin1(kIconFile));
    if (!hasFamily(QStringLiteral("Noto Sans CJK JP")))
        addDirectory(QString::fromLatin1(kCjkDir), {QStringLiteral("NotoSansCJK-*.ttc")});
}

QFont QVFonts::font(const QString& family)
{
    ensureLoaded();
    QFont f;
    const QStringList cjk = cjkFamilies();
    if (family.startsWith(QLatin1String("JetBrains"))) {
        f.setFamilies(
            QStringList{kMonoFamily, QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")} +
            cjk + QStringList{QStringLiteral("monospace")});
        f.setStyleHint(QFont::Monospace);
    } else {
        f.setFamilies(QStringList{kInterFamily, QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                                  QStringLiteral("Liberation Sans")} +
                      cjk + QStringList{QStringLiteral("sans-serif")});
        f.setStyleHint(QFont::SansSerif);
    }
    // Qt keeps one fallback list per first family, made on first use: a
    // different style strategy (PreferMatch changes nothing for outline
    // fonts) keeps the Chinese order apart from the Japanese one.
    if (cjk.first() != QLatin1String("Noto Sans CJK JP"))
        f.setStyleStrategy(QFont::PreferMatch);
    return f;
}

QString QVFonts::iconFamily()
{
    ensureLoaded();
    return kIconFamily;
}

bool QVFonts::hasIconFont()
{
    ensureLoaded();
    return hasFamily(kIconFamily);
}

} // namespace quorvanth
