// The saved form of an LV2 effect's controls: "LV2S", a 32-bit version (1) and count, then per
// control its symbol (16-bit length, UTF-8 bytes) and its value (32-bit float); little-endian.
// Symbols rather than port numbers, so a newer build of the plug-in still finds its controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talvo::lv2 {

using SavedControls = std::vector<std::pair<std::string, float>>;

std::vector<uint8_t> WriteState(const SavedControls& controls);
// False, and out untouched, for bytes that are not a whole state of this form.
bool ReadState(const uint8_t* bytes, size_t size, SavedControls* out);

}  // namespace talvo::lv2
