/*
 * Writes the password reset message as a file in the outbox directory. One clock reading supplies
 * both the file name and the Date header, so the two agree. The text is written under a temporary
 * name and renamed once complete, so a reader that looks for .eml files does not meet half a
 * message.
 */
#include "outbox.h"

#include "crypto.h"
#include "iso_time.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace quorvanth::account {
namespace {

std::string mailDate(std::int64_t micros)
{
    const std::time_t seconds = static_cast<std::time_t>(micros / kMicrosPerSecond);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

std::string fileStem(std::int64_t micros)
{
    // Dropping the dashes and colons turns "2026-12-16T08:54:32.123456Z" into
    // "20261216T085432.123456Z", so names still sort by time.
    std::string stem = formatIsoTime(micros);
    std::erase_if(stem, [](char c) { return c == '-' || c == ':'; });
    // Four random bytes keep apart two messages written in the same microsecond. They print as
    // eight hex digits, and the ninth char is for the terminator.
    const Bytes suffix = randomBytes(4);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", suffix[0], suffix[1], suffix[2], suffix[3]);
    return stem + "-" + hex;
}

} // namespace

Outbox::Outbox(std::filesystem::path dir, const Clock& clock) : m_dir(std::move(dir)), m_clock(clock) {}

std::filesystem::path Outbox::writePasswordResetMail(const std::string& email)
{
    // Does nothing when the directory exists; the chmod after it still runs each time, so an
    // existing directory is narrowed to its owner too.
    std::filesystem::create_directories(m_dir);
    ::chmod(m_dir.c_str(), 0700);
    const std::int64_t now = m_clock.nowMicros();
    const std::filesystem::path path = m_dir / (fileStem(now) + ".eml");
    // The temporary file sits in the same directory, so the rename stays within one file system.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << "From: Quorvanth <no-reply@quorvanth.invalid>\r\n"
            << "To: <" << email << ">\r\n"
            << "Date: " << mailDate(now) << "\r\n"
            << "Subject: Resetting your Quorvanth password\r\n"
            << "MIME-Version: 1.0\r\n"
            << "Content-Type: text/plain; charset=utf-8\r\n"
            << "\r\n"
            << "Someone asked to reset the password of the Quorvanth account " << email << ".\r\n"
            << "\r\n"
            << "Your saved servers are end-to-end encrypted with a key made from your password,\r\n"
            << "so the service cannot reset the password for you without losing them. To choose\r\n"
            << "a new password and keep your servers, open Quorvanth, choose \"Use Recovery Key\r\n"
            << "Instead\" on the reset screen and enter the recovery key you saved.\r\n"
            << "\r\n"
            << "If you did not ask for this, ignore this e-mail: your password has not changed.\r\n";
        // Closing explicitly flushes the buffer, so a late failure such as a full disk shows in
        // the check below. The destructor would hide it.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
    return path;
}

} // namespace quorvanth::account
