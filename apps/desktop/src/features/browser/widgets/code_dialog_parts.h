#pragma once

#include <QWidget>

namespace quorvanth {

class CodeView;

// The panel of the code editor and the text preview: a rounded card 85 % of
// its window's width and height, outlined in the dark theme.
class CodePanel : public QWidget
{
    Q_OBJECT
public:
    explicit CodePanel(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape pressed anywhere in the panel, its code view included (which
    // would otherwise take the key for itself), unless the view has a list
    // of completions open. The panel closes as its Close button does.
    void closeOnEscape(CodeView* view);
    virtual void escapePressed() {}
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

protected:
    void paintEvent(QPaintEvent* event) override;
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
