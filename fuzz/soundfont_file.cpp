// Feeds arbitrary bytes to the SoundFont manager as a bank file: the structure check must not
// read outside the bytes, and a file it passes is loaded (or refused) without a crash. A
// refused file leaves the bank unloaded. Anything else traps.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/mm/SoundFontManager.h"
#include "fuzz/FuzzTemp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const LONG checked = CheckSoundFontBytes(data, size);
    if (checked != 0 && checked != SFERR_DAMAGED && checked != SFERR_NOT_SF2 && checked != SFERR_NO_PRESETS)
        __builtin_trap();
    if (checked != 0) return 0;
    static const SFManagerTable* table = nullptr;
    if (!table) {
        if (TalvoSoundFontManager(TALVO_SFMAN_VERSION, &table) != 0 || table->Open(0) != 0) __builtin_trap();
    }
    std::string name = fuzztemp::Folder() + "/soundfont_XXXXXX";
    char* path = name.data();
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (written) {
        SFBankRef bank{1, 0};
        SFTextBuffer text{static_cast<DWORD>(std::string(path).size() + 1), path, 0};
        const LONG loaded = table->LoadBank(0, &bank, &text);
        SFBankRef query{1, 0};
        const bool there = table->QueryBank(0, &query) == 0;
        if ((loaded == 0) != there) __builtin_trap();
        table->ClearBank(0, &bank);
    }
    unlink(path);
    return 0;
}
