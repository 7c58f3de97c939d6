#pragma once

#include "core/di/provider_container.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvanth {

class TrustedServersScreen;

// The trusted servers page that the settings screen opens: the screen bound
// to the trusted hosts service; `onBack` leaves the page.
class TrustedServersScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    TrustedServersScreenWrapper(ProviderContainer* container, std::function<void()> onBack,
                                QWidget* parent = nullptr);

    TrustedServersScreen* screen() const { return m_screen; }

private:
    TrustedServersScreen* m_screen = nullptr;
};

} // namespace quorvanth
