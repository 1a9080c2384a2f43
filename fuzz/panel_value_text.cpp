// Feeds arbitrary texts to the typed value readers of panel fields, as a user types them: each
// text is read as every kind with limits from the input, and as a note. A value read is formatted
// again and stepped. Any outcome but a crash, a sanitizer report or a write outside the
// destination is fine.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/TimeServer.h"
#include "panels/NoteNames.h"
#include "panels/ValueText.h"

namespace {

int32_t Int(const unsigned char* data, size_t size, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | (at + i < size ? data[at + i] : 0);
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static CTimeServer* time = CreateTimeServer();
    if (size < 10) return 0;
    const int32_t minimum = Int(data, size, 0), maximum = Int(data, size, 4);
    SetPanelBaseOctave(static_cast<signed char>(data[8]));
    const int room = data[9] % 70;
    std::u16string text;
    for (size_t i = 10; i + 1 < size && text.size() < 200; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (c) text += c;
    }
    static const int kKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 20, 21, 22, 23};
    for (int kind : kKinds) {
        // A guard band on each side of the destination shows a write outside it.
        std::vector<unsigned char> buffer(256 * 2 + 64, 0xA5);
        void* value = buffer.data() + 32;
        const int limit = kind == 0 || kind == 19 || kind == 20 ? room : maximum;
        if (ParseValue(text.c_str(), kind, value, minimum, limit, time)) {
            WCHAR shown[600];
            FormatValue(value, kind, shown, 600, minimum, time);
            for (WCHAR key : {u'+', u'-', u'[', u']', u'(', u')', u'{', u'}'}) StepValue(key, kind, minimum, maximum, value, time);
            FormatValue(value, kind, shown, data[9] % 12, minimum, time);
        }
        const size_t used = kind == 0 || kind == 19 ? static_cast<size_t>(room) * 2 : kind == 20 ? static_cast<size_t>(room) : 4;
        for (size_t i = 0; i < 32; ++i)
            if (buffer[i] != 0xA5 || buffer[32 + used + i] != 0xA5) __builtin_trap();
        for (const char16_t* c = text.c_str(); *c; ++c) IsValidValueChar(*c, kind);
    }
    int spelling = 0;
    const int note = ParseNoteText(text.c_str(), data[9] & 1, static_cast<signed char>(data[8]) % 9, &spelling);
    WCHAR name[8];
    if (note >= 0 && !NoteToText(note, 0, name, spelling)) __builtin_trap();
    return 0;
}
