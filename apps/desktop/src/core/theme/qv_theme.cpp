#include "core/theme/qv_theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace quorvanth {

namespace {
bool g_dark = false;
} // namespace

void QVTheme::apply(bool isDark)
{
    g_dark = isDark;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor background = isDark ? QColor(0x0D1117) : QColor(0xFFFFFF);
    const QColor text = isDark ? QColor(0xE6EDF3) : QColor(0x1F2328);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Button, isDark ? QColor(0x21262D) : QColor(0xF6F8FA));
    p.setColor(QPalette::Highlight, isDark ? QColor(0x58A6FF) : QColor(0x0969DA));
    p.setColor(QPalette::ToolTipBase, isDark ? QColor(0x30363D) : QColor(0x24292F));
    p.setColor(QPalette::ToolTipText, QColor(0xFFFFFF));
    QApplication::setPalette(p);
}

bool QVTheme::isDark()
{
    return g_dark;
}

} // namespace quorvanth
