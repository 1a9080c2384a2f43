// Edits of the tracks while the source streams on four workers and the disk thread reads ahead:
// clips placed and removed, a loop track given new clips, repositioning, all through the edit
// guard (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/ClipFrameReader.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "audio/streams/tracks/Interfaces.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/TrackProbeWorkers.h"

namespace {

// Loop files by name over the one test file.
struct Loops final : ILoopFileLoader {
    // Borrowed from the test, which sets it and the path before the source can ask for a file.
    tracktest::ClipFiles* files = nullptr;
    std::string path;
    CAudClip* LoadLoopFile(LPCWSTR name) override {
        // The two names give different lengths, so a change of name also changes the loop: a.wav
        // has 3000 frames, b.wav 7000.
        const LONG length = name[0] == u'a' ? 3000 : 7000;
        CAudClip* c = files->Clip(path, 0, length);
        // The caller gets a clone, separate from the clip that files made, or null when there was
        // none.
        return c ? c->CloneClip() : nullptr;
    }
};

struct Counting final : IStreamOutput {
    std::atomic<long> buffers{0};
    HRESULT DeliverBuffer(LONG, const void*, LONG, LONG, LONG, BOOL) override {
        buffers.fetch_add(1);
        return S_OK;
    }
};

TEST(StreamingEdits, ClipsComeAndGoWhileFourWorkersStream) {
    talvotest::TempDir dir;
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), std::vector<float>(size_t(60000) * 2, 0.1f)));
    tracktest::ClipFiles files(dir.file("cache"));
    std::vector<CAudClip*> clips;
    // The clips start at frames 0 to 700, so the last one ends at 20700, well inside the
    // 60000-frame file.
    for (int i = 0; i < 8; ++i) clips.push_back(files.Clip(dir.file("f.wav"), i * 100, 20000));
    CClipFrameReader frames;
    CDiskReader reader(frames);
    Counting out;
    tracktest::Workers workers(4);
    CAudioSource::Services s;
    s.reader = &reader;
    s.output = &out;
    s.workers = &workers;
    s.frames = &frames;
    CConstantStreamTempo tempo(12000, 44100);
    s.tempo = &tempo;
    Loops loopFiles;
    loopFiles.files = &files;
    loopFiles.path = dir.file("f.wav");
    s.loopFiles = &loopFiles;
    CAudioSource source(s);
    std::vector<std::unique_ptr<aud::CAudTrack>> tracks;
    LONG loopId = 0;
    {
        CAudioSource::EditGuard guard(source);
        ASSERT_EQ(source.CreateLoopStream(&loopId), S_OK);
        for (int t = 0; t < 6; ++t) {
            tracks.push_back(std::make_unique<aud::CAudTrack>());
            LONG id = 0;
            ASSERT_EQ(source.CreateStream(tracks.back().get(), 2, &id), S_OK);
        }
    }
    ASSERT_TRUE(reader.Configure(8, 4096));
    std::vector<CAudClipList*> lists;
    for (auto& t : tracks) lists.push_back(&t->Clips());
    // The tracks are still empty here; their clips arrive during the rounds below.
    ASSERT_TRUE(reader.SizePool(lists, TRUE, 64));
    ASSERT_EQ(source.SetBufferSize(256), S_OK);
    source.SetLoop(5000, 40000);
    ASSERT_TRUE(reader.StartThread());
    source.SetPlaying(TRUE);

    std::atomic<bool> stop{false};
    // Plays the part of the audio callback. 256 frames last about 5.8 ms at 44100 Hz but the pause
    // is 0.5 ms, so buffers are asked for far faster than real time; this test therefore makes no
    // claim about underruns.
    std::thread audio([&] {
        while (!stop.load()) {
            source.Process(256);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    for (int round = 0; round < 200; ++round) {
        {
            CAudioSource::EditGuard guard(source);
            aud::CAudTrack& t = *tracks[size_t(round % 6)];
            // Each track fills up to four clips over its first visits, then swings between three
            // and four, so removals and placements keep alternating for the rest of the run.
            if (t.Clips().GetCount() > 3) {
                t.RemoveClipAt(round % t.Clips().GetCount(), 1);
            } else {
                // Starts stay below 30000 and clips are 20000 long, so they often overlap, and the
                // same clip object can sit on several tracks at once.
                t.PlaceClip((round * 997) % 30000, clips[size_t(round % 8)], nullptr, nullptr, FALSE);
                if (round % 7 == 0) guard.ClipChanged(clips[size_t(round % 8)]->GetImp());
            }
        }
        if (round % 10 == 0) {
            // The loop track's clip changes: a whole loop, a loop of beats in slices, a one-shot.
            std::vector<std::unique_ptr<CAudClip>> loop;
            // Cloned before the guard is taken, so the guard covers only the handover. The clone
            // belongs to the vector, which is moved into the source.
            loop.emplace_back(clips[size_t(round % 8)]->CloneClip());
            if (round % 20 == 0) {
                loop.back()->SetLoopEnabled(TRUE);
                loop.back()->SetBeats(2);
            }
            CAudioSource::EditGuard guard(source);
            // The two conditions mix: round 10 has neither looping nor the last flag, 20 only
            // looping, 30 only the flag, and 60 both.
            ASSERT_EQ(source.SetLoopEvents(loopId, std::move(loop), round % 30 == 0), S_OK);
        } else if (round % 5 == 0) {
            // Its file name changes.
            CAudioSource::EditGuard guard(source);
            // Reached in rounds 5, 15, 25 and so on: 5 and 25 pick a.wav, 15 picks b.wav.
            ASSERT_EQ(source.SetLoopFile(loopId, round % 3 ? u"a.wav" : u"b.wav"), S_OK);
        }
        // Made outside the guard, while the audio thread runs. Rounds 0, 75 and 150 seek to 0,
        // 2325 and 4650, before the loop start at 5000; the other five land inside the loop.
        if (round % 25 == 0) source.Seek((round * 1231) % 45000);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // The audio thread is joined before the disk thread stops, so no buffer is being rendered when
    // the reader shuts down or the tracks are emptied.
    stop.store(true);
    audio.join();
    reader.StopThread();
    // Shows only that buffers were delivered; what they sound like is left to the other tests.
    EXPECT_GT(out.buffers.load(), 0);
    CAudioSource::EditGuard guard(source);
    for (auto& t : tracks) t->RemoveAllClips();
}

}  // namespace

namespace {

struct Summing final : IStreamOutput {
    // A buffer counts as silent only when every sample in it, on both channels, is exactly zero.
    long silent = 0, buffers = 0;
    HRESULT DeliverBuffer(LONG, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        ++buffers;
        const float* f = static_cast<const float*>(data);
        bool any = false;
        for (LONG i = 0; i < frames * channels && !any; ++i) any = f[i] != 0.0f;
        if (!any) ++silent;
        return S_OK;
    }
};

// A short loop over held blocks, played for a long time: every buffer sounds.
TEST(StreamingEdits, AShortLoopPlaysOnAndOn) {
    talvotest::TempDir dir;
    std::vector<float> v(size_t(44100) * 2);
    // The 0.01 offset keeps every source sample above zero, so a zero can't come from the file
    // itself.
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i % 977) / 977.0f + 0.01f;
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("f.wav"), v));
    tracktest::ClipFiles files(dir.file("cache"));
    CClipFrameReader frames;
    CDiskReader reader(frames);
    Summing out;
    CAudioSource::Services s;
    s.reader = &reader;
    s.output = &out;
    CAudioSource source(s);
    aud::CAudTrack track;
    {
        CAudioSource::EditGuard guard(source);
        // This clip alone fills the loop from 0 to 5512, so no buffer has a reason to be silent.
        // The second one starts at 1837 and would end at 7349, so the loop end cuts it.
        track.PlaceClip(0, files.Clip(dir.file("f.wav"), 0, 5512), nullptr, nullptr, FALSE);
        track.PlaceClip(1837, files.Clip(dir.file("f.wav"), 0, 5512), nullptr, nullptr, FALSE);
        LONG id = 0;
        ASSERT_EQ(source.CreateStream(&track, 2, &id), S_OK);
    }
    ASSERT_TRUE(reader.Configure(16, 5512 + 1024));
    ASSERT_TRUE(reader.SizePool({&track.Clips()}, TRUE, 8));
    ASSERT_EQ(source.SetBufferSize(1024), S_OK);
    // The loop is no multiple of the buffer: five buffers reach 5120, and the sixth takes 392
    // frames to the end and 632 from the start. The wrap thus falls at a different place in the
    // buffer from pass to pass.
    source.SetLoop(0, 5512);
    source.SetPlaying(TRUE);
    // Only the first buffer is rendered offline. The test starts no disk thread, so the 5000 that
    // follow depend on the blocks already held.
    source.SetOffline(TRUE);
    source.Process(1024);
    source.SetOffline(FALSE);
    // Together with the first buffer this is about 929 passes of the loop.
    for (int i = 0; i < 5000; ++i) source.Process(1024);
    EXPECT_EQ(out.silent, 0);
    EXPECT_EQ(reader.GetUnderrunCount(), 0);
    CAudioSource::EditGuard guard(source);
    track.RemoveAllClips();
}

