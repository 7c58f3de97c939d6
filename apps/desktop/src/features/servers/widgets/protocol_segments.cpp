/*
 * Lays out one button per choice above a picture and a description. A press only reports its
 * index; setSelected() moves the highlight and fills the lower part from m_choices. setTexts()
 * rewrites the stored wording and then selects the same index again, so the visible description
 * changes with the labels.
 */
#include "features/servers/widgets/protocol_segments.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvanth {

// The body reads m_choices, since the parameter has been moved from by then.
ProtocolSegments::ProtocolSegments(QList<Choice> choices, std::function<void(int index)> onChoose,
                                   QWidget* parent)
    : QWidget(parent), m_choices(std::move(choices))
{
    setObjectName(QStringLiteral("protocolSegments"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    for (int i = 0; i < m_choices.size(); ++i) {
        auto* segment =
            new QVButton(m_choices.at(i).label, QVButtonVariant::ghost, QVButtonSize::small, [onChoose, i] {
                if (onChoose)
                    onChoose(i);
            });
        segment->setObjectName(QStringLiteral("protocolSegment_%1").arg(i));
        segment->setFullWidth(true);
        row->addWidget(segment, 1);
        m_segments << segment;
    }
    column->addLayout(row);
    auto* chosen = new QHBoxLayout;
    chosen->setSpacing(12);
    // value(0) gives a default Choice for an empty list, where at(0) would be out of range. The
    // description stays empty until the first setSelected().
    m_picture = new QVIcon(m_choices.value(0).icon, QVIconSize::medium, m_choices.value(0).color,
                           QVIconVariant::plain, this);
    m_picture->setObjectName(QStringLiteral("protocolPicture"));
    chosen->addWidget(m_picture, 0, Qt::AlignTop);
    m_description = new QVText(
        QString(), QVTypography::bodySmall(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, this);
    m_description->setObjectName(QStringLiteral("protocolDescription"));
    m_description->setWordWrap(true);
    chosen->addWidget(m_description, 1);
    column->addLayout(chosen);
}

// An index outside the list is ignored and the former selection stays.
void ProtocolSegments::setSelected(int index)
{
    if (index < 0 || index >= m_choices.size())
        return;
    m_selected = index;
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setVariant(i == index ? QVButtonVariant::primary : QVButtonVariant::ghost);
    const Choice& choice = m_choices.at(index);
    m_picture->setIcon(choice.icon, choice.color);
    m_description->setText(choice.description);
}

void ProtocolSegments::setTexts(const QStringList& labels, const QStringList& descriptions)
{
    // Stops at the shortest list: with four choices and three labels, the fourth keeps its old
    // wording.
    for (int i = 0; i < m_choices.size() && i < labels.size() && i < descriptions.size(); ++i) {
        m_choices[i].label = labels.at(i);
        m_choices[i].description = descriptions.at(i);
        m_segments[i]->setLabel(labels.at(i));
    }
    // Refreshes the description on show. Before any selection m_selected is -1, and the call
    // returns at once.
    setSelected(m_selected);
}

} // namespace quorvanth
