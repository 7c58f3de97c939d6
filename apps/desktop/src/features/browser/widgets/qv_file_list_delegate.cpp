/*
 * Computes the geometry of rows and tiles and paints the entries into it. The view sets the mode
 * and sizes, passes the theme, locale and current time through beginFrame(), and then paint()
 * draws one entry as a row or a tile. Both paths read the entry from the model by row number, draw
 * the background first, then the icon and the text, and send names through visibleFileName().
 * Rendered icons and broken tile names are cached between paints, and the tile names are keyed by
 * row number, so they hold only while the rows stay the same.
 */
#include "features/browser/widgets/qv_file_list_delegate.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "core/utils/byte_format.h"
#include "features/browser/models/format_modified_date.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/browser/widgets/qv_file_list_model.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace quorvanth {

namespace m = fileListMetrics;

namespace {

// Bidirectional controls reorder the text around them; line and paragraph
// separators break it. Neither may act inside a name.
bool isLayoutControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

// Decides whether visibleFileName() can return a name unchanged, so it must cover exactly the
// characters that the loop there rewrites.
bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || isLayoutControl(c);
}

// The check runs before an insert, so the cache can reach 4097 names before the next lookup
// empties it as a whole.
constexpr int kTileLinesCacheLimit = 4096;

} // namespace

// The date and size columns sit at the same place whichever values an entry has, so they line up
// from row to row. A missing value leaves its cell unset, and the caller must test for that before
// drawing.
QVFileRowCells fileRowCells(const QRect& row, bool hasSize, bool hasDate)
{
    const int left = row.left() + m::listPadding;
    const int right = row.left() + row.width() - m::listPadding; // exclusive
    const int iconTop = row.top() + (row.height() - m::iconSize) / 2;
    QVFileRowCells cells;
    cells.icon = QRect(left, iconTop, m::iconSize, m::iconSize);

    const int nameLeft = left + m::iconSize + m::iconGap;
    const int dateLeft = right - m::dateWidth;
    // Name and size share what is left: four parts to one.
    const int free = std::max(0, dateLeft - m::cellGap - nameLeft - m::cellGap);
    // With 503 pixels free the size gets 100 and the name 403: the remainder of the division goes
    // to the name.
    const int sizeWidth = free / 5;
    const int sizeLeft = dateLeft - m::cellGap - sizeWidth;
    const int nameWidth = std::max(0, sizeLeft - m::cellGap - nameLeft);

    const QRect date(dateLeft, row.top(), m::dateWidth, row.height());
    const QRect size(sizeLeft, row.top(), sizeWidth, row.height());
    int nameRight = nameLeft + nameWidth;
    // Without a size the name grows over the size column, up to the date or, without a date, to
    // the end of the row. An entry with a size but no date keeps the date column blank.
    if (!hasSize)
        nameRight = hasDate ? dateLeft - m::cellGap : right;
    cells.name = QRect(nameLeft, row.top(), std::max(0, nameRight - nameLeft), row.height());
    if (hasSize)
        cells.size = size;
    if (hasDate)
        cells.date = date;
    return cells;
}

QVFileGridGeometry fileGridGeometry(int availableWidth)
{
    const int width = std::max(availableWidth, 1);
    // The fewest columns whose tiles, with the gaps between them, fit.
    const int columns =
        std::max(1, int(std::ceil(double(width + m::gridSpacing) / (m::tileMaxWidth + m::gridSpacing))));
    // Rounding the column count up keeps a tile from exceeding the maximum width. With a maximum
    // of 150 and a gap of 10, say, a width of 500 gives 510 / 160, rounded up to 4 columns, and
    // tiles of (500 - 30) / 4 = 117 pixels.
    const int tileWidth = std::max(1, (width - m::gridSpacing * (columns - 1)) / columns);
    return {columns, QSize(tileWidth, int(std::lround(tileWidth / m::tileAspect)))};
}

