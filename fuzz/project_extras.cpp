// Feeds arbitrary bytes, as the data of a project's "ProjectExtras" bag, to its reader. None may
// crash; data it takes is written back byte for byte, so a save keeps what the file held.
#include <cstring>
#include <vector>

#include "model/ProjectExtras.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    CString notes;
    BOOL show = FALSE, mark = FALSE;
    if (!projectextras::Decode(data, static_cast<DWORD>(size), &notes, &show, &mark)) return 0;
    const std::vector<BYTE> again = projectextras::Encode(notes, show, mark);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) __builtin_trap();
    return 0;
}
