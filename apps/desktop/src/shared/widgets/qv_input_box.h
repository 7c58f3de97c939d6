#pragma once

#include <QWidget>

class QHBoxLayout;
class QLineEdit;

namespace quorvanth {

class QVHoverAnimation;

// The decorated box around a one-line edit, drawn like the theme's input
// decoration: background fill (overlay at 50 % while hovered), radius 6,
// 1-pixel border, 2 pixels in accent when focused, error colour with an
// error, muted when disabled.
class QVInputBox : public QWidget
{
    Q_OBJECT
public:
    explicit QVInputBox(QLineEdit* edit, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return m_row; }
    void setHasError(bool hasError);
    bool hasError() const { return m_hasError; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLineEdit* m_edit;
    QHBoxLayout* m_row;
    QVHoverAnimation* m_hover;
    bool m_hasError = false;
};

} // namespace quorvanth
