#include "platform/lv2/Lv2State.h"

#include <algorithm>
#include <cstring>

namespace talvo::lv2 {

namespace {

constexpr uint32_t kVersion = 2;
// More controls than any plug-in has: a count past it is damage, not a state.
constexpr uint32_t kMostControls = 1u << 16;

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>* out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    out->push_back(uint8_t(n));
    out->push_back(uint8_t(n >> 8));
    out->insert(out->end(), text.begin(), text.begin() + long(n));
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// A length-prefixed text at *at, within size.
bool GetText(const uint8_t* bytes, size_t size, size_t* at, std::string* text) {
    if (size - *at < 2) return false;
    const size_t n = size_t(bytes[*at]) | (size_t(bytes[*at + 1]) << 8);
    *at += 2;
    if (size - *at < n) return false;
    text->assign(reinterpret_cast<const char*>(bytes + *at), n);
    *at += n;
    return true;
}

}  // namespace

std::vector<uint8_t> WriteState(const SavedState& state) {
    std::vector<uint8_t> out = {'L', 'V', '2', 'S'};
    Put32(&out, kVersion);
    Put32(&out, uint32_t(state.controls.size()));
    for (const auto& [symbol, value] : state.controls) {
        PutText(&out, symbol);
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        Put32(&out, bits);
    }
    Put32(&out, uint32_t(state.properties.size()));
    for (const SavedProperty& p : state.properties) {
        PutText(&out, p.key);
        PutText(&out, p.type);
        Put32(&out, p.flags);
        Put32(&out, uint32_t(p.value.size()));
        out.insert(out.end(), p.value.begin(), p.value.end());
    }
    return out;
}

bool ReadState(const uint8_t* bytes, size_t size, SavedState* out) {
    if (!out || (!bytes && size) || size < 12 || std::memcmp(bytes, "LV2S", 4) != 0) return false;
    const uint32_t version = Get32(bytes + 4);
    if (version != 1 && version != kVersion) return false;
    const uint32_t count = Get32(bytes + 8);
    if (count > kMostControls) return false;
    SavedState read;
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        std::string symbol;
        if (!GetText(bytes, size, &at, &symbol) || size - at < 4) return false;
        const uint32_t bits = Get32(bytes + at);
        at += 4;
        float value = 0;
        std::memcpy(&value, &bits, 4);
        read.controls.emplace_back(std::move(symbol), value);
    }
    if (version >= 2) {
        if (size - at < 4) return false;
        const uint32_t properties = Get32(bytes + at);
        at += 4;
        if (properties > kMostControls) return false;
        for (uint32_t i = 0; i < properties; ++i) {
            SavedProperty p;
            if (!GetText(bytes, size, &at, &p.key) || !GetText(bytes, size, &at, &p.type) || size - at < 8) return false;
            p.flags = Get32(bytes + at);
            const uint32_t n = Get32(bytes + at + 4);
            at += 8;
            if (size - at < n) return false;
            p.value.assign(bytes + at, bytes + at + n);
            at += n;
            read.properties.push_back(std::move(p));
        }
    }
    if (at != size) return false;
    *out = std::move(read);
    return true;
}

}  // namespace talvo::lv2