// Makes control characters readable: a tab becomes \x09 and the character 202E becomes <U+202E>.
// The result is for display only, since it can be longer than the name and no longer identifies
// the entry. Surrogate pairs pass through intact, because neither half falls in a tested range.
QString visibleFileName(const QString& name)
{
    const auto* begin = reinterpret_cast<const char16_t*>(name.utf16());
    const auto* end = begin + name.size();
    if (std::none_of(begin, end, needsEscape))
        return name;
    QString out;
    out.reserve(name.size() + 8);
    for (const char16_t c : std::u16string_view(begin, std::size_t(end - begin))) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            out += QLatin1String("\\x") +
                   QString::number(int(c), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (isLayoutControl(c))
            out += QStringLiteral("<U+%1>").arg(int(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QChar(c);
    }
    return out;
}

namespace {

struct TypeLook
{
    QVIconId icon;
    QRgb color; // the same on both themes
};

// In the order of QVFileType.
constexpr TypeLook kTypeLooks[] = {
    {QVIconId::folderOutline, 0xFF58A6FF}, // folder: blue
    {QVIconId::file, 0xFF8B949E},          // file: grey
    {QVIconId::image, 0xFFA371F7},         // image: purple
    {QVIconId::description, 0xFF79C0FF},   // document: light blue
    {QVIconId::codeTags, 0xFF3FB950},      // code: green
    {QVIconId::zipBox, 0xFFD29922},        // archive: yellow
    {QVIconId::movie, 0xFFFF7B72},         // media: coral red
};
// The table is indexed by the enum's value. A type added before media without a row here stops the
// build, but a changed order does not, so the rows must be kept in step by hand.
static_assert(std::size(kTypeLooks) == std::size_t(QVFileType::media) + 1);

} // namespace

QVIconId fileTypeIcon(QVFileType type)
{
    return kTypeLooks[std::size_t(type)].icon;
}

QColor fileTypeColor(QVFileType type)
{
    return QColor::fromRgba(kTypeLooks[std::size_t(type)].color);
}

QVFileListDelegate::QVFileListDelegate(const QVFileListModel* model, QObject* parent)
    : QAbstractItemDelegate(parent), m_model(model), m_mode(QVFileListMode::list),
      m_nameFont(QVTypography::bodyMedium().font()), m_detailFont(QVTypography::bodySmall().font()),
      m_tileFont(QVTypography::labelMedium().font())
{
}

void QVFileListDelegate::setMode(QVFileListMode mode)
{
    m_mode = mode;
}

void QVFileListDelegate::setTileSize(QSize size)
{
    m_tile = size;
}

// Must run when rows come to stand for other names, because a cached name is found by its row
// number alone.
void QVFileListDelegate::clearCaches()
{
    m_tileLines.clear();
}

// Everything painted until the next call shares this theme, locale and time, so the dates in one
// frame are measured from the same moment.
void QVFileListDelegate::beginFrame(const Frame& frame)
{
    m_frame = frame;
}

// Takes half the gap off each side of a cell, so two neighbouring tiles together leave the full
// gap. It undoes the gap that sizeHint() adds to the tile size.
QRect QVFileListDelegate::tileRect(const QRect& cell)
{
    const int half = m::gridSpacing / 2;
    return cell.adjusted(half, half, -half, -half);
}

QSize QVFileListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    if (m_mode == QVFileListMode::grid)
        return m_tile + QSize(m::gridSpacing, m::gridSpacing);
    return {m_layoutWidth, m::rowHeight};
}

void QVFileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const int row = index.row();
    if (row < 0 || row >= m_model->rowCount())
        return;
    // Icons are rendered once per device pixel ratio.
    if (m_dpr != painter->device()->devicePixelRatioF()) {
        m_dpr = painter->device()->devicePixelRatioF();
        // A null pixmap marks an icon as not yet rendered, so emptying the slots makes
        // iconPixmap() render each one again at the new ratio when it is next needed.
        m_icons = {};
    }
    // The helpers change the pen, brush, font and render hints, which must not leak into the next
    // entry.
    painter->save();
    if (m_mode == QVFileListMode::grid)
        paintTile(*painter, option.rect, row);
    else
        paintRow(*painter, option.rect, row);
    painter->restore();
}

void QVFileListDelegate::paintBackground(QPainter& p, const QRectF& rect, int row, qreal radius,
                                         bool border) const
{
    const QVColorsExtension colors(m_frame.dark);
    const bool selected = m_model->isSelected(row);
    QColor fill;
    // Selection wins over hover, so a selected entry looks the same under the pointer. The hover
    // fill follows its strength: 0.4 gives an opacity of 0.2, and full strength gives 0.5.
    if (selected) {
        fill = colors.accentColor();
        fill.setAlphaF(0.15f);
    } else if (row == m_hoverRow && m_hoverStrength > 0) {
        fill = colors.surfaceOverlayColor();
        fill.setAlphaF(float(0.5 * m_hoverStrength));
    }
    if (!fill.isValid() && !(selected && border))
        return;
    p.setRenderHint(QPainter::Antialiasing);
    if (selected && border)
        p.setPen(QPen(colors.accentColor(), 1.5));
    else
        p.setPen(Qt::NoPen);
    p.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    // Half of the 1.5 pen width, so the whole stroke stays inside the rectangle.
    const qreal inset = (selected && border) ? 0.75 : 0;
    p.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
}

const QPixmap& QVFileListDelegate::iconPixmap(QVFileType type, bool large) const
{
    // Each type owns two neighbouring slots, small then large: image, the third type, has 4 and 5.
    QPixmap& pm = m_icons[std::size_t(type) * 2 + (large ? 1 : 0)];
    if (pm.isNull())
        pm = QVIcons::pixmap(fileTypeIcon(type), large ? m::tileIconSize : m::iconSize, fileTypeColor(type),
                             m_dpr);
    return pm;
}

