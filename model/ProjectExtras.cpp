/*
 * Packs two flags and the notes into bytes: one flag byte, then 16-bit units without a terminator,
 * so "Hi" takes five bytes and a valid size is odd.
 */
#include "model/ProjectExtras.h"

#include <string>

#include "foundation/persist/LittleEndian.h"

namespace projectextras {

std::vector<BYTE> Encode(const CString& notes, BOOL showAtOpen, BOOL midiIdMark) {
    std::vector<BYTE> data{static_cast<BYTE>((showAtOpen ? kShowNotes : 0) | (midiIdMark ? kMidiIdMark : 0))};
    for (const WCHAR* p = notes.GetString(); *p; ++p) persistio::AppendU16(data, static_cast<WORD>(*p));
    return data;
}

BOOL Decode(const BYTE* data, DWORD size, CString* notes, BOOL* showAtOpen, BOOL* midiIdMark) {
    // Unknown flag bits or half a character reject the data before any output is set.
    if (size < 1 || !data || (data[0] & ~(kShowNotes | kMidiIdMark)) != 0 || (size - 1) % 2 != 0) return FALSE;
    std::u16string text;
    for (DWORD i = 1; i < size; i += 2) {
        const char16_t c = static_cast<char16_t>(persistio::GetU16(data + i));
        // Encode never writes a zero unit, and one here would cut the text short.
        if (c == 0) return FALSE;
        text.push_back(c);
    }
    *notes = text.c_str();
    *showAtOpen = (data[0] & kShowNotes) != 0;
    *midiIdMark = (data[0] & kMidiIdMark) != 0;
    return TRUE;
}

}  // namespace projectextras
