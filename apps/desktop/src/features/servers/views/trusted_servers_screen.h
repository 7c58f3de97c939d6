#pragma once

#include "core/theme/qv_icons.h"
#include "features/servers/models/trusted_host.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace quorvanth {

class QVText;

// The accepted server identities, each with a way to forget it.
class TrustedServersScreen : public QWidget
{
    Q_OBJECT
public:
    using Confirm =
        std::function<QCoro::Task<bool>(QWidget* context, QVIconId icon, QString message, QString title)>;

    struct Params
    {
        std::function<QCoro::Task<QList<TrustedHost>>()> load;
        std::function<QCoro::Task<void>(TrustKind kind, QString host, int port)> forget;
        std::function<QCoro::Task<void>()> forgetAll;
        std::function<void()> onBack; // none: no back button
        Confirm confirm;              // none: the kit's confirmation dialog
    };

    explicit TrustedServersScreen(Params params, QWidget* parent = nullptr);

    // Reads the list again and shows it.
    QCoro::Task<void> reload();
    // What the row's delete and the forget-all buttons do.
    QCoro::Task<void> forgetOne(TrustedHost host);
    QCoro::Task<void> forgetEverything();

    std::optional<QList<TrustedHost>> shown() const { return m_hosts; }

private:
    void apply();
    void showError(const QString& message);

    Params m_params;
    std::optional<QList<TrustedHost>> m_hosts;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QVText* m_error = nullptr;
};

} // namespace quorvanth
