/*
 * Builds the error's text once, at construction, so that what() can return a stable pointer, and
 * hashes the same four fields that equality compares.
 */
#include "bridge_generated/api_error.h"

#include <QHashFunctions>

namespace quorvanth::bridge {

// m_what is declared last, so m_code and m_message are already set when toString reads them.
ApiError::ApiError(QString code, QString message, std::optional<QString> details,
                   std::optional<quint64> transferred)
    : m_code(std::move(code)), m_message(std::move(message)), m_details(std::move(details)),
      m_transferred(transferred), m_what(toString().toStdString())
{
}

QString ApiError::toString() const
{
    const QString trimmed = m_message.trimmed();
    if (trimmed.isEmpty())
        return m_code;
    return trimmed + QStringLiteral(" (") + m_code + QLatin1Char(')');
}

size_t qHash(const ApiError& error, size_t seed) noexcept
{
    // The has_value flags tell an absent value from an empty string or a count of 0.
    return qHashMulti(seed, error.code(), error.message(), error.details().has_value(),
                      error.details().value_or(QString()), error.transferred().has_value(),
                      error.transferred().value_or(0));
}

} // namespace quorvanth::bridge
