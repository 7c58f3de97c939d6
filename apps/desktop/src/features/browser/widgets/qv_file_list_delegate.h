#pragma once

#include "core/theme/qv_icons.h"
#include "features/browser/models/qv_file_item_data.h"

#include <QAbstractItemDelegate>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QLocale>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <optional>

namespace quorvanth {

class AppLocalizations;
class QVFileListModel;
enum class QVFileListMode;

// Geometry shared by the rows, the tiles and the header, in logical pixels.
namespace fileListMetrics {
inline constexpr int rowHeight = 40;
inline constexpr int headerHeight = 36;
inline constexpr int listPadding = 16;      // left and right of a row's cells
inline constexpr int rowInset = 8;          // the row background inside the list
inline constexpr int listVerticalSpace = 8; // above the first and below the last row
inline constexpr int iconSize = 20;
inline constexpr int iconGap = 12;
inline constexpr int cellGap = 16;
inline constexpr int dateWidth = 100;
inline constexpr int gridPadding = 16;
inline constexpr int gridSpacing = 12;
inline constexpr int tileMaxWidth = 120;
inline constexpr double tileAspect = 0.9; // width / height
inline constexpr int tileIconSize = 40;
} // namespace fileListMetrics

// The cells of one list row. The size and date columns keep their places
// whether or not a row has them, so they stay under their captions; the name
// runs on over the empty cells that follow it.
struct QVFileRowCells
{
    QRect icon;
    QRect name;
    std::optional<QRect> size;
    std::optional<QRect> date;
};
QVFileRowCells fileRowCells(const QRect& row, bool hasSize, bool hasDate);

// Tiles at most tileMaxWidth wide, as many columns as that allows.
struct QVFileGridGeometry
{
    int columns = 1;
    QSize tile;
};
QVFileGridGeometry fileGridGeometry(int availableWidth);

// A server's file name as text to draw: control characters become visible
// escapes ("\x0A", "<U+202E>"), so a name cannot break lines, hide
// characters or reorder the text around it. The control-picture symbols
// (U+240A) were too faint to notice at the listing's text size.
QString visibleFileName(const QString& name);

QVIconId fileTypeIcon(QVFileType type);
QColor fileTypeColor(QVFileType type);

// Paints rows and tiles straight from the model; nothing per entry is kept
// but a bounded cache of laid-out tile names.
class QVFileListDelegate final : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    QVFileListDelegate(const QVFileListModel* model, QObject* parent);

    void setMode(QVFileListMode mode);
    // Rows lay their cells out over this width (the whole listing, scroll
    // bar included), the same width the header uses.
    void setLayoutWidth(int width) { m_layoutWidth = width; }
    void setTileSize(QSize size);
    void setHover(int row, qreal strength)
    {
        m_hoverRow = row;
        m_hoverStrength = strength;
    }
    void clearCaches();

    // Called once before each painted frame: colours, texts and "now".
    struct Frame
    {
        bool dark = false;
        const AppLocalizations* l10n = nullptr;
        QLocale locale;
        qint64 nowMicros = 0;
    };
    void beginFrame(const Frame& frame);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The tile inside a grid cell.
    static QRect tileRect(const QRect& cell);

private:
    void paintRow(QPainter& p, const QRect& rect, int row) const;
    void paintTile(QPainter& p, const QRect& cell, int row) const;
    void paintBackground(QPainter& p, const QRectF& rect, int row, qreal radius, bool border) const;
    const QPixmap& iconPixmap(QVFileType type, bool large) const;
    struct TileLines
    {
        QString first;
        QString second;
    };
    const TileLines& tileLines(int row, int width) const;

    const QVFileListModel* m_model;
    QVFileListMode m_mode;
    int m_layoutWidth = 0;
    QSize m_tile;
    int m_hoverRow = -1;
    qreal m_hoverStrength = 0;
    Frame m_frame;
    QFont m_nameFont;
    QFont m_detailFont;
    QFont m_tileFont;
    mutable qreal m_dpr = 1;
    mutable std::array<QPixmap, 14> m_icons;
    mutable QHash<int, TileLines> m_tileLines;
    mutable int m_tileLinesWidth = -1;
};

} // namespace quorvanth
