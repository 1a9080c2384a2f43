// Feeds arbitrary bytes, as the file of a library read as a data file, to the ELF section reader
// and the resource-section parser, and once more as a resource section on its own. Any outcome
// but a crash, a sanitizer report or a hang is fine.
#include <cstring>
#include <vector>

#include "platform/win/ModuleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    using namespace talvo::win;
    FileBytes read = [&](ULONGLONG offset, void* out, size_t n) {
        if (offset > size || n > size - offset) return false;
        std::memcpy(out, data + offset, n);
        return true;
    };
    std::vector<BYTE> section;
    bool found = false;
    DWORD error = 0;
    std::vector<ModuleResourceRecord> resources;
    std::vector<ModuleStringRecord> strings;
    if (ReadElfSection(read, size, kResourceSectionName, &section, &found, &error) && found)
        ParseResourceSection(section.data(), section.size(), &resources, &strings);
    ParseResourceSection(data, size, &resources, &strings);
    for (const auto& r : resources)
        if (r.offset + r.size > size) __builtin_trap();  // a record must stay inside what it came from
    return 0;
}
