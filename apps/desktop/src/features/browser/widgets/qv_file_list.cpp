/*
 * Shows one directory listing as a stack of three pages: the entries, a spinner and an empty
 * message. Setters hand their data to the model or the view, and those that change the loading
 * flag or the entries then call updateContent(), which picks the page from content(). The view
 * reports clicks by row number, and the constructor's connections turn each row into its entry
 * before passing it on. Theme and language changes end in a repaint of the viewport.
 */
#include "features/browser/widgets/qv_file_list.h"

#include "core/layout/circular_progress.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "core/utils/clock.h"
#include "features/browser/widgets/qv_file_list_delegate.h"
#include "features/browser/widgets/qv_file_list_model.h"
#include "features/browser/widgets/qv_file_list_view.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvanth {

namespace m = fileListMetrics;

QString toString(QVFileListMode mode)
{
    return mode == QVFileListMode::grid ? QStringLiteral("QVFileListMode.grid")
                                        : QStringLiteral("QVFileListMode.list");
}

namespace {

// Equal stretches above and below hold the children in the vertical middle. Adding a child to the
// layout also reparents it to the page, so hiding the page hides the child.
QWidget* centred(QWidget* parent, std::initializer_list<QWidget*> children)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    for (QWidget* child : children)
        column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

QVFileList::QVFileList(QWidget* parent)
    : QWidget(parent), m_model(new QVFileListModel(this)), m_view(new QVFileListView(m_model, this)),
      m_spinner(new CircularProgress(32, 3, this)), m_emptyIcon(new QLabel(this)),
      m_emptyLabel(new QLabel(this)), m_stack(new QStackedLayout(this))
{
    setFocusPolicy(Qt::NoFocus);
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setAlignment(Qt::AlignHCenter);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setFont(QVTypography::bodyMedium().font());

    auto* spinnerPage = centred(this, {m_spinner});
    m_emptyPage = centred(this, {m_emptyIcon, m_emptyLabel});
    // The order of these three calls fixes the indexes that updateContent() uses: 0 for entries, 1
    // for the spinner, 2 for the empty page.
    m_stack->addWidget(m_view);
    m_stack->addWidget(spinnerPage);
    m_stack->addWidget(m_emptyPage);

    connect(m_view, &QVFileListView::rowTapped, this, [this](int row) {
        // The entry is copied because a receiver may call setFiles() during the signal, which
        // would replace the list that a reference points into.
        const QVFileItemData item = m_model->at(row);
        Q_EMIT itemTapped(item);
    });
    connect(m_view, &QVFileListView::rowDoubleTapped, this, [this](int row) {
        const QVFileItemData item = m_model->at(row);
        Q_EMIT itemDoubleTapped(item);
    });
    connect(m_view, &QVFileListView::rowContextMenu, this, [this](int row, QPoint globalPos) {
        const QVFileItemData item = m_model->at(row);
        Q_EMIT itemContextMenu(item, globalPos);
    });
    connect(QVTheme::instance(), &QVTheme::changed, this, [this] { applyTheme(); });
    // The connection above reports later changes only, so the first colours are set by hand.
    applyTheme();
    updateContent();
}

QVFileList::~QVFileList() = default;

void QVFileList::setFiles(QList<QVFileItemData> files)
{
    m_model->setFiles(std::move(files));
    updateContent();
}

void QVFileList::setMode(QVFileListMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    m_view->setMode(mode);
}

void QVFileList::setSelectedNames(QSet<QString> names)
{
    m_model->setSelectedNames(std::move(names));
    // A selection changes neither the row count nor the loading flag, so a repaint is enough and
    // the page stays.
    m_view->viewport()->update();
}

void QVFileList::setLoading(bool loading)
{
    m_loading = loading;
    updateContent();
}

void QVFileList::setEmptyMessage(QString message)
{
    m_emptyLabel->setText(message);
}

void QVFileList::setClock(std::shared_ptr<const Clock> clock)
{
    m_view->setClock(std::move(clock));
}

const QList<QVFileItemData>& QVFileList::files() const
{
    return m_model->files();
}

const QSet<QString>& QVFileList::selectedNames() const
{
    return m_model->selectedNames();
}

QString QVFileList::emptyMessage() const
{
    return m_emptyLabel->text();
}

// Loading wins over the row count: with 20 entries and loading set, the spinner shows, and the
// same entries return once loading ends.
QVFileList::Content QVFileList::content() const
{
    if (m_loading)
        return Content::spinner;
    return m_model->rowCount() == 0 ? Content::empty : Content::entries;
}

QAbstractItemView* QVFileList::view() const
{
    return m_view;
}

void QVFileList::updateContent()
{
    switch (content()) {
    case Content::spinner:
        m_stack->setCurrentIndex(1);
        break;
    case Content::empty:
        m_stack->setCurrentIndex(2);
        break;
    case Content::entries:
        m_stack->setCurrentIndex(0);
        break;
    }
}

void QVFileList::applyTheme()
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    m_spinner->setColor(colors.accentColor());
    // The colour and the pixel ratio are baked into the pixmap, so it has to be rendered again for
    // each theme.
    m_emptyIcon->setPixmap(
        QVIcons::pixmap(QVIconId::folderOpen, 64, colors.textTertiaryColor(), devicePixelRatioF()));
    QPalette pal = m_emptyLabel->palette();
    pal.setColor(QPalette::WindowText, colors.textSecondaryColor());
    m_emptyLabel->setPalette(pal);
    m_view->viewport()->update();
}

void QVFileList::keyPressEvent(QKeyEvent* event)
{
    event->ignore();
}

void QVFileList::resizeEvent(QResizeEvent* event)
{
    // Rows place their cells over the whole width, like the header above.
    m_view->setLayoutWidth(width());
    QWidget::resizeEvent(event);
}

void QVFileList::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Dates are formatted while a row is painted, so a repaint is enough to bring them into the
    // new language.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        m_view->viewport()->update();
}

} // namespace quorvanth
