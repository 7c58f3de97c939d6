#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>
#include <span>

class QPainter;
class QRectF;

namespace quorvanth {

// Every icon the app draws, by name. All come from one icon font, so an
// icon takes any colour and size without blurring.
enum class QVIconId
{
    add,
    addRounded,
    addCircleOutline,
    archive,
    arrowBack,
    arrowDownward,
    arrowUpward,
    article,
    autoScroll,
    bookmark,
    bookmarkBorder,
    brokenImage,
    cancel,
    check,
    checkCircle,
    checkCircleOutline,
    chevronLeft,
    chevronRight,
    clear,
    close,
    cloudDoneOutlined,
    cloudOff,
    cloudOutlined,
    cloudSyncOutlined,
    cloudUploadOutlined,
    code,
    codeOff,
    contentCopy,
    deleteForever,
    deleteOutline,
    deleteSweep,
    description,
    dns,
    download,
    editOutlined,
    emailOutline,
    error,
    errorOutline,
    expandLess,
    expandMore,
    file,
    fileMove,
    fingerprint,
    folder,
    folderOpen,
    createNewFolder,
    gridView,
    history,
    home,
    image,
    inbox,
    info,
    installDesktop,
    key,
    list,
    lockOutline,
    lockReset,
    login,
    logout,
    manageAccounts,
    memory,
    menu,
    moreHoriz,
    moreVert,
    movie,
    musicNote,
    newFile,
    nodejs,
    pause,
    pauseCircle,
    play,
    playCircle,
    person,
    refresh,
    replay,
    restore,
    search,
    searchOff,
    send,
    settings,
    shieldOutlined,
    shieldWarning,
    speed,
    star,
    starOutline,
    stop,
    storage,
    swapVert,
    swapHoriz,
    sync,
    systemUpdate,
    terminal,
    timer,
    update,
    upload,
    visibilityOutlined,
    visibilityOffOutlined,
    warning,
    warningAmber,
    windowClose,
    windowMaximize,
    windowMinimize,
    windowRestore,
    zoomIn,
    zoomOut,
    sweep,
    link,
    lan,
    cloudDownload,
    save,
    pauseAll,
    certificate,
    keyReturn,
    autoFix,
    verifiedShield,
    remove,
    fitScreen,
    helpOutline,
    folderOutline,
    codeTags,
    zipBox,
};

struct QVIconGlyph
{
    QVIconId id;
    const char* name;
    char32_t codepoint;
};

// The one table from icon names to the glyphs of the icon font.
class QVIcons
{
public:
    static std::span<const QVIconGlyph> table();
    static char32_t codepoint(QVIconId id);
    static QString name(QVIconId id);
    static std::optional<QVIconId> fromName(const QString& name);

    // The icon font at `pixelSize`; its family is the icon font's when it is
    // installed.
    static QFont font(int pixelSize);
    // Draws `id` centred in `rect` at `pixelSize` in `color`.
    static void paint(QPainter& painter, const QRectF& rect, QVIconId id, int pixelSize, const QColor& color);
    // For Qt's own controls (menus, actions, line-edit actions).
    static QPixmap pixmap(QVIconId id, int pixelSize, const QColor& color, qreal devicePixelRatio = 2.0);
    static QIcon icon(QVIconId id, int pixelSize, const QColor& color);
};

} // namespace quorvanth
