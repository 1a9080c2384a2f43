#include "platform/lv2/Lv2State.h"

#include <algorithm>
#include <cstring>

namespace talvo::lv2 {

namespace {

constexpr uint32_t kVersion = 1;
// More controls than any plug-in has: a count past it is damage, not a state.
constexpr uint32_t kMostControls = 1u << 16;

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

}  // namespace

std::vector<uint8_t> WriteState(const SavedControls& controls) {
    std::vector<uint8_t> out = {'L', 'V', '2', 'S'};
    Put32(&out, kVersion);
    Put32(&out, uint32_t(controls.size()));
    for (const auto& [symbol, value] : controls) {
        const size_t n = std::min<size_t>(symbol.size(), 0xFFFF);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
        out.insert(out.end(), symbol.begin(), symbol.begin() + long(n));
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        Put32(&out, bits);
    }
    return out;
}

bool ReadState(const uint8_t* bytes, size_t size, SavedControls* out) {
    if (!out || (!bytes && size) || size < 12 || std::memcmp(bytes, "LV2S", 4) != 0) return false;
    if (Get32(bytes + 4) != kVersion) return false;
    const uint32_t count = Get32(bytes + 8);
    if (count > kMostControls) return false;
    SavedControls read;
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 2) return false;
        const size_t n = size_t(bytes[at]) | (size_t(bytes[at + 1]) << 8);
        at += 2;
        if (size - at < n + 4) return false;
        std::string symbol(reinterpret_cast<const char*>(bytes + at), n);
        at += n;
        const uint32_t bits = Get32(bytes + at);
        at += 4;
        float value = 0;
        std::memcpy(&value, &bits, 4);
        read.emplace_back(std::move(symbol), value);
    }
    if (at != size) return false;
    *out = std::move(read);
    return true;
}

}  // namespace talvo::lv2
