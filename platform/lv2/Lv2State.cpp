/*
 * Turns an effect's controls and properties into one block of bytes and back. WriteState appends
 * the fields in a fixed order with PutText and the little-endian helpers; ReadState walks the same
 * order with a single offset that GetText and its own reads move on. The two must change together,
 * since no field carries a tag that would let a reader skip it.
 */
#include "platform/lv2/Lv2State.h"

#include <algorithm>
#include <cstring>

#include "platform/win/LittleEndian.h"

namespace talvo::lv2 {

namespace {

constexpr uint32_t kVersion = 2;
// More controls than any plug-in has: a count past it is damage, not a state.
constexpr uint32_t kMostControls = 1u << 16;

// Cuts a text past 65535 bytes, so that the 16-bit prefix matches the bytes that follow it.
void PutText(std::vector<uint8_t>* out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    littleendian::AppendU16(*out, uint16_t(n));
    out->insert(out->end(), text.begin(), text.begin() + long(n));
}

// A length-prefixed text at *at, within size.
bool GetText(const uint8_t* bytes, size_t size, size_t* at, std::string* text) {
    // Each move of *at follows a check like this one, so *at never passes size and the unsigned
    // difference cannot wrap.
    if (size - *at < 2) return false;
    const size_t n = littleendian::GetU16(bytes + *at);
    *at += 2;
    if (size - *at < n) return false;
    text->assign(reinterpret_cast<const char*>(bytes + *at), n);
    *at += n;
    return true;
}

}  // namespace

std::vector<uint8_t> WriteState(const SavedState& state) {
    std::vector<uint8_t> out = {'L', 'V', '2', 'S'};
    littleendian::AppendU32(out, kVersion);
    littleendian::AppendU32(out, uint32_t(state.controls.size()));
    // A control "gain" at 1.0 becomes ten bytes: 04 00, the four letters, then 00 00 80 3F.
    for (const auto& [symbol, value] : state.controls) {
        PutText(&out, symbol);
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        littleendian::AppendU32(out, bits);
    }
    littleendian::AppendU32(out, uint32_t(state.properties.size()));
    for (const SavedProperty& p : state.properties) {
        PutText(&out, p.key);
        PutText(&out, p.type);
        littleendian::AppendU32(out, p.flags);
        littleendian::AppendU32(out, uint32_t(p.value.size()));
        out.insert(out.end(), p.value.begin(), p.value.end());
    }
    return out;
}

bool ReadState(const uint8_t* bytes, size_t size, SavedState* out) {
    if (!out || (!bytes && size) || size < 12 || std::memcmp(bytes, "LV2S", 4) != 0) return false;
    const uint32_t version = littleendian::GetU32(bytes + 4);
    if (version != 1 && version != kVersion) return false;
    const uint32_t count = littleendian::GetU32(bytes + 8);
    if (count > kMostControls) return false;
    // Filled apart and moved out only at the end, so a failing return leaves the caller's state as
    // it was.
    SavedState read;
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        std::string symbol;
        if (!GetText(bytes, size, &at, &symbol) || size - at < 4) return false;
        const uint32_t bits = littleendian::GetU32(bytes + at);
        at += 4;
        float value = 0;
        std::memcpy(&value, &bits, 4);
        read.controls.emplace_back(std::move(symbol), value);
    }
    if (version >= 2) {
        if (size - at < 4) return false;
        const uint32_t properties = littleendian::GetU32(bytes + at);
        at += 4;
        if (properties > kMostControls) return false;
        for (uint32_t i = 0; i < properties; ++i) {
            SavedProperty p;
            if (!GetText(bytes, size, &at, &p.key) || !GetText(bytes, size, &at, &p.type) || size - at < 8) return false;
            p.flags = littleendian::GetU32(bytes + at);
            const uint32_t n = littleendian::GetU32(bytes + at + 4);
            at += 8;
            // Checked before the copy, so a damaged size neither reads past the block nor
            // allocates for bytes that are not there.
            if (size - at < n) return false;
            p.value.assign(bytes + at, bytes + at + n);
            at += n;
            read.properties.push_back(std::move(p));
        }
    }
    // Leftover bytes mean the counts and the data disagree; a version 1 block with anything after
    // its controls is refused here.
    if (at != size) return false;
    *out = std::move(read);
    return true;
}

}  // namespace talvo::lv2
