/*
 * Puts OpenSSL's random source, SHA-256, constant-time comparison and base64 coder behind
 * functions on byte vectors and strings. They share no state: base64UrlEncode rewrites what
 * base64Encode returns, and newUuid formats bytes from randomBytes. A failing random source or
 * digest throws, while malformed base64 gives an empty optional.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace quorvanth::account {

Bytes randomBytes(std::size_t count)
{
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
        throw std::runtime_error("random source failed");
    return out;
}

Bytes sha256(std::string_view data)
{
    Bytes out(32);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("SHA-256 failed");
    return out;
}

bool constantTimeEquals(const Bytes& a, const Bytes& b)
{
    // CRYPTO_memcmp reads the same number of bytes from both, so the sizes must match first; only
    // the contents are compared in constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Encode(const Bytes& data)
{
    // Each started group of 3 bytes takes 4 characters, so 4 bytes need 4 * (6 / 3) = 8. The NUL
    // that EVP_EncodeBlock appends lands on the string's own terminator.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                        static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Padding may only end the text: "QQ==" passes, "Q=Q=" does not.
        const bool padding = c == '=' && i >= text.size() - 2 && (i == text.size() - 1 || text.back() == '=');
        if (!alnum && c != '+' && c != '/' && !padding)
            return std::nullopt;
    }
    Bytes out(text.size() / 4 * 3);
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    std::size_t size = static_cast<std::size_t>(written);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (!text.empty() && text.back() == '=')
        --size;
    // For "QQ==" the decoder reports 3 bytes and both checks subtract one, leaving 1.
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --size;
    out.resize(size);
    return out;
}

std::string base64UrlEncode(const Bytes& data)
{
    std::string text = base64Encode(data);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::string newUuid()
{
    Bytes b = randomBytes(16);
    // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: 0xff
    // becomes 0x4f here and 0xbf there.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

} // namespace quorvanth::account
