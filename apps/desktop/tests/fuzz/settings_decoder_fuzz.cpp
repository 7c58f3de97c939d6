// libFuzzer target: stored settings text through the settings decoder. Any
// input must give a model or the decoder's one documented error; anything
// else (another exception, a crash, a sanitizer report) is a finding.
#include "features/settings/models/settings_model.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const nlohmann::ordered_json stored(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const quorvanth::SettingsModel model = quorvanth::SettingsModel::fromStoredValue(stored);
        // What decodes must encode and decode to the same model.
        const nlohmann::ordered_json again(model.toJson().dump());
        if (!(quorvanth::SettingsModel::fromStoredValue(again) == model))
            __builtin_trap();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
