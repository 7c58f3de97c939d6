#include "features/browser/widgets/search_field.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace quorvanth {

SearchField::SearchField(std::function<void(const QString&)> onChanged, std::function<void()> onClose,
                         QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(onChanged)), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("browserSearchField"));
    setFixedHeight(32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 2, 0);
    row->setSpacing(4);
    m_glyph = new QVGlyph(
        QVIconId::search, 16, [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, this);
    row->addWidget(m_glyph);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("browserSearchEdit"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(AppLocalizations::of(this).browser_searchHint());
    m_edit->setFont(QVTypography::bodySmall().font());
    // Its own padding in every state: the app's sheet pads line edits
    // differently with focus, which would move the text and change the width
    // the hint needs.
    m_edit->setStyleSheet(QStringLiteral(
        "QLineEdit, QLineEdit:focus { background: transparent; border: none; padding: 0 4px; }"));
    m_edit->installEventFilter(this);
    // Files dragged over the field are an upload for the screen, not text.
    m_edit->setAcceptDrops(false);
    row->addWidget(m_edit, 1);
    m_clear = new QVIconButton(
        QVIconId::clear,
        [this] {
            m_edit->clear();
            textEdited(QString());
        },
        {}, QVButtonSize::small, QVButtonVariant::ghost, this);
    m_clear->setObjectName(QStringLiteral("browserSearchClear"));
    m_clear->setVisible(false);
    row->addWidget(m_clear);
    m_close = new QVIconButton(
        QVIconId::close,
        [this] {
            if (m_onClose)
                m_onClose();
        },
        {}, QVButtonSize::small, QVButtonVariant::ghost, this);
    m_close->setObjectName(QStringLiteral("browserSearchClose"));
    row->addWidget(m_close);
    connect(m_edit, &QLineEdit::textEdited, this, &SearchField::textEdited);
}

QString SearchField::text() const
{
    return m_edit->text();
}

void SearchField::setText(const QString& text)
{
    if (m_edit->text() != text)
        m_edit->setText(text);
    m_clear->setVisible(!text.isEmpty());
}

void SearchField::focusField()
{
    m_edit->setFocus(Qt::OtherFocusReason);
}

int SearchField::widthForHint() const
{
    // Measured with the style sheets applied.
    m_edit->ensurePolished();
    QStyleOptionFrame panel;
    panel.initFrom(m_edit);
    constexpr int kProbe = 1000;
    panel.rect = QRect(0, 0, kProbe, height());
    panel.lineWidth = 0;
    const int styled =
        kProbe - m_edit->style()->subElementRect(QStyle::SE_LineEditContents, &panel, m_edit).width();
    // A line edit keeps two pixels a side between its text margins and the
    // text it paints; the text's fractional width is rounded up, or its last
    // letters are elided.
    const QMargins margins = m_edit->textMargins();
    const qreal text = QFontMetricsF(m_edit->font()).horizontalAdvance(m_edit->placeholderText());
    int width = int(std::ceil(text)) + 2 * 2 + margins.left() + margins.right() + styled;
    const QLayout* row = layout();
    const QMargins around = row->contentsMargins();
    width += around.left() + around.right();
    // The other items at the sizes the layout gives them; the clear button
    // shows only with a query, when the hint is gone.
    for (int i = 0; i < row->count(); ++i) {
        const QWidget* item = row->itemAt(i)->widget();
        if (item == m_edit || item == m_clear)
            continue;
        width += row->itemAt(i)->sizeHint().width() + row->spacing();
    }
    return width;
}

void SearchField::textEdited(const QString& text)
{
    m_clear->setVisible(!text.isEmpty());
    if (m_onChanged)
        m_onChanged(text);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter submits nothing: the query stays and so does the focus.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            m_edit->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QVColorsExtension colors = QVColorsExtension::of(this);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.fillPath(path, colors.pick(QVColors::background));
    p.setPen(QPen(m_edit->hasFocus() ? colors.accentColor() : colors.borderColor(), 1));
    p.drawPath(path);
}

} // namespace quorvanth
