/*
 * Fades from the old theme to the new one by laying a picture of the old look over the root
 * widget. The new theme is applied in full underneath at once, and only the cover's opacity is
 * animated.
 */
#include "core/theme/qv_theme_transition.h"

#include "core/theme/qv_theme.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

namespace quorvanth {

namespace {
const QString kCoverName = QStringLiteral("qvThemeTransitionCover");
}

void QVThemeTransition::switchTo(QWidget* root, bool isDark, int durationMs)
{
    // When there is nothing to fade, the theme is still applied, even if the mode is unchanged.
    if (!root || !root->isVisible() || durationMs <= 0 || isDark == QVTheme::isDark()) {
        QVTheme::apply(isDark);
        return;
    }
    // A switch during a running fade starts from what is on screen now.
    const QPixmap before = root->grab();
    // Removed only after the grab, which must still contain the half-faded cover.
    for (QLabel* old : root->findChildren<QLabel*>(kCoverName, Qt::FindDirectChildrenOnly))
        delete old;
    QVTheme::apply(isDark);

    auto* cover = new QLabel(root);
    cover->setObjectName(kCoverName);
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(before);
    cover->setGeometry(root->rect());
    auto* effect = new QGraphicsOpacityEffect(cover);
    effect->setOpacity(1.0);
    cover->setGraphicsEffect(effect);
    cover->show();
    cover->raise();

    auto* fade = new QPropertyAnimation(effect, "opacity", cover);
    fade->setDuration(durationMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::Linear);
    // The effect and the animation are children of the cover and go with it.
    QObject::connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    fade->start();
}

} // namespace quorvanth
