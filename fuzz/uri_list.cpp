// The file list another program hands over in a drag (text/uri-list).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/user/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::u16string& path : UriListFilePaths(text, "studio"))
        if (path.empty() || path[0] != u'/') __builtin_trap();
    return 0;
}
