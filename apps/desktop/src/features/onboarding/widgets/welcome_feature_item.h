#pragma once

#include "core/theme/qv_icons.h"

#include <QWidget>

namespace quorvanth {

class QVText;

// One feature row of the welcome screen: an accent tile with the icon, then
// the title and its description.
class WelcomeFeatureItem : public QWidget
{
    Q_OBJECT
public:
    WelcomeFeatureItem(QVIconId icon, const QString& title, const QString& description,
                       QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& description);

private:
    QVText* m_title;
    QVText* m_description;
};

} // namespace quorvanth
