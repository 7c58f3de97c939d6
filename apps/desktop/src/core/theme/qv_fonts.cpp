#include "core/theme/qv_fonts.h"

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
const char* const kIconFile =
    "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

void addDirectory(const QString& dir, const QStringList& patterns)
{
    const QDir d(dir);
    for (const QString& file : d.entryList(patterns, QDir::Files))
        QFontDatabase::addApplicationFont(d.filePath(file));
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
}

QFont QVFonts::font(const QString& family)
{
    ensureLoaded();
    QFont f;
    if (family.startsWith(QLatin1String("JetBrains"))) {
        f.setFamilies({kMonoFamily, QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                       QStringLiteral("monospace")});
        f.setStyleHint(QFont::Monospace);
    } else {
        f.setFamilies({kInterFamily, QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                       QStringLiteral("Liberation Sans"), QStringLiteral("sans-serif")});
        f.setStyleHint(QFont::SansSerif);
    }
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
