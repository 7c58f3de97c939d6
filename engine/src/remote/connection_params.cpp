/*
 * Maps protocol names to and from the enum, and builds the text that identifies a connection in
 * the pool or in messages. poolKey() joins length-prefixed fields and ends with a hash over the
 * credentials.
 */
#include "remote/connection_params.hpp"

#include <openssl/evp.h>

#include "core/text.hpp"

namespace pelarim {

std::optional<Protocol> parseProtocol(std::string_view name)
{
    const std::string lower = text::asciiLower(name);
    if (lower == "sftp")
        return Protocol::Sftp;
    if (lower == "ftps")
        return Protocol::Ftps;
    if (lower == "ftp")
        return Protocol::Ftp;
    return std::nullopt;
}

const char* protocolName(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Sftp:
        return "sftp";
    case Protocol::Ftps:
        return "ftps";
    case Protocol::Ftp:
        return "ftp";
    }
    // Reached only by a value outside the enum.
    return "?";
}

namespace {
std::string sha256Hex(const std::string& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// The length prefix keeps field borders distinct: "ab", "c" gives "2:ab1:c", while "a", "bc" gives
// "1:a2:bc".
void appendField(std::string& out, std::string_view field)
{
    out.append(std::to_string(field.size())).push_back(':');
    out.append(field);
}
} // namespace

std::string ConnectionParams::poolKey() const
{
    std::string secret;
    appendField(secret, password);
    // The marker keeps an absent value apart from an empty one, which is written as "0:".
    appendField(secret, keyPath ? *keyPath : std::string("\x01none"));
    appendField(secret, keyPassphrase ? *keyPassphrase : std::string("\x01none"));
    std::string key;
    appendField(key, protocolName(protocol));
    // Host names ignore case, so spellings share a key; the user name keeps its case.
    appendField(key, text::asciiLower(host));
    appendField(key, std::to_string(port));
    appendField(key, username);
    key.append(sha256Hex(secret));
    return key;
}

std::string ConnectionParams::where() const
{
    return username + "@" + host + ":" + std::to_string(port);
}

} // namespace pelarim
