// Feeds arbitrary bytes as the values of the header bar's tool list, one value a line. Any list
// read must be the default one or name thirteen different tools with separators between.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/views/track/panes/HeaderToolList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::u16string> values(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') values.emplace_back();
        else values.back() += char16_t(data[i]);
    }
    std::vector<int> list;
    HeaderTools::Read(list, [&](int n) { return size_t(n) < values.size() ? values[size_t(n)] : std::u16string(); });
    if (list == HeaderTools::Default()) return 0;
    bool seen[HeaderTools::kKinds] = {};
    int counted = 0;
    for (int kind : list) {
        if (kind < 0 || kind >= HeaderTools::kKinds) std::abort();
        if (kind == HeaderTools::kSeparator) continue;
        if (seen[kind]) std::abort();
        seen[kind] = true;
        ++counted;
    }
    if (counted != HeaderTools::kListTools) std::abort();
    return 0;
}
