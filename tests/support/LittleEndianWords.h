// Little-endian words in the byte images of saved blocks, for tests that build or check them.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/mfc/MemFile.h"

namespace talvotest {

inline std::vector<BYTE> MemFileBytes(CMemFile& file) {
    const ULONGLONG n = file.GetLength();
    std::vector<BYTE> bytes(static_cast<size_t>(n));
    file.SeekToBegin();
    if (n) file.Read(bytes.data(), UINT(n));
    return bytes;
}

inline DWORD Word(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

inline void PutWord(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

}  // namespace talvotest
