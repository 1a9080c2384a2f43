// Feeds arbitrary bytes, as the data of a project's legacy "Console View Groups" bag, to its
// parser. Any outcome but a crash, a sanitizer report or a hang is fine; a parse that succeeds
// must account for no more members than the bytes can hold.
#include <vector>

#include "app/documents/FileProblems.h"
#include "platform/win/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    std::vector<LegacyGang> gangs;
    if (ParseConsoleViewGroups(data, static_cast<DWORD>(size), &gangs) == S_OK) {
        size_t members = 0;
        for (const LegacyGang& g : gangs) members += g.members.size();
        if (8 + 28 * gangs.size() + 20 * members > size) __builtin_trap();
    }
    return 0;
}