void QVFileListDelegate::paintRow(QPainter& p, const QRect& rect, int row) const
{
    const QVFileItemData& item = m_model->at(row);
    const QVColorsExtension colors(m_frame.dark);
    // The width comes from the layout width and not from the item's rectangle, so the cells keep
    // their columns when the view gives the row another width.
    const QRect full(rect.left(), rect.top(), std::max(m_layoutWidth, 1), rect.height());

    paintBackground(p, QRectF(full.adjusted(m::rowInset, 1, -m::rowInset, -1)), row, 6, false);

    const QVFileRowCells cells = fileRowCells(full, item.size.has_value(), item.modified.has_value());
    p.drawPixmap(cells.icon.topLeft(), iconPixmap(item.type, false));

    p.setFont(m_nameFont);
    p.setPen(item.isHidden ? colors.textTertiaryColor() : colors.textPrimaryColor());
    const QFontMetrics nameMetrics(m_nameFont);
    p.drawText(cells.name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               nameMetrics.elidedText(visibleFileName(item.name), Qt::ElideRight, cells.name.width()));

    if (!cells.size && !cells.date)
        return;
    p.setFont(m_detailFont);
    p.setPen(colors.textSecondaryColor());
    const QFontMetrics detailMetrics(m_detailFont);
    if (cells.size)
        p.drawText(
            *cells.size, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
            detailMetrics.elidedText(ByteFormat::size(*item.size), Qt::ElideRight, cells.size->width()));
    // Formatting a date needs the frame's translations; without them the cell stays blank while
    // the name still leaves room for it.
    if (cells.date && m_frame.l10n) {
        const QString date =
            formatModifiedDate(*m_frame.l10n, m_frame.locale, *item.modified, m_frame.nowMicros);
        p.drawText(*cells.date, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                   detailMetrics.elidedText(date, Qt::ElideRight, cells.date->width()));
    }
}

// Breaks a name into at most two centred lines and remembers them by row. The returned reference
// is good only until the next call, which may insert into the cache or empty it.
const QVFileListDelegate::TileLines& QVFileListDelegate::tileLines(int row, int width) const
{
    // The breaks depend on the width, so a new width drops all remembered lines.
    if (width != m_tileLinesWidth || m_tileLines.size() > kTileLinesCacheLimit) {
        m_tileLines.clear();
        m_tileLinesWidth = width;
    }
    auto it = m_tileLines.constFind(row);
    if (it != m_tileLines.cend())
        return *it;

    const QString text = visibleFileName(m_model->at(row).name);
    const QFontMetrics fm(m_tileFont);
    TileLines lines;
    QTextLayout layout(text, m_tileFont);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) {
        first.setLineWidth(width);
        lines.first = text.mid(first.textStart(), first.textLength());
        const int rest = first.textStart() + first.textLength();
        // Only the first line is laid out by the text layout. All that follows goes into the
        // second line, cut with an ellipsis if it is too wide.
        if (rest < text.size())
            lines.second = fm.elidedText(text.mid(rest), Qt::ElideRight, width);
    }
    layout.endLayout();
    // A first line that ends with the break's blank would look off-centre.
    while (lines.first.endsWith(QLatin1Char(' ')))
        lines.first.chop(1);
    return *m_tileLines.insert(row, lines);
}

void QVFileListDelegate::paintTile(QPainter& p, const QRect& cell, int row) const
{
    const QVFileItemData& item = m_model->at(row);
    const QVColorsExtension colors(m_frame.dark);
    const QRect tile = tileRect(cell);

    paintBackground(p, QRectF(tile), row, 8, true);

    const QFontMetrics fm(m_tileFont);
    const int lineHeight = fm.height();
    const int textWidth = std::max(1, tile.width() - 16);
    // Room for two text lines is reserved even when the name needs one, so the icons of
    // neighbouring tiles stay level. A tile 120 high with content of 88 starts 16 below its top; a
    // tile too low for its content starts at the top and runs over at the bottom.
    const int contentHeight = m::tileIconSize + 8 + 2 * lineHeight;
    int y = tile.top() + std::max(0, (tile.height() - contentHeight) / 2);
    p.drawPixmap(QPoint(tile.left() + (tile.width() - m::tileIconSize) / 2, y), iconPixmap(item.type, true));
    y += m::tileIconSize + 8;

    const TileLines& lines = tileLines(row, textWidth);
    p.setFont(m_tileFont);
    p.setPen(item.isHidden ? colors.textTertiaryColor() : colors.textPrimaryColor());
    const int textLeft = tile.left() + 8;
    p.drawText(QRect(textLeft, y, textWidth, lineHeight),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines.first);
    if (!lines.second.isEmpty())
        p.drawText(QRect(textLeft, y + lineHeight, textWidth, lineHeight),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines.second);
}

} // namespace quorvanth
