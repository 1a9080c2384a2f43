// The Windows Media profile text reader over arbitrary UTF-16 text: a clear refusal or streams
// whose numbers are 1..63 and unique, never a crash; what it reads writes back and reads again
// to the same streams and name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/wm/ProfileText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    std::vector<ProfileTextStream> streams;
    std::u16string name;
    if (FAILED(ReadProfileText(text.c_str(), text.size(), &streams, &name))) {
        if (!streams.empty()) std::abort();
        return 0;
    }
    bool seen[64] = {};
    for (const ProfileTextStream& s : streams) {
        if (s.number < 1 || s.number > 63 || seen[s.number]) std::abort();
        seen[s.number] = true;
    }
    if (name.size() > 255) std::abort();
    const std::u16string written = WriteProfileText(streams, name);
    std::vector<ProfileTextStream> again;
    std::u16string nameAgain;
    if (FAILED(ReadProfileText(written.c_str(), written.size(), &again, &nameAgain)) || again.size() != streams.size() ||
        nameAgain != name)
        std::abort();
    if (WriteProfileText(again, nameAgain) != written) std::abort();
    return 0;
}
