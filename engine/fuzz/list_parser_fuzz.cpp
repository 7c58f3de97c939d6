// libFuzzer target: FTP listings (MLSD, Unix and DOS lines). The first byte
// picks the format; the rest is the listing. Besides not crashing, every
// entry must have a name and a date, when it has one, inside the years the
// parsers accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ftp/list_parser.hpp"

namespace {
// 2024-06-15 12:00:00 UTC, so runs are reproducible.
constexpr int64_t kNow = 1718452800;
constexpr int64_t kFirst = -2208988800; // 1900-01-01
constexpr int64_t kLast = 253402300800; // 10000-01-01
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto format =
        (data[0] & 1) != 0 ? pelarim::ftp::ListingFormat::Mlsd : pelarim::ftp::ListingFormat::List;
    const std::string_view listing(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const auto& entry : pelarim::ftp::parseListing(listing, format, kNow)) {
        if (entry.name.empty())
            std::abort();
        if (entry.modified && (*entry.modified < kFirst || *entry.modified >= kLast))
            std::abort();
        if (entry.permissions && *entry.permissions > 07777u)
            std::abort();
    }
    return 0;
}
