// The saved form of an LV2 effect: "LV2S", a 32-bit version (2) and count, then per control its
// symbol (16-bit length, UTF-8 bytes) and its value (32-bit float); then a 32-bit count of the
// properties the plug-in's own state holds, each its key and type URIs (16-bit length, UTF-8),
// 32-bit flags and a 32-bit size before its bytes; little-endian. Version 1 ends after the
// controls. Symbols and URIs rather than port numbers and URIDs, so a newer build of the plug-in,
// or another run, still finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talvo::lv2 {

using SavedControls = std::vector<std::pair<std::string, float>>;

struct SavedProperty {
    std::string key, type;
    uint32_t flags = 0;
    std::vector<uint8_t> value;
};

struct SavedState {
    SavedControls controls;
    std::vector<SavedProperty> properties;
};

std::vector<uint8_t> WriteState(const SavedState& state);
// False, and out untouched, for bytes that are not a whole state of this form.
bool ReadState(const uint8_t* bytes, size_t size, SavedState* out);

}  // namespace talvo::lv2
