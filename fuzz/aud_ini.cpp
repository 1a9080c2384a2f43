// Feeds arbitrary bytes to the engine's settings as read from AUD.INI. Any outcome but a crash, a
// sanitizer report or a hang is fine; the rate list must hold only rates the engine takes
// (100..500000, sorted, no more than its bound), the main output must be a device or none, and
// what is read must be written back and read again the same.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/engine/Config.h"
#include "fuzz/FuzzTemp.h"
#include "platform/win/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::string path = fuzztemp::NewFile("AUD.INI");
    static const std::u16string widePath = Utf8ToUtf16(path);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CConfig config(nullptr);
    config.SetPath(widePath.c_str());
    config.Serialize(FALSE);
    const std::vector<LONG> rates = config.SampleRates();
    if (rates.size() > size_t(CConfig::kMaxSampleRates)) __builtin_trap();
    for (size_t i = 0; i < rates.size(); ++i) {
        if (rates[i] < 100 || rates[i] > 500000) __builtin_trap();
        if (i > 0 && rates[i] < rates[i - 1]) __builtin_trap();
    }
    LONG output = 0, outputs = 0;
    if (SUCCEEDED(config.GetMainOutput(&output)) && SUCCEEDED(config.GetActiveOutputCount(&outputs)) &&
        (output < -1 || output > std::max<LONG>(outputs - 1, -1)))
        __builtin_trap();

    config.Serialize(TRUE);
    CConfig again(nullptr);
    again.SetPath(widePath.c_str());
    again.Serialize(FALSE);
    if (again.SampleRates() != rates) __builtin_trap();
    return 0;
}
