// A project of the program's engine objects whose audio clips are made the way an import makes
// them: an audio event pointed at a WAV file through the project's audio-event services (with
// the project's own audio document, as the model names it), on a new
// clip of an audio track; and the clip edits a user makes (gain, mute) through the model's setters,
// which tell the project's audio bridge themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/ProjectAudioEvents.h"
#include "app/ProjectEngineObjects.h"
#include "audio/clips/AudClip.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/OfflineRender.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDev.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Engine.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/GraphSource.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/AudEventServices.h"
#include "platform/win/Thread.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ModelSession.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/MmPacer.h"
#include "tests/support/RunTool.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/TestDeviceSet.h"



namespace clipstest {

// The first audio event of the clip.
inline CAudClip* AudioOf(CStream* clip) {
    for (LONG i = 0; clip && i < clip->GetEventCount(); ++i)
        if (auto* audio = dynamic_cast<CAudClip*>(clip->GetEventAt(i)->GetAudEvent())) return audio;
    return nullptr;
}

inline void SetClipGain(CStream* clip, float gain) { EXPECT_TRUE(clip->SetClipGain(gain)); }

// The clip object of the stream, with a reference the caller releases; null without one.
inline IClip* ClipObjectOf(CStream* clip) {
    IClip* object = nullptr;
    return SUCCEEDED(clip->GetClip(&object)) ? object : nullptr;
}

inline void SetClipMuted(CStream* clip, BOOL muted) {
    if (IClip* object = ClipObjectOf(clip)) {
        object->SetFlags(1, muted ? 1 : 0);
        object->Release();
    }
}

// The engine's device on the virtual clock while this lives, stepped by StepDeviceTo: on the
// real clock a busy machine may hold the disk thread back past its lead, and the blocks it
// missed play as silence (by design), or let the device run on past where a test acts.
struct VirtualDeviceClock {
    VirtualDeviceClock() {
        TalvoClockSet(GetTickCount64());
        TalvoClockUseVirtual(true);
    }
    ~VirtualDeviceClock() { TalvoClockUseVirtual(false); }
    VirtualDeviceClock(const VirtualDeviceClock&) = delete;
    VirtualDeviceClock& operator=(const VirtualDeviceClock&) = delete;
};

// Steps the running device a buffer at a time until it has played frames (50 s of device time
// at most), each step once the read-ahead has served the pass the streams asked for (a wait
// that gives up after 2 s: the callers' underrun and level checks judge what played) and the
// audio thread is two buffers ahead of the device again (a wait on its deliveries that gives up
// after 10 s). The virtual clock runs far faster than a device: stepped on while a loaded
// machine holds the audio thread back, the device waits for its next buffer but the input ring
// fills up and runs dry, and streaming ends, as it must.
inline void StepDeviceTo(CTrackGraphSource& source, LONGLONG frames) {
    CWaveDevSet& set = TheWaveDevSet();
    const ULONGLONG stepMs = std::max<ULONGLONG>(1, ULONGLONG(set.m_bufferFrames) * 1000 / ULONGLONG(std::max<LONG>(set.m_sampleRate, 1)));
    // Two buffers ahead, or one with a queue of two.
    const LONGLONG ahead = devsettest::QueueLead(set, 2);
    CDiskReader& reader = source.Reader();
    for (int i = 0; i < 5000 && set.GetPosition() < frames; ++i) {
        for (int k = 0; k < 10000 && reader.HasPendingPass(); ++k) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_TRUE(TalvoMmAdvance(stepMs)) << "a device thread did not finish its step";
        ASSERT_TRUE(devsettest::WaitForDeliveriesAhead(set, ahead))
            << "the audio thread stopped rendering at " << set.m_deliveredPosition.load();
    }
}

// Plays the engine's device until it has played frames, every buffer of the streams delivered
// and read ahead in time.
inline void PlayOnDevice(const CAppAudioEngine& audio, CTrackGraphSource& source, LONG frames) {
    IWaveDev* dev = audio.WaveDev();
    ASSERT_NE(dev, nullptr);
    VirtualDeviceClock clock;
    ASSERT_EQ(dev->Start(0, TRUE), S_OK);
    ASSERT_EQ(dev->RunDevices(), S_OK);
    ASSERT_NO_FATAL_FAILURE(StepDeviceTo(source, frames + TheWaveDevSet().m_bufferFrames));
    EXPECT_GE(TheWaveDevSet().GetPosition(), frames);
    EXPECT_EQ(dev->Stop(TRUE), S_OK);
    EXPECT_EQ(source.GetDroppedBuffers(), 0);
    EXPECT_EQ(source.Reader().GetUnderrunCount(), 0);
}

// Renders the engine's current document offline from position 0 for frames (fast) and writes
// the main mix to path as 16-bit stereo; synths: the soft-synth pump (null: one with nothing to
// pump).
inline void BounceOffline(const CAppAudioEngine& audio, LONG frames, const std::string& path,
                          ISoftSynthPump* synths = nullptr) {
    struct NoSynths final : ISoftSynthPump {
        HRESULT Reset() override { return S_OK; }
        HRESULT Pump(LONG) override { return S_OK; }
        BOOL IsDone(LONG, LONG) override { return TRUE; }
        HRESULT Locate() override { return S_OK; }
    } none;
    ISoftSynthPump& pump = synths ? *synths : none;
    struct ToPcm final : IOfflineCapture {
        HRESULT Capture(const BYTE* data, LONG n, LONG channels, LONG sampleBytes) override {
            for (LONG f = 0; f < n; ++f)
                for (LONG c = 0; c < 2; ++c) {
                    const LONG i = f * channels + std::min<LONG>(c, channels - 1);
                    double v = 0;
                    if (data) v = sampleBytes == 8 ? reinterpret_cast<const double*>(data)[i] : reinterpret_cast<const float*>(data)[i];
                    const int16_t s = int16_t(std::clamp(std::lround(v * 32768.0), -32768L, 32767L));
                    const size_t at = pcm.size();
                    pcm.resize(at + 2);
                    std::memcpy(&pcm[at], &s, 2);
                }
            return S_OK;
        }
        std::vector<uint8_t> pcm;
    } capture;
    CRenderEngine* render = CRenderEngineRef(audio.RenderGate()).get();
    ASSERT_NE(render, nullptr);
    ASSERT_EQ(render->SetPosition(0), S_OK);
    OfflineRenderRequest request;
    request.frames = frames;
    request.pump = &pump;
    request.fast = TRUE;
    request.capture = &capture;
    ASSERT_EQ(render->RenderOffline(&request), S_OK);
    probewav::Wav wav;
    wav.channels = 2;
    wav.rate = 44100;
    wav.data = std::move(capture.pcm);
    ASSERT_TRUE(probewav::Write(path, wav));
}

// The largest sample of the difference between sox's mix and the capture's first frames, which
// must be that many.
inline double ResidueAgainst(const std::string& ref, const std::string& out, const std::string& head, LONG frames) {
    if (!talvotest::CheckPasses("sox " + out + " " + head + " trim 0 " + std::to_string(frames) + "s")) return 1.0;
    EXPECT_EQ(talvotest::ToolOutput("soxi -s " + head + " 2>&1"), std::to_string(frames) + "\n");
    const std::string stats = talvotest::ToolOutput("sox -m -v 1 " + ref + " -v -1 " + head + " -n stats 2>&1");
    const size_t at = stats.find("Max level");
    EXPECT_NE(at, std::string::npos) << stats;
    return at == std::string::npos ? 1.0 : std::atof(stats.c_str() + at + 9);
}

}  // namespace clipstest
