#pragma once

#include <QFont>
#include <QString>

namespace quorvanth {

// The app's fonts: Inter for text, JetBrains Mono for monospaced text, Noto
// Sans CJK for Japanese and Chinese, and one icon font, all from the
// system's font packages. A missing family falls back to the system's
// sans-serif or monospace font, never to nothing.
class QVFonts
{
public:
    // Registers the font files when fontconfig does not know them yet
    // (a fresh container without a font cache); safe to call many times.
    static void ensureLoaded();

    // A font for a style family: "Inter" or "JetBrainsMono", with the CJK
    // cut of the current interface language in its fallback.
    static QFont font(const QString& family);
    static QString iconFamily();
    // Whether the icon font is available; without it icons draw nothing.
    static bool hasIconFont();
};

} // namespace quorvanth
