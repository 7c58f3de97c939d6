// The update feed: what the releases folder of the data directory publishes.
// `<data dir>/releases/<channel>.json` describes the newest build of a channel
// and names its artefact, which sits beside it and is served from here over
// the same HTTPS. The folder is read on every request, so a release published
// while the service runs is offered at once.
#include "iso_time.h"
#include "service_context.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

namespace quorvanth::account {
namespace {

constexpr std::size_t kMaxDescriptionBytes = 256 * 1024;

// Names reach the file system: only plain names, never a path.
bool isChannelName(const std::string& name)
{
    static const std::regex pattern("[a-z0-9_-]{1,32}");
    return std::regex_match(name, pattern);
}

bool isArtefactName(const std::string& name)
{
    static const std::regex pattern("[A-Za-z0-9_+-][A-Za-z0-9._+-]{0,127}");
    return std::regex_match(name, pattern) && name.find("..") == std::string::npos;
}

// The first three numbers of a version, everything but digits and dots dropped.
std::array<long long, 3> versionParts(const std::string& text)
{
    std::array<long long, 3> parts{0, 0, 0};
    std::size_t index = 0;
    std::string digits;
    auto take = [&]() {
        if (index < 3)
            parts[index] = digits.empty() || digits.size() > 15 ? 0 : std::stoll(digits);
        ++index;
        digits.clear();
    };
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c == '.')
            take();
    }
    take();
    return parts;
}

bool isText(const Json& value, std::size_t maxBytes)
{
    return value.is_string() && !value.get_ref<const std::string&>().empty() &&
           value.get_ref<const std::string&>().size() <= maxBytes;
}

bool isHex(const std::string& text, std::size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// What is wrong with a release description, as the app would read the offer
// made from it (it refuses the whole answer for one bad field, and downloads
// nothing without a checksum and a signature); empty when it is usable.
std::string descriptionFault(const Json& description)
{
    const auto field = [&](const char* key) -> const Json* {
        const auto it = description.find(key);
        return it == description.end() ? nullptr : &*it;
    };
    const Json* version = field("version");
    if (!version || !isText(*version, 64))
        return "\"version\" is missing or not a text";
    const Json* file = field("file");
    if (!file || !isText(*file, 128) || !isArtefactName(file->get<std::string>()))
        return "\"file\" names no valid artefact";
    const Json* date = field("release_date");
    if (!date || !date->is_string() || !parseIsoTime(date->get<std::string>()))
        return "\"release_date\" is missing or not an ISO-8601 time";
    const Json* sha256 = field("sha256");
    if (!sha256 || !sha256->is_string() || !isHex(sha256->get<std::string>(), 64))
        return "\"sha256\" is missing or not a SHA-256";
    const Json* signature = field("signature");
    if (!signature || !isText(*signature, 256))
        return "\"signature\" is missing or not a text";
    for (const char* key : {"release_notes", "release_notes_html", "min_os_version"})
        if (const Json* value = field(key); value && !value->is_null() && !value->is_string())
            return std::string("\"") + key + "\" is not a text";
    if (const Json* mandatory = field("mandatory");
        mandatory && !mandatory->is_null() && !mandatory->is_boolean())
        return "\"mandatory\" is not a boolean";
    if (const Json* size = field("file_size"); size && !size->is_null()) {
        if (!size->is_number())
            return "\"file_size\" is not a number";
        const double value = size->get<double>();
        if (!std::isfinite(value) || value < 0 || value > 9.0e18)
            return "\"file_size\" is not a size";
    }
    return {};
}

std::filesystem::path releasesDir(const ServiceContext& context)
{
    return context.config.dataDir / "releases";
}

std::optional<Json> readDescription(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) ||
        std::filesystem::file_size(file, error) > kMaxDescriptionBytes)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A description the app would refuse is not offered: one bad release
    // file must not turn every client's check into an error.
    std::optional<Json> description;
    std::string fault;
    try {
        description = parseJsonObject(text.str());
        fault = descriptionFault(*description);
    } catch (const ApiError& e) {
        fault = e.what();
    }
    if (!fault.empty()) {
        std::cerr << "update feed: " << file.filename().string() << " is not offered: " << fault << std::endl;
        return std::nullopt;
    }
    return description;
}

void latest(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const std::string platform = request.get_param_value("platform");
    const std::string channel = request.has_param("channel") ? request.get_param_value("channel") : "stable";
    if (!isChannelName(channel))
        throw ApiError(400, "Invalid 'channel'");
    if (platform != "linux") {
        response.status = 204;
        return;
    }
    const auto description = readDescription(releasesDir(context) / (channel + ".json"));
    if (!description) {
        response.status = 204;
        return;
    }
    const std::string version = description->at("version").get<std::string>();
    const std::string file = description->at("file").get<std::string>();
    if (versionParts(version) <= versionParts(request.get_param_value("current"))) {
        sendJson(response, 200, Json{{"update_available", false}});
        return;
    }
    // The address the client reached us at; a front proxy passes its own host on.
    const std::string host = request.get_header_value("Host");
    if (host.empty() || host.find_first_of("/\\@ \t\r\n") != std::string::npos)
        throw ApiError(400, "Missing or invalid Host");
    Json answer = Json::object();
    answer["update_available"] = true;
    answer["version"] = version;
    answer["download_url"] = "https://" + host + "/api/updates/files/" + file;
    for (const char* key : {"release_date", "release_notes", "release_notes_html", "mandatory", "file_size",
                            "sha256", "signature", "min_os_version"}) {
        const auto it = description->find(key);
        if (it != description->end())
            answer[key] = *it;
    }
    sendJson(response, 200, answer);
}

void artefact(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const std::string name = request.matches[1];
    if (!isArtefactName(name) || name.ends_with(".json"))
        throw ApiError(404, "Not found");
    const std::filesystem::path path = releasesDir(context) / name;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw ApiError(404, "Not found");
    auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
    const auto size = std::filesystem::file_size(path, error);
    if (!*in || error)
        throw ApiError(404, "Not found");
    // Streamed in blocks: an artefact is far larger than any other answer.
    response.set_content_provider(
        static_cast<std::size_t>(size), "application/x-xz",
        [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::array<char, 64 * 1024> block;
            in->seekg(static_cast<std::streamoff>(offset));
            in->read(block.data(), static_cast<std::streamsize>(std::min(length, block.size())));
            const std::streamsize got = in->gcount();
            return got > 0 && sink.write(block.data(), static_cast<std::size_t>(got));
        });
}

} // namespace

void registerUpdateRoutes(httplib::Server& server, ServiceContext& context)
{
    server.Get("/api/updates/latest",
               context.handler([&context](const httplib::Request& request, httplib::Response& response) {
                   latest(context, request, response);
               }));
    server.Get(R"(/api/updates/files/([^/]+))",
               context.handler([&context](const httplib::Request& request, httplib::Response& response) {
                   artefact(context, request, response);
               }));
}

} // namespace quorvanth::account
