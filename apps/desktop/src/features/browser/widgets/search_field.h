#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;

namespace quorvanth {

class QVIconButton;

// The browser toolbar's search field: a magnifier, the query, a clear button
// while there is text, and a close button. Enter keeps the text and the
// focus, so typing can go on.
class SearchField : public QWidget
{
    Q_OBJECT
public:
    SearchField(std::function<void(const QString&)> onChanged, std::function<void()> onClose,
                QWidget* parent = nullptr);

    QString text() const;
    // Shows `text` without reporting it back.
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_edit; }
    QVIconButton* clearButton() const { return m_clear; }
    QVIconButton* closeButton() const { return m_close; }
    void focusField();
    // The width at which the empty field shows its hint whole, in the
    // current language and font.
    int widthForHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textEdited(const QString& text);

    std::function<void(const QString&)> m_onChanged;
    std::function<void()> m_onClose;
    QWidget* m_glyph;
    QLineEdit* m_edit;
    QVIconButton* m_clear;
    QVIconButton* m_close;
};

} // namespace quorvanth
