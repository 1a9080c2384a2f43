// Feeds arbitrary bytes to the two readers of a saved surround configuration outside a project:
// a preset's bytes and the user's default in the settings store ("SurroundConfig", "Default").
// Bytes that do not read must leave the live configuration as it was (the default: none given);
// bytes that read must save to bytes that read and save the same again. Anything else traps.
#include <vector>

#include "app/AppRegKey.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/Config.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "fuzz/FuzzStreams.h"
#include "fuzz/FuzzTemp.h"
#include "platform/win/Registry.h"

namespace {

std::vector<unsigned char> Saved(CSurroundConfig& config) {
    ComPtr<IStream> stream = FuzzEmptyStream();
    if (!stream || FAILED(config.Save(stream.Get(), FALSE))) return {};
    return FuzzStreamBytes(stream.Get());
}

// Whatever read must read back to itself.
void CheckRoundTrip(CSurroundConfig& config, IAudConfig* settings) {
    const std::vector<unsigned char> first = Saved(config);
    CSurroundConfig again(settings);
    if (LoadSurroundConfigBytes(first.data(), DWORD(first.size()), settings, &again) != S_OK) __builtin_trap();
    if (Saved(again) != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static CConfig settings{nullptr};
    static bool once = [] {
        fuzztemp::OwnSettingsFolder();
        settings.SetActiveRows(std::vector<ActiveDeviceRow>(4, ActiveDeviceRow{0, 1}), {});
        return true;
    }();
    (void)once;

    // A preset: the page's live copy (5.1) takes it whole or not at all.
    CSurroundConfig live(&settings);
    live.SelectPreset(17);
    live.SetCentreLevel(0.5);
    const std::vector<unsigned char> before = Saved(live);
    if (LoadSurroundConfigBytes(data, DWORD(size), &settings, &live) == S_OK) CheckRoundTrip(live, &settings);
    else if (Saved(live) != before) __builtin_trap();

    // The stored default.
    {
        talvo::RegistryWriteBatch batch;
        CAppRegKey(u"SurroundConfig", TRUE).WriteBinary(u"Default", data, DWORD(size));
    }
    CSurroundConfig fallback(&settings);
    fallback.SelectPreset(28);
    const std::vector<unsigned char> kept = Saved(fallback);
    if (ReadDefaultSurroundConfig(&settings, &fallback) == S_OK) CheckRoundTrip(fallback, &settings);
    else if (Saved(fallback) != kept) __builtin_trap();
    return 0;
}
