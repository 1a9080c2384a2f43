// Edits asking the read-ahead to resynchronise, from another thread while the project streams on
// its own render thread and the disk thread reads ahead: the resynchronising pass runs on the
// editing thread beside both (under ThreadSanitizer too), every buffer renders or is skipped for
// the edit, and where nothing was missed each rendered buffer is the clip sample for sample at the
// position it was rendered at (a skipped buffer moves the stream on by its length).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "audio/engine/RenderEngine.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/GraphSource.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackGraphRig.h"
#include "tests/support/TrackSox.h"

namespace {

using namespace std::chrono_literals;

TEST(ResyncThread, ResyncingEditsFromAnotherThreadMeetTheDiskAndRenderThreads) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    constexpr LONG kBuffer = 441, kTotal = 88200;
    tracktest::Sox("-n -r 44100 -c 2 -b 32 -e float " + dir.file("a.wav") + " synth 2 sine 440 sine 554 gain -3");
    tracktest::ClipFiles files(dir.file("cache"));
    aud::CAudTrack track;
    track.PlaceClip(0, files.Clip(dir.file("a.wav"), 0, kTotal), nullptr, nullptr, FALSE);
    projecttest::Transport transport;
    tracktest::Project p(nullptr, nullptr, false, nullptr, nullptr, nullptr, &transport);
    ASSERT_NE(nullptr, p.document);
    p.AddTrack(&track);
    p.rig.outputs.ports[0].data.reserve(size_t(kTotal) * 2 + 4096);
    p.Start();
    transport.document = p.document.get();
    transport.state = CRenderEngine::kRunning;
    transport.devicesRunning = TRUE;
    CTrackGraphSource* source = p.Source();
    CDiskReader& reader = source->Reader();

    std::atomic<bool> finished{false};
    std::atomic<int> failures{0};
    std::atomic<LONG> rendered{0};
    std::vector<LONG> starts;  // where each rendered buffer began
    starts.reserve(size_t(kTotal / kBuffer) + 1);
    std::thread render([&] {
        while (source->GetCurrentPosition() < kTotal - kBuffer) {
            const LONG start = source->GetCurrentPosition();
            const HRESULT hr = p.Cycle(kBuffer);
            if (FAILED(hr)) failures.fetch_add(1);
            if (hr == S_OK) {
                rendered.fetch_add(1);
                starts.push_back(start);
            }
            std::this_thread::sleep_for(2ms);  // the device's wait for its next buffer
        }
        finished.store(true);
    });
    // Edits of the track that change nothing heard, each asking for the resynchronising pass,
    // which reads at the position beside the disk thread's passes and the render thread's reads.
    int edits = 0;
    const LONG passesBefore = reader.GetPassCount();
    while (!finished.load() && edits < 40) {
        {
            TopologyEditGuard guard(&p.Graph()->Manager(), kEditResync);
            CAudioSource::EditGuard edit(source->Source());
            track.SetGain(1.0f);
        }
        ++edits;
        std::this_thread::sleep_for(7ms);
    }
    render.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_GT(edits, 5);
    EXPECT_GT(reader.GetPassCount() - passesBefore, 0);
    EXPECT_FALSE(source->IsReadAheadRelocating());
    const std::vector<float>& data = p.rig.outputs.ports[0].data;
    EXPECT_EQ(data.size(), size_t(rendered.load()) * kBuffer * 2);
    if (reader.GetUnderrunCount() == 0 && reader.GetLostBlockCount() == 0) {
        tracktest::Sox(dir.file("a.wav") + " -t f32 " + dir.file("a.raw"));
        std::ifstream in(dir.file("a.raw"), std::ios::binary);
        std::vector<float> clip(size_t(kTotal) * 2);
        in.read(reinterpret_cast<char*>(clip.data()), std::streamsize(clip.size() * sizeof(float)));
        ASSERT_EQ(in.gcount(), std::streamsize(clip.size() * sizeof(float)));
        double worst = 0;
        for (size_t b = 0; b < starts.size(); ++b)
            for (size_t i = 0; i < size_t(kBuffer) * 2; ++i)
                worst = std::max(worst, double(std::fabs(data[b * kBuffer * 2 + i] - clip[size_t(starts[b]) * 2 + i])));
        EXPECT_LT(worst, 1e-5) << "a rendered buffer is not the clip at its position";
    } else {
        // The disk thread fell behind the render thread (a loaded machine): those blocks play silent.
        std::printf("%ld buffers missed blocks, %ld lost: the sample comparison is left out\n",
                    long(reader.GetUnderrunCount()), long(reader.GetLostBlockCount()));
    }
    EXPECT_EQ(S_OK, p.Graph()->Stop());
    CAudioSource::EditGuard guard(source->Source());
    track.RemoveAllClips();
}

}  // namespace
