#include "request_body.h"

#include "json_limits.h"

#include <string_view>

namespace quorvanth::account {
namespace {

constexpr std::size_t kMaxEmailBytes = 254;

// Nothing this API takes has objects of more than a few dozen members or an
// array longer than a push; within these bounds the order-keeping parse
// stays linear in the body's size (each new member is looked up among at most
// kMaxMembers others).
constexpr JsonLimits kBodyLimits{kMaxJsonDepth, 128, 10'000, 1024 * 1024};

std::string quoted(const char* key)
{
    return std::string("'") + key + "'";
}

} // namespace

Json parseJsonObject(const std::string& body)
{
    if (const auto fault = jsonShapeFault(body, kBodyLimits)) {
        // Too many members or elements is a body too large for what it holds.
        const bool tooMany =
            *fault == JsonShapeFault::tooManyMembers || *fault == JsonShapeFault::tooManyElements;
        throw ApiError(tooMany ? 413 : 400,
                       std::string("The request body ") + describeJsonShapeFault(*fault));
    }
    Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        throw ApiError(400, "The request body is not valid JSON");
    if (!value.is_object())
        throw ApiError(400, "The request body must be a JSON object");
    return value;
}

std::optional<std::string> optionalString(const Json& object, const char* key, std::size_t maxBytes)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw ApiError(400, "Field " + quoted(key) + " must be a string");
    const auto& text = it->get_ref<const std::string&>();
    if (text.size() > maxBytes)
        throw ApiError(400, "Field " + quoted(key) + " is too long");
    return text;
}

std::string requireString(const Json& object, const char* key, std::size_t maxBytes)
{
    std::optional<std::string> text = optionalString(object, key, maxBytes);
    if (!text || text->empty())
        throw ApiError(400, "Field " + quoted(key) + " is required");
    return *text;
}

const Json& requireArray(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw ApiError(400, "Field " + quoted(key) + " is required");
    if (!it->is_array())
        throw ApiError(400, "Field " + quoted(key) + " must be an array");
    return *it;
}

Bytes requireBase64(const Json& object, const char* key, std::size_t bytes)
{
    const std::string text = requireString(object, key, 4 * ((bytes + 2) / 3));
    std::optional<Bytes> decoded = base64Decode(text);
    if (!decoded || decoded->size() != bytes)
        throw ApiError(400,
                       "Field " + quoted(key) + " must be " + std::to_string(bytes) + " bytes in base64");
    return *decoded;
}

std::string requireEmail(const Json& object, const char* key)
{
    std::string email = requireString(object, key, kMaxEmailBytes);
    const std::size_t at = email.find('@');
    bool valid = at != std::string::npos && at > 0 && at + 1 < email.size();
    for (char& c : email) {
        const auto byte = static_cast<unsigned char>(c);
        // Each of these would split or quote the address in a mail header
        // (a "," adds a recipient); no address a person types needs them.
        if (byte <= 0x20 || byte == 0x7f || std::string_view(",;\"()<>").find(c) != std::string_view::npos)
            valid = false;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (!valid)
        throw ApiError(400, "Invalid email address");
    return email;
}

} // namespace quorvanth::account
