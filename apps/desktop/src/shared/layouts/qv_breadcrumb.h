#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace quorvanth {

// One item of the path bar: its label, the path a tap opens, and whether it
// is the current folder (the last item, never tappable).
struct QVBreadcrumbSegment
{
    QString label;
    QString path;
    bool isLast = false;

    bool operator==(const QVBreadcrumbSegment&) const = default;
};

// The root item, then one item per non-empty piece of the path.
QList<QVBreadcrumbSegment> qvBreadcrumbSegments(const QString& path, const QString& rootLabel);

// The path bar: items separated by chevrons; every item but the last opens
// its folder. Scrolls sideways when wider than its space, showing its end
// (the open folder) whenever the path or the space changes.
class QVBreadcrumb : public QWidget
{
    Q_OBJECT
public:
    QVBreadcrumb(const QString& path, std::function<void(const QString&)> onNavigate,
                 const QString& rootLabel = QStringLiteral("/"), QWidget* parent = nullptr);

    void setPath(const QString& path);
    const QString& path() const { return m_path; }

    QSize sizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void rebuild();

    QString m_path;
    std::function<void(const QString&)> m_onNavigate;
    QString m_rootLabel;
    QScrollArea* m_scroll;
    QWidget* m_row = nullptr;
};

} // namespace quorvanth
