#pragma once

#include <QList>
#include <QWidget>

namespace quorvanth {

class QVIconButton;
class QVText;

// A titled group of sidebar items. Collapsed, it draws nothing at all.
class QVSidebarSection : public QWidget
{
    Q_OBJECT
public:
    QVSidebarSection(const QString& title, QVIconButton* action, QList<QWidget*> children, bool collapsed,
                     QWidget* parent = nullptr);

    void setCollapsed(bool collapsed);
    void setTitle(const QString& title);

private:
    QVText* m_title;
};

} // namespace quorvanth
