#pragma once

#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

namespace quorvanth {

// Everything one mode sets on Qt's own controls.
struct QVThemeData
{
    bool isDark = false;
    QPalette palette;
    QString styleSheet;
    QFont font;
    int toolTipDelayMs = 500;
};

// The application's two themes, applied to Qt's own controls as one Fusion
// style, a palette and a style sheet per brightness. Kit widgets paint from
// QVColorsExtension and repaint when the theme changes.
class QVTheme : public QObject
{
    Q_OBJECT
public:
    // Built once on first use and shared afterwards.
    static const QVThemeData& dark();
    static const QVThemeData& light();

    // Puts the theme of `isDark` in place at once.
    static void apply(bool isDark);
    static bool isDark();

    // Notifies theme changes (changed(bool isDark)).
    static QVTheme* instance();

Q_SIGNALS:
    void changed(bool isDark);

private:
    QVTheme() = default;
};

} // namespace quorvanth
