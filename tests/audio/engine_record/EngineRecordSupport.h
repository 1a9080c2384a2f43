// What the tests of the whole engine share: the settings file and the program's strings they
// open the engine with, and an output that marks the audio thread for the counting allocator.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioThread.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDeviceSet.h"

namespace enginerecordtest {

// AUD.INI in the folder with the latency and rate given (its data folder "data" there), the test device
// set's "Aud" settings fresh, counting paused, and the program's strings as the resources (record
// file names come from them) until the end of the scope.
class EngineTestSettings {
public:
    EngineTestSettings(const talvotest::TempDir& dir, int latencyMsec, long sampleRate = 44100)
        : ini(TalvoWidePath(dir.file("AUD.INI"))) {
        std::ofstream(dir.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nDefaultSampleRate=" << sampleRate << "\nBitsPerSample=16\n"
                                              "LatencyMsec=" << latencyMsec << "\n[Aud]\nDataDir=" << dir.file("data") << "\n";
        TheWaveDevSet().AudSettings() = CAudConfig(nullptr);
        talvotest::PauseCounting(true);
        resources = LoadLibraryW(u"ZIZIZU14.dll");
        previous = AfxGetResourceHandle();
        if (resources) AfxSetResourceHandle(resources);
    }
    ~EngineTestSettings() {
        AfxSetResourceHandle(previous);
        if (resources) FreeLibrary(resources);
    }
    EngineTestSettings(const EngineTestSettings&) = delete;
    EngineTestSettings& operator=(const EngineTestSettings&) = delete;

    std::u16string ini;
    HMODULE resources = nullptr;
    HINSTANCE previous = nullptr;
};

// The document records into the folder's "data" as project "Song", with one track armed on the
// record input given (2: the first device's stereo pair); null when the track cannot be made.
inline CAudDocTrack* ArmRecordTrack(CAudDocument& document, const talvotest::TempDir& dir, LONG recordInput) {
    std::filesystem::create_directories(dir.file("data"));
    const std::u16string data = TalvoWidePath(dir.file("data"));
    document.SetDataFolder(data.c_str());
    document.SetProjectName(u"Song");
    CAudDocTrack* track = document.CreateTrack(1, TRUE, 0);
    if (!track) return nullptr;
    track->m_armed = TRUE;
    track->m_recordInput = recordInput;
    return track;
}

// The graph's output as the audio thread pulls it; the first pull marks the audio thread for
// the counting allocator (paused until the test measures).
class MarkingOutput final : public IAudioOutputPull {
public:
    explicit MarkingOutput(IAudioOutputPull& inner) : m_inner(inner) {}
    BOOL HasEnded() override { return m_inner.HasEnded(); }
    HRESULT Deliver() override {
        thread_local bool marked = false;
        if (!marked) {
            talvotest::CountAllocationsOnThisThread(true);
            marked = true;
        }
        m_pulls.fetch_add(1, std::memory_order_relaxed);
        return m_inner.Deliver();
    }
    BOOL HasStreamsToFeed() override { return m_inner.HasStreamsToFeed(); }
    LONG Pulls() const { return m_pulls.load(); }

private:
    IAudioOutputPull& m_inner;
    std::atomic<LONG> m_pulls{0};
};

}  // namespace enginerecordtest