// The stream keeps what it read of a clip entry while it plays on; an edit that puts another clip
// in that entry's place is heard from the next buffer on, and a clip that ends sooner ends there.
struct FirstSamples final : IStreamOutput {
    std::vector<float> first, last;
    HRESULT DeliverBuffer(LONG, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        const float* f = static_cast<const float*>(data);
        first.push_back(f[0]);
        // The right sample of the last frame: index 511 for 256 stereo frames.
        last.push_back(f[size_t(frames) * size_t(channels) - 1]);
        return S_OK;
    }
};

TEST(StreamingEdits, AClipPutInAnEntrysPlaceIsHeardFromTheNextBuffer) {
    talvotest::TempDir dir;
    // Each file holds one constant value, so a single sample tells which clip is heard. 0.25 and
    // 0.5 are exact in a float, which allows the equality checks below.
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("a.wav"), std::vector<float>(size_t(20000) * 2, 0.25f)));
    ASSERT_TRUE(tracktest::WriteStereoWav(dir.file("b.wav"), std::vector<float>(size_t(20000) * 2, 0.5f)));
    tracktest::ClipFiles files(dir.file("cache"));
    CClipFrameReader frames;
    CDiskReader reader(frames);
    FirstSamples out;
    CAudioSource::Services s;
    s.reader = &reader;
    s.output = &out;
    CAudioSource source(s);
    aud::CAudTrack track;
    {
        CAudioSource::EditGuard guard(source);
        track.PlaceClip(0, files.Clip(dir.file("a.wav"), 0, 20000), nullptr, nullptr, FALSE);
        LONG id = 0;
        ASSERT_EQ(source.CreateStream(&track, 2, &id), S_OK);
    }
    ASSERT_TRUE(reader.Configure(16, 4096));
    ASSERT_TRUE(reader.SizePool({&track.Clips()}, FALSE, 8));
    ASSERT_EQ(source.SetBufferSize(256), S_OK);
    source.SetOffline(TRUE);
    source.SetPlaying(TRUE);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(source.Process(256), S_OK);
    {
        // The position is 1024 here. Removing and placing under one guard leaves no buffer between
        // them, and the new clip takes the same first entry with the same start and length, so
        // only the clip itself differs.
        CAudioSource::EditGuard guard(source);
        track.RemoveAllClips();
        track.PlaceClip(0, files.Clip(dir.file("b.wav"), 0, 20000), nullptr, nullptr, FALSE);
    }
    for (int i = 0; i < 4; ++i) ASSERT_EQ(source.Process(256), S_OK);
    {
        // Shorter: it ends inside the next buffer, at frame 2100.
        CAudioSource::EditGuard guard(source);
        track.RemoveAllClips();
        track.PlaceClip(0, files.Clip(dir.file("a.wav"), 0, 2100), nullptr, nullptr, FALSE);
    }
    // The position is 2048, so the first of these buffers has 52 frames of sound left and the
    // second, from 2304, has none.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(source.Process(256), S_OK);
    // 4 + 4 + 2 buffers; asserted first because the checks below index up to 9.
    ASSERT_EQ(out.first.size(), 10u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out.first[i], 0.25f) << i;
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(out.first[i], 0.5f) << i;
    EXPECT_EQ(out.first[8], 0.25f);  // frames 2048..2303: sound to 2100, then nothing
    EXPECT_EQ(out.last[8], 0.0f);
    EXPECT_EQ(out.first[9], 0.0f);
    EXPECT_EQ(reader.GetUnderrunCount(), 0);
    CAudioSource::EditGuard guard(source);
    track.RemoveAllClips();
}

}  // namespace
