/*
 * Checks the plain text given for a caught exception of whatever type, and that an AppError built
 * from the same exception carries that text too. Exceptions are passed as exception_ptr, so a null
 * pointer and types outside the standard hierarchy can be tried alongside ordinary ones.
 */
#include "core/errors/exception_text.h"

#include "core/errors/app_error.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvanth;

namespace {

// Has no std::exception base, so there is no what() to read.
struct NotStandard
{
};

// Stores the value under its concrete type without a real throw.
template <class E> std::exception_ptr thrown(E value)
{
    return std::make_exception_ptr(std::move(value));
}

} // namespace

TEST(ExceptionText, StandardExceptionsByTheirTextAnythingElseByOneWording)
{
    const struct
    {
        const char* name;
        std::exception_ptr error;
        QString expected;
    } cases[] = {
        {"none", nullptr, QString()},
        {"runtime error", thrown(std::runtime_error("disk on fire")), QStringLiteral("disk on fire")},
        {"UTF-8 text", thrown(std::invalid_argument("\xc3\xa9t\xc3\xa9")), QStringLiteral("\u00e9t\u00e9")},
        {"app error", thrown(AppError(ErrorCode::notFound, QStringLiteral("/a"), QStringLiteral("gone"))),
         QStringLiteral("NOT_FOUND: gone (/a)")},
        {"int", thrown(7), QStringLiteral("unknown error")},
        {"own type", thrown(NotStandard{}), QStringLiteral("unknown error")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exceptionText(c.error), c.expected) << c.name;
}

TEST(ExceptionText, AppErrorOfAForeignFailureKeepsTheSameText)
{
    // None of these is an AppError, so there is no code to carry over and the result must be
    // unknown.
    for (const std::exception_ptr& error :
         {thrown(std::logic_error("state broken")), thrown(42), thrown(NotStandard{})}) {
        const AppError failure = AppError::from(error);
        EXPECT_EQ(failure.code(), ErrorCode::unknown);
        EXPECT_EQ(failure.serverText(), exceptionText(error));
    }
}
