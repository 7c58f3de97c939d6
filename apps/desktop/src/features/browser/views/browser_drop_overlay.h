#pragma once

#include <QWidget>

namespace quorvanth {

class QVText;

// The tinted page and centred card shown while files are dragged over the
// window. It never takes the pointer: drags and clicks pass through.
class DropOverlay : public QWidget
{
public:
    explicit DropOverlay(QWidget* parent);
    void setPath(const QString& path);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_card;
    QVText* m_title;
    QVText* m_path;
};

} // namespace quorvanth
