/*
 * Stores strings in a panel file and reads them back, converting between UTF-16 and the system's
 * ANSI code page. Both directions put the text bytes through the same exchange of halves, while
 * the count in front of them stays plain. Because the code page is the system's own, characters
 * outside it do not survive a round trip.
 */
#include "panels/PanelStrings.h"

#include <vector>

#include "platform/mfc/File.h"
#include "platform/win/Text.h"

namespace {

// Its own inverse: 0x41 becomes 0x14 and a second pass gives 0x41 back, so writer and reader share
// it.
BYTE Swap(BYTE b) { return static_cast<BYTE>(((b & 0x0F) << 4) | ((b & 0xF0) >> 4)); }

}  // namespace

BOOL WritePanelString(CFile* file, const WCHAR* text) {
    std::vector<char> bytes;
    if (text && *text) {
        int length = 0;
        while (text[length]) ++length;
        bytes.resize(static_cast<size_t>(length) * 2 + 1);
        const int n = WideCharToMultiByte(CP_ACP, 0, text, length, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    BYTE count[4];
    const DWORD n = static_cast<DWORD>(bytes.size());
    // Low byte first whatever the machine's own order: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) count[i] = static_cast<BYTE>(n >> (8 * i));
    if (!file->Write(count, 4)) return FALSE;
    for (char& c : bytes) c = static_cast<char>(Swap(static_cast<BYTE>(c)));
    return n == 0 || file->Write(bytes.data(), n);
}

BOOL ReadPanelString(CFile* file, std::u16string* text, ULONGLONG limit) {
    text->clear();
    BYTE count[4];
    if (file->Read(count, 4) != 4) return FALSE;
    const DWORD n = count[0] | count[1] << 8 | count[2] << 16 | static_cast<DWORD>(count[3]) << 24;
    if (n == 0) return TRUE;
    const ULONGLONG position = file->GetPosition();
    const ULONGLONG end = limit ? limit : file->GetLength();
    // The count is outside input: never more than what is there.
    if (position > end || n > end - position) return FALSE;
    std::vector<char> bytes(n);
    if (file->Read(bytes.data(), n) != n) return FALSE;
    for (char& c : bytes) c = static_cast<char>(Swap(static_cast<BYTE>(c)));
    std::vector<WCHAR> wide(static_cast<size_t>(n) + 1);
    const int got = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(n), wide.data(), static_cast<int>(n) + 1);
    // A conversion that fails leaves text empty and still returns TRUE, as the bytes themselves
    // were read in full.
    if (got > 0) text->assign(wide.data(), static_cast<size_t>(got));
    // Text up to an embedded NUL, as a C string would hold it.
    const size_t nul = text->find(u'\0');
    if (nul != std::u16string::npos) text->resize(nul);
    return TRUE;
}
