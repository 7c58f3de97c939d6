#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLayout;

namespace quorvanth {

class BackRequest;
class CodeFrame;
class CodeView;
class QVColorsExtension;
class OverlayHost;
class QVIconButton;
class QVText;

// The parts of a panel that belong to one of its layouts: the full-screen
// page's bars, or the dialog's header, divider and footer. The frame (none
// when there is no text to show) goes flat and edge to edge on the page.
struct CodePanelParts
{
    QWidget* pageBar = nullptr;
    QWidget* pageFooter = nullptr;
    QWidget* header = nullptr;
    QWidget* divider = nullptr;
    QWidget* footer = nullptr;
    CodeFrame* frame = nullptr;
    QLayout* frameBox = nullptr;
};

// The panel of the code editor and the text preview: a rounded card 85 % of
// its window's width and height, outlined in the dark theme; on a compact
// window a full-screen page. It follows its window across the compact
// boundary while open, keeping its view and state.
class CodePanel : public QWidget
{
    Q_OBJECT
public:
    explicit CodePanel(bool fullScreen = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool fullScreen);
    bool isClosed() const { return m_closed; }
    // The panels' two text colours.
    static QColor primaryText(const QVColorsExtension& c);
    static QColor secondaryText(const QVColorsExtension& c);

    // Opens a panel over `context`'s window, a full-screen page when that is
    // compact, else a dialog that a click outside does not close; completes
    // when it has closed. `make` builds the panel for the layout it starts in.
    static QCoro::Task<void> present(QWidget* context, std::function<CodePanel*(bool fullScreen)> make);

protected:
    // Shows the controls of the current layout and hides the other's.
    virtual void applyLayout() {}
    void showLayoutParts(const CodePanelParts& parts) const;
    // The dialog's footer: the line count on the left, then `actions` on the
    // right after a stretch.
    static QWidget* newDialogFooter(QWidget* parent, QVText* lines, QList<QWidget*> actions);
    // Takes the panel off its overlay, once.
    void closePanel();

    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape pressed anywhere in the panel, its code view included (which
    // would otherwise take the key for itself), unless the view has a list
    // of completions open. The panel closes as its Close button does.
    void closeOnEscape(CodeView* view);
    virtual void escapePressed() {}

private:
    bool m_fullScreen;
    bool m_closed = false;
    BackRequest* m_back = nullptr;
};

// The top bar of a full-screen page: a leading close button, the title on
// one line with a small line under it, and the page's actions.
class CodePageBar : public QWidget
{
    Q_OBJECT
public:
    CodePageBar(const QString& title, std::function<void()> onClose, QWidget* parent = nullptr);

    QVText* subtitle() const { return m_subtitle; }
    void addAction(QWidget* action);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVText* m_subtitle;
    QHBoxLayout* m_row;
};

// The bottom bar of a full-screen page, under a top border: one small text.
class CodePageFooter : public QWidget
{
    Q_OBJECT
public:
    explicit CodePageFooter(QWidget* parent = nullptr);
    QVText* text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVText* m_text;
};

// A one-pixel line in the border colour.
class CodeDivider : public QWidget
{
    Q_OBJECT
public:
    explicit CodeDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The bordered, rounded frame around a code view, 12 pixels inside the panel.
class CodeFrame : public QWidget
{
    Q_OBJECT
public:
    CodeFrame(CodeView* view, QWidget* parent = nullptr);

    // Flat: no border and no margin, for the full-screen page.
    void setFlat(bool flat);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_flat = false;
};

// A small tinted pill with one word ("Modified").
class CodeBadge : public QWidget
{
    Q_OBJECT
public:
    CodeBadge(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvanth
