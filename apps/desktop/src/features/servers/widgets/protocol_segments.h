#pragma once

#include "core/theme/qv_icons.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

namespace quorvanth {

class QVButton;
class QVIcon;
class QVText;

// The compact form's protocol selector: a segmented control with one label
// per choice, exactly one selected, and under it the picture and the
// description of the selected choice.
class ProtocolSegments : public QWidget
{
    Q_OBJECT
public:
    struct Choice
    {
        QString label;
        QString description;
        QVIconId icon;
        QColor color;
    };

    ProtocolSegments(QList<Choice> choices, std::function<void(int index)> onChoose,
                     QWidget* parent = nullptr);

    void setSelected(int index);
    // New wording for the choices, in their order (a change of language).
    void setTexts(const QStringList& labels, const QStringList& descriptions);
    int selected() const { return m_selected; }
    QVButton* segment(int index) const { return m_segments.value(index); }
    QVText* description() const { return m_description; }
    QVIcon* picture() const { return m_picture; }

private:
    QList<Choice> m_choices;
    QList<QVButton*> m_segments;
    QVIcon* m_picture;
    QVText* m_description;
    int m_selected = -1;
};

} // namespace quorvanth
