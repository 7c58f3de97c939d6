#pragma once

#include "features/servers/views/add_server_screen.h"
#include "features/servers/widgets/tinted_box.h"

#include <optional>

namespace quorvanth {

class CircularProgress;
class QVIcon;
class QVText;

// The server form's answer to "Test connection": a spinner while the
// protocol is detected, then the result with its message. Hidden before the
// first test.
class ConnectionTestBanner : public TintedBox
{
    Q_OBJECT
public:
    using TestResult = AddServerScreen::TestResult;

    explicit ConnectionTestBanner(QWidget* parent = nullptr);

    // `message` replaces the usual text of a failure.
    void showState(bool detecting, std::optional<TestResult> result, const std::optional<QString>& message);
    QString text() const;

private:
    bool m_detecting = false;
    std::optional<TestResult> m_result;
    CircularProgress* m_spinner = nullptr;
    QVIcon* m_icon = nullptr;
    QVText* m_text = nullptr;
};

} // namespace quorvanth
