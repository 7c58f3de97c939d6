/*
 * Draws icons as characters of an icon font, so size and colour are chosen at the time of drawing.
 * One constant table ties each id to a name and a code point; lookups by id index into it, and
 * lookups by name search it. Painting goes from id to code point to a one-character string drawn
 * in the icon font. The pixmap and icon calls build on that same painting step, so a glyph looks
 * alike whether it is drawn straight into a view or handed over as a picture.
 */
#include "core/theme/qv_icons.h"

#include "core/theme/qv_fonts.h"

#include <QPainter>

#include <array>

namespace quorvanth {

namespace {

// Glyphs of the Material Design Icons font; the names are the app's own.
constexpr std::array kGlyphs{
    QVIconGlyph{QVIconId::add, "add", 0xF415},
    QVIconGlyph{QVIconId::addRounded, "addRounded", 0xF415},
    QVIconGlyph{QVIconId::addCircleOutline, "addCircleOutline", 0xF419},
    QVIconGlyph{QVIconId::archive, "archive", 0xF03C},
    QVIconGlyph{QVIconId::arrowBack, "arrowBack", 0xF04D},
    QVIconGlyph{QVIconId::arrowDownward, "arrowDownward", 0xF045},
    QVIconGlyph{QVIconId::arrowUpward, "arrowUpward", 0xF05D},
    QVIconGlyph{QVIconId::article, "article", 0xF21A},
    QVIconGlyph{QVIconId::autoScroll, "autoScroll", 0xF621},
    QVIconGlyph{QVIconId::bookmark, "bookmark", 0xF0C0},
    QVIconGlyph{QVIconId::bookmarkBorder, "bookmarkBorder", 0xF0C3},
    QVIconGlyph{QVIconId::brokenImage, "brokenImage", 0xF2ED},
    QVIconGlyph{QVIconId::cancel, "cancel", 0xF159},
    QVIconGlyph{QVIconId::check, "check", 0xF12C},
    QVIconGlyph{QVIconId::checkCircle, "checkCircle", 0xF5E0},
    QVIconGlyph{QVIconId::checkCircleOutline, "checkCircleOutline", 0xF134},
    QVIconGlyph{QVIconId::chevronLeft, "chevronLeft", 0xF141},
    QVIconGlyph{QVIconId::chevronRight, "chevronRight", 0xF142},
    QVIconGlyph{QVIconId::clear, "clear", 0xF156},
    QVIconGlyph{QVIconId::close, "close", 0xF156},
    QVIconGlyph{QVIconId::cloudDoneOutlined, "cloudDoneOutlined", 0xF160},
    QVIconGlyph{QVIconId::cloudOff, "cloudOff", 0xF164},
    QVIconGlyph{QVIconId::cloudOutlined, "cloudOutlined", 0xF163},
    QVIconGlyph{QVIconId::cloudSyncOutlined, "cloudSyncOutlined", 0xF63F},
    QVIconGlyph{QVIconId::cloudUploadOutlined, "cloudUploadOutlined", 0xF167},
    QVIconGlyph{QVIconId::code, "code", 0xF169},
    QVIconGlyph{QVIconId::codeOff, "codeOff", 0xF170},
    QVIconGlyph{QVIconId::contentCopy, "contentCopy", 0xF18F},
    QVIconGlyph{QVIconId::deleteForever, "deleteForever", 0xF5E8},
    QVIconGlyph{QVIconId::deleteOutline, "deleteOutline", 0xF1C0},
    QVIconGlyph{QVIconId::deleteSweep, "deleteSweep", 0xF5E9},
    QVIconGlyph{QVIconId::description, "description", 0xF219},
    QVIconGlyph{QVIconId::dns, "dns", 0xF1D6},
    QVIconGlyph{QVIconId::download, "download", 0xF1DA},
    QVIconGlyph{QVIconId::editOutlined, "editOutlined", 0xF3EB},
    QVIconGlyph{QVIconId::emailOutline, "emailOutline", 0xF1F0},
    QVIconGlyph{QVIconId::error, "error", 0xF028},
    QVIconGlyph{QVIconId::errorOutline, "errorOutline", 0xF5D6},
    QVIconGlyph{QVIconId::expandLess, "expandLess", 0xF143},
    QVIconGlyph{QVIconId::expandMore, "expandMore", 0xF140},
    QVIconGlyph{QVIconId::file, "file", 0xF224},
    QVIconGlyph{QVIconId::fileMove, "fileMove", 0xF22A},
    QVIconGlyph{QVIconId::fingerprint, "fingerprint", 0xF237},
    QVIconGlyph{QVIconId::folder, "folder", 0xF24B},
    QVIconGlyph{QVIconId::folderOpen, "folderOpen", 0xF256},
    QVIconGlyph{QVIconId::createNewFolder, "createNewFolder", 0xF257},
    QVIconGlyph{QVIconId::gridView, "gridView", 0xF570},
    QVIconGlyph{QVIconId::history, "history", 0xF2DA},
    QVIconGlyph{QVIconId::home, "home", 0xF2DC},
    QVIconGlyph{QVIconId::image, "image", 0xF2E9},
    QVIconGlyph{QVIconId::inbox, "inbox", 0xF2FB},
    QVIconGlyph{QVIconId::info, "info", 0xF2FD},
    QVIconGlyph{QVIconId::installDesktop, "installDesktop", 0xF379},
    QVIconGlyph{QVIconId::key, "key", 0xF30B},
    QVIconGlyph{QVIconId::list, "list", 0xF572},
    QVIconGlyph{QVIconId::lockOutline, "lockOutline", 0xF341},
    QVIconGlyph{QVIconId::lockReset, "lockReset", 0xF340},
    QVIconGlyph{QVIconId::login, "login", 0xF342},
    QVIconGlyph{QVIconId::logout, "logout", 0xF343},
    QVIconGlyph{QVIconId::manageAccounts, "manageAccounts", 0xF631},
    QVIconGlyph{QVIconId::memory, "memory", 0xF61A},
    QVIconGlyph{QVIconId::menu, "menu", 0xF35C},
    QVIconGlyph{QVIconId::moreHoriz, "moreHoriz", 0xF1D8},
    QVIconGlyph{QVIconId::moreVert, "moreVert", 0xF1D9},
    QVIconGlyph{QVIconId::movie, "movie", 0xF381},
    QVIconGlyph{QVIconId::musicNote, "musicNote", 0xF387},
    QVIconGlyph{QVIconId::newFile, "newFile", 0xF39D},
    QVIconGlyph{QVIconId::nodejs, "nodejs", 0xF399},
    QVIconGlyph{QVIconId::pause, "pause", 0xF3E4},
    QVIconGlyph{QVIconId::pauseCircle, "pauseCircle", 0xF3E6},
    QVIconGlyph{QVIconId::play, "play", 0xF40A},
    QVIconGlyph{QVIconId::playCircle, "playCircle", 0xF40D},
    QVIconGlyph{QVIconId::person, "person", 0xF004},
    QVIconGlyph{QVIconId::refresh, "refresh", 0xF450},
    QVIconGlyph{QVIconId::replay, "replay", 0xF459},
    QVIconGlyph{QVIconId::restore, "restore", 0xF06F},
    QVIconGlyph{QVIconId::search, "search", 0xF349},
    QVIconGlyph{QVIconId::searchOff, "searchOff", 0xF34A},
    QVIconGlyph{QVIconId::send, "send", 0xF48A},
    QVIconGlyph{QVIconId::settings, "settings", 0xF493},
    QVIconGlyph{QVIconId::shieldOutlined, "shieldOutlined", 0xF499},
    QVIconGlyph{QVIconId::shieldWarning, "shieldWarning", 0xF498},
    QVIconGlyph{QVIconId::speed, "speed", 0xF4C5},
    QVIconGlyph{QVIconId::star, "star", 0xF4CE},
    QVIconGlyph{QVIconId::starOutline, "starOutline", 0xF4D2},
    QVIconGlyph{QVIconId::stop, "stop", 0xF4DB},
    QVIconGlyph{QVIconId::storage, "storage", 0xF2CA},
    QVIconGlyph{QVIconId::swapVert, "swapVert", 0xF4E2},
    QVIconGlyph{QVIconId::swapHoriz, "swapHoriz", 0xF4E1},
    QVIconGlyph{QVIconId::sync, "sync", 0xF4E6},
    QVIconGlyph{QVIconId::systemUpdate, "systemUpdate", 0xF3D4},
    QVIconGlyph{QVIconId::terminal, "terminal", 0xF18D},
    QVIconGlyph{QVIconId::timer, "timer", 0xF51B},
    QVIconGlyph{QVIconId::update, "update", 0xF060},
    QVIconGlyph{QVIconId::upload, "upload", 0xF552},
    QVIconGlyph{QVIconId::visibilityOutlined, "visibilityOutlined", 0xF208},
    QVIconGlyph{QVIconId::visibilityOffOutlined, "visibilityOffOutlined", 0xF209},
    QVIconGlyph{QVIconId::warning, "warning", 0xF026},
    QVIconGlyph{QVIconId::warningAmber, "warningAmber", 0xF02A},
    QVIconGlyph{QVIconId::windowClose, "windowClose", 0xF5AD},
    QVIconGlyph{QVIconId::windowMaximize, "windowMaximize", 0xF5AF},
    QVIconGlyph{QVIconId::windowMinimize, "windowMinimize", 0xF5B0},
    QVIconGlyph{QVIconId::windowRestore, "windowRestore", 0xF5B2},
    QVIconGlyph{QVIconId::zoomIn, "zoomIn", 0xF34B},
    QVIconGlyph{QVIconId::zoomOut, "zoomOut", 0xF34A},
    QVIconGlyph{QVIconId::sweep, "sweep", 0xF0E2},
    QVIconGlyph{QVIconId::link, "link", 0xF339},
    QVIconGlyph{QVIconId::lan, "lan", 0xF317},
    QVIconGlyph{QVIconId::cloudDownload, "cloudDownload", 0xF162},
    QVIconGlyph{QVIconId::save, "save", 0xF193},
    QVIconGlyph{QVIconId::pauseAll, "pauseAll", 0xF3E7},
    QVIconGlyph{QVIconId::certificate, "certificate", 0xF124},
    QVIconGlyph{QVIconId::keyReturn, "keyReturn", 0xF311},
    QVIconGlyph{QVIconId::autoFix, "autoFix", 0xF068},
    QVIconGlyph{QVIconId::verifiedShield, "verifiedShield", 0xF565},
    QVIconGlyph{QVIconId::remove, "remove", 0xF374},
    QVIconGlyph{QVIconId::fitScreen, "fitScreen", 0xF19F},
    QVIconGlyph{QVIconId::helpOutline, "helpOutline", 0xF625},
    QVIconGlyph{QVIconId::folderOutline, "folderOutline", 0xF256},
    QVIconGlyph{QVIconId::codeTags, "codeTags", 0xF174},
    QVIconGlyph{QVIconId::zipBox, "zipBox", 0xF5C4},
};

} // namespace

// The span points at the constant table itself, which lives as long as the program, so callers may
// keep it and nothing is copied.
std::span<const QVIconGlyph> QVIcons::table()
{
    return kGlyphs;
}

// Uses the numeric value of the id as the index, without a search. A new icon therefore needs its
// enumerator and its table row at the same position: addCircleOutline is the third row, so its
// value has to be 2. A row inserted in one place only would shift the icons and names after it
// without an error.
char32_t QVIcons::codepoint(QVIconId id)
{
    // The table is in the enumeration's order.
    return kGlyphs[std::size_t(id)].codepoint;
}

// Indexes like codepoint() and depends on the same order. The names are plain ASCII, so reading
// them as Latin-1 loses nothing.
QString QVIcons::name(QVIconId id)
{
    return QString::fromLatin1(kGlyphs[std::size_t(id)].name);
}

// The reverse of name(), by a linear search that takes the id from the row, so it does not depend
// on the order. The match is exact and case-sensitive: "chevronLeft" is found, "chevronleft" gives
// nothing. Names identify an icon where code points cannot, as clear and close both use 0xF156.
std::optional<QVIconId> QVIcons::fromName(const QString& name)
{
    for (const QVIconGlyph& g : kGlyphs) {
        if (name == QLatin1String(g.name))
            return g.id;
    }
    return std::nullopt;
}

QFont QVIcons::font(int pixelSize)
{
    // Asking QVFonts for the family also registers the font files when needed, so an icon can be
    // drawn before other text has loaded them.
    QFont f(QVFonts::iconFamily());
    // A size in pixels does not change with the screen's DPI, which keeps the glyph in step with
    // the rectangles and pixmaps measured in the same unit.
    f.setPixelSize(pixelSize);
    // The code points lie in Unicode's private use area, where each font may put its own symbols.
    // Without this, Qt could take a missing glyph from another font and show an unrelated sign.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

// Centres the glyph in `rect`, while `pixelSize` alone sets its size; a larger rectangle only adds
// room around it. Text takes its colour from the pen, so the pen is set and not the brush.
void QVIcons::paint(QPainter& painter, const QRectF& rect, QVIconId id, int pixelSize, const QColor& color)
{
    // Font and pen are changed below; saving the state lets a view call this in the middle of its
    // own painting and go on with its own settings.
    painter.save();
    painter.setFont(font(pixelSize));
    painter.setPen(color);
    const char32_t cp = codepoint(id);
    // fromUcs4() takes a pointer and a count, hence the local variable for a single code point.
    painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    painter.restore();
}

// `pixelSize` is in logical pixels and the bitmap is larger by the device pixel ratio: 24 at a
// ratio of 2 makes a 48 by 48 bitmap that still counts as 24 by 24 in a layout and stays sharp on
// a dense screen.
QPixmap QVIcons::pixmap(QVIconId id, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pm(QSize(pixelSize, pixelSize) * devicePixelRatio);
    // Set before the painter is created, so the painter works in logical coordinates and the
    // rectangle from 0 to `pixelSize` covers the whole bitmap.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap starts with undefined content, so it has to be cleared before the glyph is
    // drawn on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint(p, QRectF(0, 0, pixelSize, pixelSize), id, pixelSize, color);
    return pm;
}

// The colour is fixed in the picture, so after a change of theme the caller has to build a new
// icon. It holds a single size, and Qt does not enlarge it when a bigger one is requested, so
// `pixelSize` should match the place where it is shown.
QIcon QVIcons::icon(QVIconId id, int pixelSize, const QColor& color)
{
    return QIcon(pixmap(id, pixelSize, color));
}

} // namespace quorvanth
