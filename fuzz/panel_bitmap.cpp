// Feeds arbitrary bytes to the reader of panel pictures, as a panel block or a .bmp file brings
// them. Any outcome but a crash, a sanitizer report or a hang is fine; a picture that loads must
// save, and its saved form must load again into the same shared image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "panels/SharedBitmap.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CSharedBitmap picture;
    if (!picture.Load(&file)) {
        if (!picture.IsEmpty()) __builtin_trap();
        return 0;
    }
    if (file.GetPosition() > file.GetLength()) __builtin_trap();
    for (int y = -1; y <= picture.GetHeight(); y += picture.GetHeight() / 7 + 1)
        for (int x = -1; x <= picture.GetWidth(); x += picture.GetWidth() / 7 + 1) (void)picture.PixelAt(x, y);
    CMemFile saved;
    if (!picture.Save(&saved)) __builtin_trap();
    saved.SeekToBegin();
    CSharedBitmap again;
    if (!again.Load(&saved)) __builtin_trap();
    if (again.GetIdentity() != picture.GetIdentity()) __builtin_trap();
    return 0;
}
