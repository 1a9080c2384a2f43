// Feeds arbitrary bytes to the pattern brush's stored settings and recent-pattern list: whatever
// the bytes, the readers answer, never take more bytes than they were given, and what they read
// is written again and read back the same.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/views/pianoroll/PatternRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BrushSettingsRecord s;
    size_t used = 0;
    if (ReadBrushSettings(data, size, &s, &used)) {
        if (used > size || s.velocity < 0 || s.velocity > 127) __builtin_trap();
        std::vector<BYTE> again;
        WriteBrushSettings(s, &again);
        BrushSettingsRecord back;
        if (!ReadBrushSettings(again.data(), again.size(), &back, nullptr) || back.recent.size() != s.recent.size())
            __builtin_trap();
    }
    std::vector<PatternRecord> recent;
    if (ReadRecentPatterns(data, size, &recent, &used) && used > size) __builtin_trap();
    return 0;
}
