// After warm-up the loop player with 32 clips of 16 slices, its metronome and its input copy
// processes buffers without allocating, touching a file or taking a lock but the filter's own.
#include <cmath>

#include "tests/loopdeck/plugin/PlayerRig.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingWaits.h"

using namespace playertest;

namespace {

// Blocking calls and allocations while the source pushes `buffers` buffers.
std::pair<long, long> CountPushes(PlayerRig& rig, int buffers, long* files) {
    talvotest::ResetCounts();
    talvotest::ResetBlockingCounts();
    talvotest::CountAllocationsOnThisThread(true);
    const HRESULT hr = rig.Push(buffers, 0.01f);
    talvotest::CountAllocationsOnThisThread(false);
    EXPECT_EQ(hr, S_OK);
    *files = talvotest::CountedFileCalls();
    return {talvotest::CountedAllocations(), talvotest::CountedBlockingCalls()};
}

}  // namespace

TEST(LoopDeckPlugInRealTime, ThirtyTwoClipsAllocateNothingAndTakeNoLockOfTheirOwn) {
    long baseline = 0, files = 0;
    {
        // The same rig without clips: the blocking calls of the pins and the allocator.
        PlayerRig rig(2, 44100, 512);
        ASSERT_EQ(rig.Start(), S_OK);
        SetCriticalSectionSpinCount(rig.player->Lock(), 1);
        ASSERT_EQ(rig.Push(50), S_OK);
        baseline = CountPushes(rig, 200, &files).second;
    }
    PlayerRig rig(2, 44100, 512);
    ILoopDeck* d = rig.deck;
    CBeatcellPool pool;
    CBeatcellWave* wave = CBeatcellWave::Create(2, 44100, 88200);
    for (LONG i = 0; i < 2 * 88200; ++i) wave->Data()[i] = float(i % 101) / 101.0f - 0.5f;
    wave->WriteGuardFrame();
    auto* source = new CBeatcell(nullptr, nullptr);
    source->SetLoopLength(4 * kFineTicksPerQuarter, BTF_FINE_TICKS);
    source->SetLoopLength(88200, BTF_SAMPLES);
    for (int s = 0; s < 16; ++s) {
        auto slice = std::make_unique<CBeatcellSlice>();
        slice->Bind(wave, 5512 * s);
        slice->sampleStart = 5512 * s;
        slice->sampleLength = 5512;
        slice->length = kFineTicksPerQuarter / 4;
        slice->fileSlice = true;
        source->AddSlice(std::move(slice), s * kFineTicksPerQuarter / 4);
    }
    wave->Release();
    source->SetMusicalTime(true);
    ASSERT_EQ(d->put_ClipPool(&pool), S_OK);
    for (DWORD key = 1; key <= 32; ++key) {
        source->SetTranspose(key % 2 ? 7 : 0);
        CBeatcell* made = nullptr;
        ASSERT_EQ(d->CreateClipCopy("loop", 1, &made, source, &key), S_OK);
        // A copy starts with no length: the host places it.
        made->SetLength(kBeatTimeInfinite, BTF_FINE_TICKS);
        made->SetLength(kBeatTimeInfinite, BTF_SAMPLES);
    }
    source->Release();
    d->put_Kind1On(1);
    d->put_MetronomeEnabled(1);
    d->put_MetronomeOn(1);
    d->put_ClickLength(60);
    d->put_AccentNote(81);
    d->put_AccentVelocity(100);
    d->put_BeatVelocity(110);
    ASSERT_EQ(rig.Start(), S_OK);
    SetCriticalSectionSpinCount(rig.player->Lock(), 1);
    ASSERT_EQ(rig.Push(50), S_OK);  // warm-up: the clips' records grow to what a buffer needs
    const auto [allocations, blocking] = CountPushes(rig, 200, &files);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(files, 0);
    // The filter's lock is entered again only by its owner (a try that succeeds, not counted).
    EXPECT_EQ(blocking, baseline) << talvotest::FirstBlockingCall();
    EXPECT_EQ(rig.sink->buffers, 250);
    double peak = 0;
    for (float v : rig.sink->values) peak = std::max(peak, double(std::fabs(v)));
    EXPECT_GT(peak, 1.0);  // 32 clips sound together
    d->put_ClipPool(nullptr);
}
