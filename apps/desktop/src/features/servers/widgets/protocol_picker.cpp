/*
 * Offers one protocol choice in two forms, a row of cards and a segmented control, both built from
 * the same table. A press in either form calls onChoose with the protocol; the highlight moves
 * when setSelected() is called, which updates both forms. They therefore agree when setCompact()
 * swaps one for the other. Cards, icons and segments are matched to the table by position, so the
 * lists must be filled in its order.
 */
#include "features/servers/widgets/protocol_picker.h"

#include "features/servers/widgets/protocol_segments.h"
#include "features/servers/widgets/wrapped_text.h"

#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_icon.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

using Protocol = AddServerScreen::Protocol;

// One table row. The colour is 0xAARRGGBB as QColor::fromRgba() reads it: 0xFF3FB950 is opaque
// with red 3F, green B9 and blue 50.
struct ProtocolChoice
{
    Protocol protocol;
    QVIconId icon;
    QRgb color;
};
// The position here is the index used in m_cards, m_icons and the segments: ftps is 2 in each. A
// new row also needs a case in both text functions below, or its texts stay empty.
const ProtocolChoice kProtocols[] = {
    {Protocol::autoDetect, QVIconId::autoFix, 0xFF58A6FF},
    {Protocol::sftp, QVIconId::lockOutline, 0xFF58A6FF},
    {Protocol::ftps, QVIconId::shieldOutlined, 0xFF3FB950},
    {Protocol::ftp, QVIconId::cloudOutlined, 0xFFD29922},
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// missing one. The empty string covers values outside the enumeration.
QString protocolLabel(const AppLocalizations& l10n, Protocol p)
{
    switch (p) {
    case Protocol::autoDetect:
        return l10n.protocol_auto();
    case Protocol::sftp:
        return l10n.protocol_sftp();
    case Protocol::ftps:
        return l10n.protocol_ftps();
    case Protocol::ftp:
        return l10n.protocol_ftp();
    }
    return {};
}

QString protocolDescription(const AppLocalizations& l10n, Protocol p)
{
    switch (p) {
    case Protocol::autoDetect:
        return l10n.protocol_auto_desc();
    case Protocol::sftp:
        return l10n.protocol_sftp_desc();
    case Protocol::ftps:
        return l10n.protocol_ftps_desc();
    case Protocol::ftp:
        return l10n.protocol_ftp_desc();
    }
    return {};
}

} // namespace

// The presses below call onChoose without testing it, so it must hold a callable; an empty
// std::function throws when called.
ProtocolPicker::ProtocolPicker(std::function<void(Protocol)> onChoose, QWidget* parent) : QWidget(parent)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* cards = new QWidget;
    auto* cardRow = new QHBoxLayout(cards);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(8);
    for (const ProtocolChoice& choice : kProtocols) {
        auto* inner = new QWidget;
        auto* innerColumn = new QVBoxLayout(inner);
        innerColumn->setContentsMargins(0, 0, 0, 0);
        innerColumn->setSpacing(4);
        auto* icon = new QVIcon(choice.icon, QVIconSize::medium, QColor::fromRgba(choice.color));
        innerColumn->addWidget(icon, 0, Qt::AlignHCenter);
        auto* label = new QVText(protocolLabel(l10n, choice.protocol), QVTypography::labelLarge(),
                                 colorRole(&QVColorsExtension::textPrimaryColor));
        label->setAlignment(Qt::AlignCenter);
        const Protocol shown = choice.protocol;
        // The callback keeps the protocol, not its text, and looks the label up in the catalogue
        // it is handed.
        followLanguage<QVText>(label, [shown](QVText* text, const AppLocalizations& l) {
            text->setText(protocolLabel(l, shown));
        });
        innerColumn->addWidget(label);
        auto* description = new QVText(protocolDescription(l10n, choice.protocol), QVTypography::bodySmall(),
                                       colorRole(&QVColorsExtension::textSecondaryColor));
        description->setAlignment(Qt::AlignCenter);
        wrappedText(description);
        followLanguage<QVText>(description, [shown](QVText* text, const AppLocalizations& l) {
            text->setText(protocolDescription(l, shown));
        });
        innerColumn->addWidget(description);
        const Protocol protocol = choice.protocol;
        auto* card = new QVCard(inner, QVCardVariant::outlined, QMargins(8, 12, 8, 12),
                                [onChoose, protocol] { onChoose(protocol); });
        // The name carries the enumerator's number, while the segments are named by their position
        // in the table.
        card->setObjectName(QStringLiteral("protocolCard_%1").arg(int(protocol)));
        cardRow->addWidget(card, 1);
        // Both lists grow once per table row, which lets setSelected() use one index for card,
        // icon and table.
        m_cards << card;
        m_icons << icon;
    }
    column->addWidget(cards);
    m_cardsBox = cards;
    // The compact window's selector: segments, then the chosen one's picture
    // and description.
    QList<ProtocolSegments::Choice> segmentChoices;
    for (const ProtocolChoice& choice : kProtocols)
        segmentChoices << ProtocolSegments::Choice{protocolLabel(l10n, choice.protocol),
                                                   protocolDescription(l10n, choice.protocol), choice.icon,
                                                   QColor::fromRgba(choice.color)};
    // The segments know only positions, so the index is turned back into a protocol here: 3 gives
    // ftp.
    m_segments =
        new ProtocolSegments(segmentChoices, [onChoose](int index) { onChoose(kProtocols[index].protocol); });
    // Both lists are rebuilt in table order because setTexts() matches them to the segments by
    // position.
    followLanguage<ProtocolSegments>(m_segments, [](ProtocolSegments* segments, const AppLocalizations& l) {
        QStringList labels;
        QStringList descriptions;
        for (const ProtocolChoice& choice : kProtocols) {
            labels << protocolLabel(l, choice.protocol);
            descriptions << protocolDescription(l, choice.protocol);
        }
        segments->setTexts(labels, descriptions);
    });
    column->addWidget(m_segments);
}

// Walks the table once and moves the highlight in both forms. For ftps, index 2 goes to the
// segments, card 2 is selected and its icon gets the table colour, while the other three icons
// turn tertiary. Before the first call every card icon has its own table colour.
void ProtocolPicker::setSelected(Protocol protocol)
{
    const QVColorsExtension colors = QVColorsExtension::of(this);
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        const bool selected = kProtocols[i].protocol == protocol;
        if (selected)
            m_segments->setSelected(int(i));
        m_cards[i]->setSelected(selected);
        m_icons[i]->setIcon(kProtocols[i].icon,
                            selected ? QColor::fromRgba(kProtocols[i].color) : colors.textTertiaryColor());
    }
}

// Only visibility changes, so the selection survives a switch. The constructor hides neither form;
// a first call is needed to leave just one showing.
void ProtocolPicker::setCompact(bool compact)
{
    m_cardsBox->setVisible(!compact);
    m_segments->setVisible(compact);
}

} // namespace quorvanth
