// Editing while the song plays: live echo on an input thread and the play thread's windows read the
// tempo map and the playing clip while the UI thread edits them the way the program's edit paths
// do. Run under ThreadSanitizer and AddressSanitizer: a race or a read of a freed version fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/GracePeriod.h"
#include "model/EventPatch.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "seqengine/MidiConvert.h"
#include "tests/model/FakeTrackParts.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/support/RealTimeCounts.h"

namespace {

class PlayWhileEditingTest : public pumptest::PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        input = new CMidiDataQueue(16);
    }
    void TearDown() override {
        input->Release();
        PumpTest::TearDown();
    }
    // A hardware track with an effect (so that it takes part in echo) echoing channel 1.
    CStream* EchoingClip() {
        CStream* c = NewClip(0, 1);
        if (!c) return nullptr;
        CTrack* t = c->GetTrack();
        t->GetStrip().SetInputEcho(1);
        if (!t->GetStrip().GetInputFilter()) return nullptr;
        t->GetStrip().GetInputFilter()->SetChannelMask(0, 0x0001);
        plugIns.shifts[0] = 0;
        CPumpQueues& q = pump->GetQueues();
        q.SetProject(seq);
        q.RefreshEchoTracks(seq);
        return input->AddMessage(4800, 0x403C90, 0) == S_OK ? c : nullptr;
    }
    // The play thread: windows of 960 ticks over the first 38,400, a fresh start from the top each
    // time round; each entry a window writes goes through inspect.
    std::thread Play(std::atomic<bool>& stop, std::atomic<long>& windows,
                     std::function<void(const SeqPlayEntry&)> inspect = nullptr) {
        return std::thread([this, &stop, &windows, inspect] {
            SeqPlayBuffer* b = block.get();
            LONG start = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                PumpWindow(start, start + 960, start == 0);
                for (int i = 0; inspect && i < b->writeIndex.load(); ++i) inspect(b->entries[i]);
                windows.fetch_add(1, std::memory_order_relaxed);
                start = (start + 960) % 38400;
            }
        });
    }
    static void WaitForProgress(const std::atomic<long>& counter) {
        for (const long seen = counter.load(); counter.load() == seen;) std::this_thread::yield();
    }
    // A start window from the top on this thread, counted; the stand-ins' own logs of the start
    // keep the room they had.
    talvotest::RealTimeCounts CountedStart() {
        plugIns.notices.clear();
        core.calls.clear();
        return talvotest::CountWhile([&] {
            talvotest::CountAllocationsOnThisThread(true);
            PumpWindow(0, 960, true);
            talvotest::CountAllocationsOnThisThread(false);
            return true;
        });
    }
    // Windows from the top to `end`, the first a fresh start: how many notes went into the block.
    long NotesPlayed(LONG end) {
        long notes = 0;
        for (LONG start = 0; start < end; start += 960) {
            Pump(start, start + 960, start == 0);
            for (int i = 0; i < block->writeIndex.load(); ++i) {
                const SeqPlayEntry& e = block->entries[i];
                if (e.kindMsg >> 28 == kPlayShortMsg && (e.kindMsg & 0xF0) == 0x90 && (e.kindMsg & 0xFF0000)) ++notes;
            }
        }
        return notes;
    }
    // A track's clip with a note every `step` ticks over the first 38,400, published.
    CStream* PublishedClip(LONG id, LONG port, LONG step, int key = 60) {
        CStream* c = NewClip(id, port);
        if (!c) return nullptr;
        for (LONG t = 0; t < 38400; t += step)
            if (!c->AppendEvent(pumptest::Note(t, key, 100, 100))) return nullptr;
        return pump->GetQueues().RefreshPlayedClips(seq, TRUE) ? c : nullptr;
    }
    // A note-on (velocity above 0), of the key when one is given.
    static bool IsNoteOn(const SeqPlayEntry& e, int key = -1) {
        const DWORD m = e.kindMsg;
        return m >> 28 == kPlayShortMsg && (m & 0xF0) == 0x90 && (m & 0xFF0000) &&
               (key < 0 || static_cast<int>(m >> 8 & 0x7F) == key);
    }
    CMidiDataQueue* input = nullptr;
};

// Echo converts the input's ticks through the tempo map on every message while the UI thread sets
// and deletes 2,000 tempo changes in the live map. Every echo finds a tempo; each delay it schedules
// is a real one.
TEST_F(PlayWhileEditingTest, EchoWhileTempoChangesAreSetAndDeleted) {
    ASSERT_NE(EchoingClip(), nullptr);
    CPumpQueues& q = pump->GetQueues();
    core.scheduled.reserve(64);
    std::atomic<bool> stop{false};
    std::atomic<long> passes{0}, sent{0}, badDelays{0};
    std::thread inputThread([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            q.EchoInput(input, 480, nullptr);
            for (const SeqDelayedMsg& d : core.scheduled)
                if (d.remaining < 1) badDelays.fetch_add(1);
            sent.fetch_add(static_cast<long>(core.scheduled.size()), std::memory_order_relaxed);
            core.scheduled.clear();
            passes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    CTempoMap* map = seq->GetTempoMap();
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 2000; ++i) {
        TempoEntry e{};
        MakeTempoEntry(&e, 960 * (1 + i % 8), 9000 + (i % 50) * 100);
        LONG at = -1;
        ASSERT_TRUE(map->SetTempoEntry(seq, e, &at)) << i;
        if (i % 2) {
            ASSERT_TRUE(map->DeleteEntryAt(seq, at)) << i;
        }
        if (i % 200 == 0) WaitForProgress(passes);
    }
    stop = true;
    inputThread.join();
    EXPECT_GT(sent.load(), 0);
    EXPECT_EQ(badDelays.load(), 0);
    grace::Synchronize();
    EXPECT_EQ(grace::PendingCount(), 0u) << "tempo versions kept after every reader left";
}

// The undo layer's way: the edit is made in a scratch project's map, SwapContents exchanges the
// two maps and both are recomputed; 2,000 such swaps while echo and the play thread's windows
// (tempo entries into the play buffer) read the live map. A reader never pairs one version's count
// with another's entries: the tempo entries the windows write are always ones some version held.
TEST_F(PlayWhileEditingTest, EchoAndPlayWindowsWhileTempoEditsAreSwappedIn) {
    CStream* c = EchoingClip();
    ASSERT_NE(c, nullptr);
    for (LONG t = 0; t < 38400; t += 120) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, 60, 100, 60)));
    CPumpQueues& q = pump->GetQueues();
    ASSERT_TRUE(q.RefreshPlayedClips(seq, TRUE));
    CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(scratch, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> echoes{0}, windows{0}, strangeTempos{0};
    std::thread inputThread([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            q.EchoInput(input, 480, nullptr);
            core.scheduled.clear();
            echoes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread play = Play(stop, windows, [&](const SeqPlayEntry& e) {
        if (e.kindMsg >> 28 != kPlayTempo) return;
        // 120.00 BPM at the start, else 90.00 .. 139.00 in steps of 1.00.
        const DWORD tempo = e.kindMsg & 0xFFFFFF;
        if (tempo != 12000 && (tempo < 9000 || tempo > 13900 || tempo % 100)) strangeTempos.fetch_add(1);
    });
    CTempoMap* live = seq->GetTempoMap();
    CTempoMap* copy = scratch->GetTempoMap();
    for (int i = 0; i < 2000; ++i) {
        TempoEntry first{};
        MakeTempoEntry(&first, 0, 12000);
        ASSERT_TRUE(copy->ResetToEntry(scratch, first));
        for (int k = 0; k < 1 + i % 6; ++k) {
            TempoEntry e{};
            MakeTempoEntry(&e, 960 * (1 + k), 9000 + (i % 50) * 100);
            ASSERT_TRUE(copy->SetTempoEntry(scratch, e, nullptr));
        }
        live->SwapContents(*copy);
        live->Recompute(seq, 0);
        copy->Recompute(scratch, 0);
        if (i % 200 == 0) WaitForProgress(windows);
    }
    stop = true;
    inputThread.join();
    play.join();
    CSeq::Close(scratch);
    EXPECT_GT(windows.load(), 10);
    EXPECT_GT(echoes.load(), 10);
    EXPECT_EQ(strangeTempos.load(), 0);
}

// Meter changes set and deleted 2,000 times while the play thread writes the meter entries into
// its blocks: each entry it writes is one an edit made (4/4 at the start, 3/4 or 5/8 after it).
TEST_F(PlayWhileEditingTest, PlayWindowsWhileMeterChangesAreSetAndDeleted) {
    CStream* c = NewClip(0, 1);
    ASSERT_NE(c, nullptr);
    for (LONG t = 0; t < 38400; t += 240) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, 60, 100, 60)));
    ASSERT_TRUE(pump->GetQueues().RefreshPlayedClips(seq, TRUE));
    CMeterMap* meter = seq->GetMeterMap();
    ASSERT_NE(meter, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0}, strangeMeters{0};
    std::thread play = Play(stop, windows, [&](const SeqPlayEntry& e) {
        if (e.kindMsg >> 28 != kPlayMeter) return;
        const DWORD word = e.kindMsg & 0xFFFFFF;  // clocks per beat, beats << 8
        if (word != (24 | 4 << 8) && word != (24 | 3 << 8) && word != (12 | 5 << 8)) strangeMeters.fetch_add(1);
    });
    for (int i = 0; i < 2000; ++i) {
        const MeterEntry e{2 + i % 4, i % 2 ? 3 : 5, i % 2 ? 2 : 3, 0, 0, 0, 0};
        ASSERT_TRUE(meter->SetMeterEntry(e)) << i;
        if (i % 3 == 0) {
            ASSERT_TRUE(meter->DeleteEntryAndRecompute(meter->FindEntryAtMeasure(e.measure))) << i;
        }
        if (i % 200 == 0) WaitForProgress(windows);
    }
    stop = true;
    play.join();
    EXPECT_GT(windows.load(), 10);
    EXPECT_EQ(strangeMeters.load(), 0);
}

// The play thread's windows while the piano roll's note tools edit the playing clip their way
// (duplicate the clip into a scratch project, edit the copy, ExchangeContents; the copies kept as
// the undo history keeps them) and the idle publishes each edit. Afterwards the clip plays exactly
// the notes its last edit left.
TEST_F(PlayWhileEditingTest, WindowsWhileTheNoteToolsSwapEditedCopiesIntoThePlayingClip) {
    CStream* c = NewClip(0, 1);
    ASSERT_NE(c, nullptr);
    for (LONG t = 0; t < 38400; t += 60) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, 60, 100, 30)));
    CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(scratch, nullptr);
    CTrack* scratchTrack = CTrack::Create(scratch, 0, 1, 0);
    ASSERT_NE(scratchTrack, nullptr);
    CPumpQueues& q = pump->GetQueues();
    q.RefreshPlayedClips(seq, TRUE);
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0};
    std::thread play = Play(stop, windows);
    for (int i = 0; i < 400; ++i) {
        CStream* copy = c->Duplicate(scratchTrack, 2, 1, nullptr, 0);
        ASSERT_NE(copy, nullptr) << i;
        if (i % 2 == 0) {
            ASSERT_TRUE(copy->AppendEvent(pumptest::Note(30 + 60 * (i % 600), 64, 90, 20)));
        } else if (copy->GetEventCount() > 10) {
            copy->RemoveEvents(copy->GetEventCount() / 2, 3);
        }
        c->ExchangeContents(copy);
        q.RefreshPlayedClips(seq);
        if (i % 40 == 0) WaitForProgress(windows);
    }
    stop = true;
    play.join();
    EXPECT_GT(windows.load(), 10);
    const long expected = c->GetEventCount();
    EXPECT_EQ(NotesPlayed(38400 + 960), expected);
    CSeq::Close(scratch);
}

// Notes drawn straight into the playing clip and erased from it (no copy), each edit published at
// idle: the play thread reads only published versions, and an edit plays once it is published.
TEST_F(PlayWhileEditingTest, WindowsWhileNotesAreDrawnIntoAndErasedFromThePlayingClip) {
    CStream* c = NewClip(0, 1);
    ASSERT_NE(c, nullptr);
    for (LONG t = 0; t < 38400; t += 60) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, 60, 100, 30)));
    CPumpQueues& q = pump->GetQueues();
    q.RefreshPlayedClips(seq, TRUE);
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0};
    std::thread play = Play(stop, windows);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(c->AppendEvent(pumptest::Note(30 + 60 * (i % 600), 64 + i % 12, 90, 20)));
        if (i % 2 && c->GetEventCount() > 700) c->RemoveEvents(c->GetEventCount() / 2, 1);
        q.RefreshPlayedClips(seq);
        if (i % 300 == 0) WaitForProgress(windows);
    }
    stop = true;
    play.join();
    EXPECT_GT(windows.load(), 10);
    // The last edit is published: a new note is heard after the next refresh, not before.
    const long before = NotesPlayed(38400 + 960);
    EXPECT_EQ(before, c->GetEventCount());
    ASSERT_TRUE(c->AppendEvent(pumptest::Note(100, 70, 90, 20)));
    EXPECT_EQ(NotesPlayed(38400 + 960), before + 1);
}

// A track taken out of the project while it plays, as Delete Track's swap takes it (into the undo
// layer's scratch project): once the idle publishes the edit its notes stop, and the pump, which
// still lists the clip from the start, reads nothing of it.
TEST_F(PlayWhileEditingTest, ATrackTakenOutWhilePlayingFallsSilentOnceTheEditIsPublished) {
    CStream* kept = NewClip(0, 1);
    CStream* gone = NewClip(1, 2);
    ASSERT_TRUE(kept && gone);
    for (LONG t = 0; t < 38400; t += 240) {
        ASSERT_TRUE(kept->AppendEvent(pumptest::Note(t, 60, 100, 100)));
        ASSERT_TRUE(gone->AppendEvent(pumptest::Note(t, 72, 100, 100)));
    }
    auto onPort = [](const std::vector<std::string>& entries, const char* port) {
        size_t n = 0;
        for (const std::string& e : entries)
            if (e.find(port) != std::string::npos) ++n;
        return n;
    };
    EXPECT_EQ(onPort(Pump(0, 960, true), " o102 "), 4u);
    CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(scratch, nullptr);
    CTrack* track = gone->GetTrack();
    track->MoveToProject(scratch);
    size_t after = 0, keptNotes = 0;
    for (LONG start = 960; start < 960 * 11; start += 960) {
        const std::vector<std::string> entries = Pump(start, start + 960);
        after += onPort(entries, " o102 ");
        keptNotes += onPort(entries, " o101 ");
    }
    EXPECT_EQ(after, 0u) << "the track taken out of the project still plays";
    EXPECT_EQ(keptNotes, 40u);
    track->MoveToProject(seq);  // back for the teardown
    CSeq::Close(scratch);
}

// The play thread's windows, a fresh start from the top every 40 of them, while the UI thread adds
// 500 tracks with a clip each and takes them out again (as Delete Track moves one into the undo
// layer's scratch project, freed once the readers have passed), publishing after each edit. The
// walks of the tracks (the start's clip listing and look-ahead, every window's hand-over) read the
// published tracks only; the eight tracks that stay play every note of theirs; after warm-up the
// windows between starts allocate nothing and wait for nothing.
TEST_F(PlayWhileEditingTest, WindowsWhileTracksAreAddedAndRemovedReadOnlyPublishedTracksAndWaitForNothing) {
    for (LONG id = 0; id < 8; ++id) {
        CStream* c = NewClip(id, id % 4);
        ASSERT_NE(c, nullptr);
        for (LONG t = 0; t < 38400; t += 120) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, 48 + id, 100, 60)));
    }
    CPumpQueues& q = pump->GetQueues();
    ASSERT_TRUE(q.RefreshPlayedClips(seq, TRUE));
    CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(scratch, nullptr);
    // A track added and taken out as Delete Track and its undo would: into the scratch project,
    // the table without it published, freed once no reader can hold the table before.
    auto addTrack = [&](LONG id) {
        CStream* c = NewClip(id, 1);
        if (!c) return static_cast<CTrack*>(nullptr);
        for (LONG t = 30; t < 38400; t += 960) c->AppendEvent(pumptest::Note(t, 90, 100, 30));
        q.RefreshPlayedClips(seq);
        return c->GetTrack();
    };
    auto removeTrack = [&](CTrack* track) {
        const LONG id = track->GetId();
        track->MoveToProject(scratch);
        eng.topology.order.erase(std::find(eng.topology.order.begin(), eng.topology.order.end(), id));
        q.RefreshPlayedClips(seq);
        grace::Synchronize();
        CTrack::Detach(track);
    };
    // No warm-up of the ids below: the queues a track's id first played with are made when the
    // track is published, not on the play thread.
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0}, shortCycles{0};
    talvotest::RealTimeCounts counts;
    std::thread play([&] {
        SeqPlayBuffer* b = block.get();
        auto window = [&](LONG start) {
            PumpWindow(start, start + 960, start == 0);
            long kept = 0;  // note-ons of the eight tracks that stay, on ports 0..3
            for (int i = 0; i < b->writeIndex.load(); ++i) {
                const SeqPlayEntry& e = b->entries[i];
                const DWORD key = e.kindMsg >> 8 & 0x7F;
                if (e.kindMsg >> 28 == kPlayShortMsg && (e.kindMsg & 0xF0) == 0x90 && (e.kindMsg & 0xFF0000) &&
                    key >= 48 && key < 56)
                    ++kept;
            }
            return kept;
        };
        // Warm-up: a start and one cycle.
        for (LONG start = 0; start < 38400; start += 960) window(start);
        counts = talvotest::CountWhile([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                long kept = window(0);
                for (LONG start = 960; start < 38400; start += 960) {
                    talvotest::CountAllocationsOnThisThread(true);
                    kept += window(start);
                    talvotest::CountAllocationsOnThisThread(false);
                    windows.fetch_add(1, std::memory_order_relaxed);
                }
                if (kept != 8 * 320) shortCycles.fetch_add(1, std::memory_order_relaxed);
            }
            return true;
        });
    });
    for (int i = 0; i < 500; ++i) {
        CTrack* track = addTrack(100 + i % 37);  // ids used again, as a user's edits do
        if (!track) {
            ADD_FAILURE() << "no track " << i;
            break;
        }
        removeTrack(track);
        if (i % 50 == 0) WaitForProgress(windows);
    }
    stop = true;
    play.join();
    EXPECT_GT(windows.load(), 100);
    EXPECT_EQ(shortCycles.load(), 0) << "a track that stays lost notes while others came and went";
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    CSeq::Close(scratch);
}

// The active clip list is the play thread's own. What other threads ask of it (a locate's or a
// stop's reset, the transport's "is the song over" poll, the count) takes no spin lock, and the
// play thread's windows, while another thread asks those as fast as it can, never find one held.
// A reset asked between windows empties the list before the next window reads it.
TEST_F(PlayWhileEditingTest, TheActiveClipListTakesNoLockTheOtherThreadsHold) {
    CStream* c = PublishedClip(0, 0, 120);
    ASSERT_NE(c, nullptr);
    PumpWindow(0, 960, true);
    ASSERT_EQ(pump->GetActiveClipCount(), 1);
    const talvotest::RealTimeCounts asking = talvotest::CountWhile([&] {
        talvotest::CountAllocationsOnThisThread(true);
        const BOOL finished = pump->IsPumpFinished();
        pump->ResetActiveClips();
        const int count = pump->GetActiveClipCount();
        talvotest::CountAllocationsOnThisThread(false);
        return !finished && count == 0;
    });
    EXPECT_TRUE(asking.ran) << "a reset waiting is an empty list at once";
    EXPECT_EQ(talvotest::CountedSpinLocks(), 0) << "the asking side took a spin lock";
    EXPECT_EQ(asking, talvotest::RealTimeCounts{}) << asking;
    // The next window, not a start, plays nothing: the reset went first.
    EXPECT_EQ(Pump(960, 1920), std::vector<std::string>{});

    std::atomic<bool> stop{false};
    std::atomic<long> windows{0};
    talvotest::RealTimeCounts played;
    std::thread play([&] {
        // As the play thread pumps: under the engine lock, refused while the poll holds it.
        auto window = [&](LONG start) {
            while (!seq->TryEnterEngineLock()) std::this_thread::yield();
            PumpWindow(start, start + 960, start == 0);
            seq->LeaveEngineLock();
        };
        talvotest::CountAllocationsOnThisThread(true);
        window(0);  // warm-up: the list's room, the queues
        talvotest::ResetRealTimeCounts();
        for (LONG start = 0; windows.load() < 20000; start = (start + 960) % 38400) {
            window(start);
            windows.fetch_add(1, std::memory_order_relaxed);
        }
        played = talvotest::CountedSoFar();
        talvotest::CountAllocationsOnThisThread(false);
        stop = true;
    });
    long asked = 0;
    while (!stop.load()) {
        pump->IsPumpFinished();
        pump->GetActiveClipCount();
        if (++asked % 4096 == 0) pump->ResetActiveClips();
    }
    play.join();
    EXPECT_GT(asked, 20000);
    EXPECT_EQ(played.spinWaits, 0) << played;
    EXPECT_EQ(NotesPlayed(38400), c->GetEventCount()) << "a start after the resets plays the whole clip";
}

// A stop's notices and the synths' flush asked from another thread while windows play: the
// windows carry them out, in the order asked, and never wait for the asking thread, even while
// a plug-in takes its time over a notice handed to it there (a notice the asking thread ran
// itself would be held until the play thread had shown a wait or three more windows).
TEST_F(PlayWhileEditingTest, TransportNoticesAskedWhileWindowsPlayAreCarriedOutByTheWindowsWithoutWaiting) {
    CStream* c = PublishedClip(0, 0, 120);
    ASSERT_NE(c, nullptr);
    plugIns.shifts[0] = 0;  // the track's effect runs in every window's delivery
    plugIns.notices.reserve(100000);
    // Room for every window the play thread runs while the asking thread waits its turns: on two
    // loaded cores that is well over a hundred thousand, and a grown log is an allocation there.
    plugIns.windows.reserve(10000000);
    std::atomic<std::thread::id> playId{};
    std::atomic<long> windows{0}, calls{0};
    plugIns.onCall = [&] {
        calls.fetch_add(1);
        if (std::this_thread::get_id() == playId.load()) return;
        const long at = windows.load();
        while (talvotest::CountedSpinWaits() == 0 && windows.load() < at + 3) std::this_thread::yield();
    };
    std::atomic<bool> stop{false};
    talvotest::RealTimeCounts played;
    std::thread play([&] {
        playId = std::this_thread::get_id();
        talvotest::CountAllocationsOnThisThread(true);
        PumpWindow(0, 960, true);  // warm-up: the list's room, the queues
        played = talvotest::CountWhile([&] {
            // On from the warm-up's window, never a fresh start: the stand-in core's log of a
            // start's mute states grows.
            for (LONG start = 960; !stop.load(); start += 960) {
                PumpWindow(start, start + 960);
                windows.fetch_add(1);
            }
            return true;
        });
        talvotest::CountAllocationsOnThisThread(false);
    });
    while (windows.load() == 0) std::this_thread::yield();
    for (LONG round = 0; round < 50; ++round) {
        const long before = calls.load();
        pump->NotifyTransport(2, 100 * round, 100 * round, 1);
        pump->FlushSynthQueues();
        while (calls.load() < before + 2) std::this_thread::yield();
    }
    stop = true;
    play.join();
    EXPECT_EQ(played.spinWaits, 0) << played;
    EXPECT_EQ(played, talvotest::RealTimeCounts{}) << played;
    EXPECT_EQ(plugIns.flushes.load(), 50);
    std::vector<std::string> asked;
    for (const std::string& n : plugIns.notices)
        if (n.size() > 2 && n.compare(n.size() - 2, 2, " 1") == 0 && n[0] == '2') asked.push_back(n);
    std::vector<std::string> expected;
    for (LONG round = 0; round < 50; ++round)
        expected.push_back("2 " + std::to_string(100 * round) + " " + std::to_string(100 * round) + " 1");
    EXPECT_EQ(asked, expected);
}

// Clips destroyed on their own while the song plays (a clip deleted, an undo dropping a clip it
// made), before the idle publishes the edit and after: the play thread holds the table that lists
// the clip and the start's list of active clips names it, every window after the destroy reads it
// (AddressSanitizer: never the freed clip or its store), and the track that stays plays every
// note; once published, the destroyed clip plays nothing more.
TEST_F(PlayWhileEditingTest, ClipsDestroyedOnTheirOwnWhileWindowsPlayAreNeverReadFreed) {
    CStream* kept = PublishedClip(0, 0, 240);
    ASSERT_NE(kept, nullptr);
    CStream* host = NewClip(1, 1);  // the track whose clips come and go
    ASSERT_NE(host, nullptr);
    CTrack* track = host->GetTrack();
    CPumpQueues& q = pump->GetQueues();
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0}, heard{0};
    std::atomic<int> listening{0};  // the key of the clip made last
    std::thread play = Play(stop, windows, [&](const SeqPlayEntry& e) {
        if (IsNoteOn(e, listening.load(std::memory_order_relaxed))) heard.fetch_add(1, std::memory_order_relaxed);
    });
    for (int i = 0; i < 40; ++i) {
        CStream* c = CStream::Create(track, 8, CStream::kListedClip);
        ASSERT_NE(c, nullptr) << i;
        c->SetLength(CXTime(c->GetAbsoluteStart().PeekConverter(), 38400LL * 65536), 0);
        const int key = 70 + i % 8;
        for (LONG t = 30; t < 38400; t += 480) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, key, 100, 30)));
        listening = key;
        q.RefreshPlayedClips(seq);
        // Until a start has listed the clip: from then on every window reads it.
        WaitForProgress(heard);
        CStream::Destroy(c);
        if (i % 2 == 0) {
            // Windows with the table the idle has not replaced yet.
            WaitForProgress(windows);
            WaitForProgress(windows);
        }
        q.RefreshPlayedClips(seq);
    }
    stop = true;
    play.join();
    EXPECT_EQ(NotesPlayed(38400 + 960), kept->GetEventCount()) << "the clip that stayed lost notes, or one gone played";
}

// A clip freed while the song plays and another made at its address before the idle publishes
// (the allocator hands the block straight back): the start listed the first one, and its entry
// names the address. The new clip, on a track of its own, waits for a start as any clip made while
// playing does; until then neither it nor the freed one plays through the old entry.
TEST_F(PlayWhileEditingTest, AClipMadeAtAFreedClipsAddressNeverPlaysThroughTheFreedOnesEntry) {
    CStream* kept = PublishedClip(0, 0, 240, 60);
    CStream* doomed = PublishedClip(1, 1, 240, 64);
    ASSERT_TRUE(kept && doomed);
    auto count = [](const std::vector<SeqPlayEntry>& played, int key) {
        return std::count_if(played.begin(), played.end(), [key](const SeqPlayEntry& e) { return IsNoteOn(e, key); });
    };
    auto window = [&](LONG start, bool first, std::vector<SeqPlayEntry>* played) {
        Pump(start, start + 960, first);
        played->insert(played->end(), block->entries, block->entries + block->writeIndex.load());
    };
    std::vector<SeqPlayEntry> before, after, restarted;
    window(0, true, &before);
    window(960, false, &before);
    ASSERT_EQ(count(before, 64), 8);
    const void* address = doomed;
    talvotest::ReuseAddressOnce(address, sizeof(CStream));
    CStream::Destroy(doomed);
    CTrack* other = CTrack::Create(seq, 2, 2, 0);
    ASSERT_NE(other, nullptr);
    eng.topology.order.push_back(2);
    CStream* made = CStream::Create(other, 8, CStream::kListedClip);
    ASSERT_EQ(static_cast<const void*>(made), address) << "the allocator did not hand the block back";
    made->SetLength(CXTime(made->GetAbsoluteStart().PeekConverter(), 38400LL * 65536), 0);
    for (LONG t = 0; t < 38400; t += 240) ASSERT_TRUE(made->AppendEvent(pumptest::Note(t, 72, 100, 100)));
    for (LONG start = 1920; start < 38400; start += 960) window(start, false, &after);
    EXPECT_EQ(count(after, 60), 152) << "the clip that stayed lost notes";
    EXPECT_EQ(count(after, 64), 0) << "the freed clip played on";
    EXPECT_EQ(count(after, 72), 0) << "the new clip played through the freed one's entry";
    for (LONG start = 0; start < 38400; start += 960) window(start, start == 0, &restarted);
    EXPECT_EQ(count(restarted, 72), made->GetEventCount()) << "a start lists the new clip";
    EXPECT_EQ(count(restarted, 60), kept->GetEventCount());
}

// A track taken out of the project and freed before the idle publishes the edit (Delete Track with
// the undo history dropping the step at once, or a scratch project closed): the play thread held
// the table that lists the track and read it every window, while the move changed its parent and
// connections (ThreadSanitizer) and after it was freed (AddressSanitizer). Moving it takes it out
// of the table first; the track that stays plays on.
TEST_F(PlayWhileEditingTest, ATrackFreedBeforeTheIdlePublishesItsRemovalIsNeverReadFreed) {
    CStream* kept = PublishedClip(0, 0, 240);
    ASSERT_NE(kept, nullptr);
    CPumpQueues& q = pump->GetQueues();
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0}, heard{0}, keptNotes{0};
    std::atomic<int> listening{0};  // the key of the track added last
    std::thread play = Play(stop, windows, [&](const SeqPlayEntry& e) {
        if (IsNoteOn(e, listening.load(std::memory_order_relaxed))) heard.fetch_add(1, std::memory_order_relaxed);
        if (IsNoteOn(e, 60)) keptNotes.fetch_add(1, std::memory_order_relaxed);
    });
    for (int i = 0; i < 30; ++i) {
        CStream* c = NewClip(100 + i % 7, 1);
        ASSERT_NE(c, nullptr) << i;
        const int key = 70 + i % 2;
        for (LONG t = 30; t < 38400; t += 960) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, key, 100, 30)));
        CTrack* track = c->GetTrack();
        listening = key;
        q.RefreshPlayedClips(seq);
        // Until a start has listed the clip: from then on every window reads its track.
        WaitForProgress(heard);
        CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(scratch, nullptr);
        track->MoveToProject(scratch);
        eng.topology.order.erase(std::find(eng.topology.order.begin(), eng.topology.order.end(), track->GetId()));
        CSeq::Close(scratch);
        // Windows with the table the idle has not replaced yet.
        WaitForProgress(windows);
        WaitForProgress(windows);
        q.RefreshPlayedClips(seq);
    }
    stop = true;
    play.join();
    EXPECT_GT(keptNotes.load(), 0);
    const long before = NotesPlayed(38400 + 960);
    EXPECT_EQ(before, kept->GetEventCount()) << "the track that stayed lost notes";
}

// The engine bound to another open project while it plays: the play thread's first window for it
// lets go of the queue pairs of every track of the project before without freeing one (those past
// the hand-over's room stay, emptied, for the ids the new project may use), and the UI thread's next
// refresh frees what was handed over. The new project plays its own notes from that window on.
TEST_F(PlayWhileEditingTest, AWindowForAnotherProjectFreesNoQueueOnThePlayThread) {
    struct Case {
        LONG tracks;
        int handedOver, kept;
    };
    for (const Case& k : {Case{3, 3, 0}, Case{70, 64, 6}}) {
        SCOPED_TRACE(k.tracks);
        CSeq* other = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(other, nullptr);
        for (LONG id = 0; id < k.tracks; ++id) {
            if (seq->HasTrackId(id)) continue;
            CStream* c = NewClip(id, id % 4);
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(c->AppendEvent(pumptest::Note(0, 60, 100, 100)));
        }
        CTrack* track = CTrack::Create(other, 0, 2, 0);
        ASSERT_NE(track, nullptr);
        CStream* clip = CStream::Create(track, 8, CStream::kListedClip);
        ASSERT_NE(clip, nullptr);
        clip->SetLength(CXTime(clip->GetAbsoluteStart().PeekConverter(), 38400LL * 65536), 0);
        for (LONG t = 0; t < 960; t += 240) ASSERT_TRUE(clip->AppendEvent(pumptest::Note(t, 72, 100, 100)));
        CPumpQueues& q = pump->GetQueues();
        ASSERT_TRUE(q.RefreshPlayedClips(seq, TRUE));
        PumpWindow(0, 960, true);
        PumpWindow(960, 1920);
        ASSERT_EQ(q.GetTrackQueueCount(), k.tracks);

        ASSERT_TRUE(q.RefreshPlayedClips(other, TRUE));
        pump->SetProject(other);
        plugIns.notices.reserve(64);  // the stand-ins' own logs of the start
        core.calls.reserve(64);
        const talvotest::RealTimeCounts counts = CountedStart();
        EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
        EXPECT_EQ(q.GetDiscardedQueueCount(), k.handedOver);
        // The kept ones and the new project's track.
        EXPECT_EQ(q.GetTrackQueueCount(), k.kept + 1);
        size_t notes = 0;
        for (int i = 0; i < block->writeIndex.load(); ++i)
            if (IsNoteOn(block->entries[i], 72)) ++notes;
        EXPECT_EQ(notes, 4u) << "the new project's notes in its first window";
        q.RefreshPlayedClips(other);
        EXPECT_EQ(q.GetDiscardedQueueCount(), 0);

        pump->SetProject(seq);
        ASSERT_TRUE(q.RefreshPlayedClips(seq, TRUE));
        PumpWindow(0, 960, true);
        q.RefreshPlayedClips(seq);
        CSeq::Close(other);
    }
}

// The mixer's controls moved while the song plays: the UI thread mutes and unmutes, solos another
// track, moves the playing track between two outputs and sets its channel and time offset, 2,000
// times each, while the play thread's windows read them (a hardware track and one feeding the
// synth, whose mute is read every pass). Every note goes to one of the two outputs, and once the
// edits stop a pass plays every note where the last settings put it.
TEST_F(PlayWhileEditingTest, WindowsWhileTheTracksOutputChannelOffsetAndMuteAreSet) {
    plugIns.synth = true;
    CStream* hardware = NewClip(0, 0);
    CStream* synth = NewClip(1, 5);
    CStream* other = NewClip(2, 2);
    ASSERT_TRUE(hardware && synth && other);
    for (LONG t = 0; t < 38400; t += 240)
        for (CStream* c : {hardware, synth, other}) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, 60, 100, 100)));
    pump->GetQueues().RefreshPlayedClips(seq, TRUE);
    CStrip& strip = hardware->GetTrack()->GetStrip();
    CStrip& synthStrip = synth->GetTrack()->GetStrip();
    CStrip& otherStrip = other->GetTrack()->GetStrip();
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0}, misrouted{0}, notes{0};
    std::thread play = Play(stop, windows, [&](const SeqPlayEntry& e) {
        if (e.kindMsg >> 28 != kPlayShortMsg || (e.kindMsg & 0xF0) != 0x90 || !(e.kindMsg & 0xFF0000)) return;
        const auto out = reinterpret_cast<uintptr_t>(e.out);
        if (out != 0x100 && out != 0x101 && out != 0x102) misrouted.fetch_add(1, std::memory_order_relaxed);
        notes.fetch_add(1, std::memory_order_relaxed);
    });
    for (int i = 0; i < 2000; ++i) {
        const bool odd = i % 2 != 0;
        strip.SetMuteState(odd ? CStrip::kMuteExplicit : 0, odd ? 0 : CStrip::kMuteExplicit);
        synthStrip.SetMuteState(odd ? 0 : CStrip::kMuteExplicit, odd ? CStrip::kMuteExplicit : 0);
        otherStrip.SetSolo(i % 4 == 1);
        strip.SetOutputPort(odd ? 1 : 0);
        strip.SetChannel(i % 16);
        const LONG offset = odd ? 10 : 0;
        strip.SetTimeOffset(&offset);
        if (i % 100 == 0) WaitForProgress(windows);
    }
    stop = true;
    play.join();
    strip.SetMuteState(0, CStrip::kMuteExplicit);
    synthStrip.SetMuteState(0, CStrip::kMuteExplicit);
    otherStrip.SetSolo(FALSE);
    EXPECT_GT(windows.load(), 20);
    EXPECT_GT(notes.load(), 0);
    EXPECT_EQ(misrouted.load(), 0);
    // The last settings: output 1, channel 16, offset 10, nothing muted or soloed.
    size_t onOne = 0, onTwo = 0;
    for (LONG start = 0; start < 38400 + 960; start += 960) {
        for (const std::string& e : Pump(start, start + 960, start == 0)) {
            if (e.find(" k" + std::to_string(kPlayShortMsg) + " ") == std::string::npos) continue;
            if (e.find(" o101 ") != std::string::npos && e.find(" 643C9F ") != std::string::npos) ++onOne;
            if (e.find(" o102 ") != std::string::npos && e.find(" 643C90 ") != std::string::npos) ++onTwo;
        }
    }
    EXPECT_EQ(onOne, 160u) << "the moved track's notes on output 1, channel 16";
    EXPECT_EQ(onTwo, 160u);
}

// The UI thread sets a track's bank, patch and bank select method 2,000 times, publishing after
// each set of three, while the play thread starts from the top over and over, putting the track's
// patch into the window ahead of its first note: every patch a start plays is one the UI thread
// set whole, and the start after the last edit plays the last patch. The play thread sends nothing
// itself (the strip's own patch send allocates and sends at once).
TEST_F(PlayWhileEditingTest, StartsWhilePatchesAreSetSendEachPatchAsItWasSet) {
    stripLink.played = TRUE;
    CStream* clip = PublishedClip(0, 1, 960);
    ASSERT_NE(clip, nullptr);
    CStrip& strip = clip->GetTrack()->GetStrip();
    strip.SetChannel(3);
    CPumpQueues& q = pump->GetQueues();
    ASSERT_TRUE(q.RefreshPlayedClips(seq));
    // The channel's messages a start window writes before its first note-on.
    using Sent = std::vector<DWORD>;
    auto patchOfStart = [this] {
        Sent sent;
        for (int i = 0; i < block->writeIndex.load(); ++i) {
            const SeqPlayEntry& e = block->entries[i];
            if (e.kindMsg >> 28 != kPlayShortMsg) continue;
            const DWORD msg = e.kindMsg & 0xFFFFFF;
            if ((msg & 0xF0) == 0x90) break;
            if ((msg & 0x0F) == 3) sent.push_back(msg);
        }
        return sent;
    };
    auto patchOf = [](LONG bank, LONG number, LONG method) {
        CEvent patch(static_cast<BYTE>(EventKind::PATCH | 3));
        SetPatchFields(patch, static_cast<int>(number), static_cast<int>(method), static_cast<int>(bank));
        DWORD messages[3];
        const int n = PatchMessages(patch, 3, messages);
        return Sent(messages, messages + std::max(0, n));
    };
    std::atomic<bool> stop{false};
    std::atomic<long> starts{0};
    std::vector<Sent> played;
    std::thread play([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            PumpWindow(0, 960, true);
            played.push_back(patchOfStart());
            starts.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const std::thread::id playId = play.get_id();
    for (LONG i = 1; i <= 2000; ++i) {
        strip.SetBank(i);
        strip.SetPatch(i % 128);
        strip.SetBankSelectMethod(i % 4);
        q.RefreshPlayedClips(seq);
        if (i % 100 == 0) WaitForProgress(starts);
    }
    stop = true;
    play.join();
    long sent = 0, torn = 0;
    for (const Sent& p : played) {
        if (p.empty()) continue;  // the patch before the first edit: none
        ++sent;
        bool made = false;
        for (LONG i = 1; i <= 2000 && !made; ++i) made = p == patchOf(i, i % 128, i % 4);
        if (!made) ++torn;
    }
    EXPECT_GT(sent, 10);
    EXPECT_EQ(torn, 0) << "a start sent a patch no edit made";
    long sentByThePlayThread = 0;
    for (const pumptest::PumpStripLink::Patch& p : stripLink.Patches())
        if (p.thread == playId) ++sentByThePlayThread;
    EXPECT_EQ(sentByThePlayThread, 0) << "the play thread sent a patch itself";
    // A start with a patch to send allocates nothing and waits for nothing.
    const talvotest::RealTimeCounts counts = CountedStart();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    EXPECT_EQ(patchOfStart(), patchOf(2000, 2000 % 128, 0));
    EXPECT_FALSE(patchOfStart().empty());
}

// A start of a project with more clips and more connected tracks than the pump's first room: the
// publish made the room for them beforehand, so the start's window allocates nothing, and every
// clip plays.
TEST_F(PlayWhileEditingTest, AStartOfAProjectWithManyClipsFindsTheirRoomMadeByThePublish) {
    for (LONG id = 0; id < 4; ++id) {
        CStream* first = NewClip(id, 1);
        ASSERT_NE(first, nullptr);
        for (int k = 0; k < 100; ++k) {
            CStream* c = k ? CStream::Create(first->GetTrack(), 8, CStream::kListedClip) : first;
            ASSERT_NE(c, nullptr) << id << " " << k;
            if (k) c->SetLength(CXTime(c->GetAbsoluteStart().PeekConverter(), 38400LL * 65536), 0);
            ASSERT_TRUE(c->AppendEvent(pumptest::Note(static_cast<LONG>(id * 100 + k), 60, 100, 10)));
        }
    }
    ASSERT_TRUE(pump->RefreshPlayedClips(seq, TRUE));
    // The stand-ins' logs have their room too: this is the first start.
    plugIns.notices.reserve(64);
    plugIns.windows.reserve(64);
    core.calls.reserve(1024);
    for (WORD index = 0; index < 8; ++index) core.mutes[index] = {0, 0};
    const talvotest::RealTimeCounts counts = CountedStart();
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    EXPECT_EQ(pump->GetActiveClipCount(), 400);
    EXPECT_EQ(NotesPlayed(960), 400);
}

// The now time moved on the UI thread (the transport's locates) while the play thread's starts ask
// each track's mute state, which reads the now time for mute automation: no race on the project's
// time (ThreadSanitizer), and every start plays the track's first note.
TEST_F(PlayWhileEditingTest, StartsWhileTheNowTimeIsMoved) {
    ASSERT_NE(PublishedClip(0, 1, 960), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> starts{0}, silentStarts{0};
    std::thread play([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            PumpWindow(0, 960, true);
            long notes = 0;
            for (int i = 0; i < block->writeIndex.load(); ++i)
                if (IsNoteOn(block->entries[i])) ++notes;
            if (notes != 1) silentStarts.fetch_add(1, std::memory_order_relaxed);
            starts.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(seq->SetNowFixedTicks(static_cast<LONGLONG>(i % 40) * 960 * 65536), S_OK) << i;
        if (i % 200 == 0) WaitForProgress(starts);
    }
    stop = true;
    play.join();
    EXPECT_GT(starts.load(), 10);
    EXPECT_EQ(silentStarts.load(), 0);
}

// A track added while the song plays under an id the play thread never met: the next start from
// the top plays it with a queue pair made when the edit was published, so that start window
// allocates nothing on the play thread.
TEST_F(PlayWhileEditingTest, ATrackAddedWhilePlayingGetsItsQueuesFromThePublishNotThePlayThread) {
    CStream* first = NewClip(0, 1);
    ASSERT_NE(first, nullptr);
    for (LONG t = 0; t < 3840; t += 240) ASSERT_TRUE(first->AppendEvent(pumptest::Note(t, 60, 100, 100)));
    CPumpQueues& q = pump->GetQueues();
    auto startWindow = [&] { PumpWindow(0, 960, true); };
    // Warm-up with a second track, taken out before the one added below: the start's own lists
    // have room for two tracks' clips.
    CStream* leaving = NewClip(1, 3);
    ASSERT_NE(leaving, nullptr);
    ASSERT_TRUE(leaving->AppendEvent(pumptest::Note(0, 50, 100, 100)));
    ASSERT_TRUE(q.RefreshPlayedClips(seq, TRUE));
    startWindow();
    startWindow();
    CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(scratch, nullptr);
    leaving->GetTrack()->MoveToProject(scratch);
    eng.topology.order.erase(std::find(eng.topology.order.begin(), eng.topology.order.end(), 1));
    ASSERT_TRUE(q.RefreshPlayedClips(seq));
    const int queues = q.GetTrackQueueCount();
    CStream* added = NewClip(7, 2);
    ASSERT_NE(added, nullptr);
    for (LONG t = 0; t < 3840; t += 240) ASSERT_TRUE(added->AppendEvent(pumptest::Note(t, 72, 100, 100)));
    ASSERT_TRUE(q.RefreshPlayedClips(seq));
    EXPECT_GE(q.GetSpareQueueCount(), 1);
    const talvotest::RealTimeCounts counts = CountedStart();
    EXPECT_EQ(q.GetTrackQueueCount(), queues + 1);
    EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << counts;
    size_t addedNotes = 0;
    for (int i = 0; i < block->writeIndex.load(); ++i)
        if (pumptest::EntryText(block->entries[i]).find(" o102 ") != std::string::npos) ++addedNotes;
    EXPECT_EQ(addedNotes, 4u) << "the added track plays from the start";
    CSeq::Close(scratch);
}

// A mute group as the automation server's is: every read of its value takes the group's own lock,
// which the editing thread holds while it changes the group.
struct LockingMuteGroup final : UnusedGroup {
    std::mutex lock;
    double value = 0.0;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetValueAt)(LONGLONG, double* v) override {
        std::lock_guard<std::mutex> hold(lock);
        *v = value;
        return S_OK;
    }
};

// The track's mute connection, a member of that group.
struct MuteConnection final : UnusedConnection {
    LockingMuteGroup* group = nullptr;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetConnectionGroup)(IParamConnectionGroup** out) override {
        *out = group;
        group->AddRef();
        return S_OK;
    }
};

class MuteHolder final : public FakeHolder {
public:
    MuteHolder(int* alive, IParamConnection* mute) : FakeHolder(alive), m_mute(mute) {}
    IParamConnection* GetTrackMuteConnection() override { return m_mute; }

private:
    IParamConnection* m_mute;
};

struct MuteHolderLink final : FakeTrackLink {
    IParamConnection* mute = nullptr;
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override { return new MuteHolder(&alive, mute); }
};

class MuteAutomationWhilePlaying : public PlayWhileEditingTest {
protected:
    void SetUp() override {
        connection.group = &group;
        link.mute = &connection;
        projectServices.trackLink = &link;
        PlayWhileEditingTest::SetUp();
        // A track of a live project gets its connection holder when it is made.
        seq->SetLive(TRUE);
        CStream* c = NewClip(0, 1);
        ASSERT_NE(c, nullptr);
        track = c->GetTrack();
        ASSERT_EQ(track->GetMuteGroup(), &group);
        for (LONG t = 0; t < 3840; t += 240) ASSERT_TRUE(c->AppendEvent(pumptest::Note(t, 60, 100, 100)));
    }
    LockingMuteGroup group;
    MuteConnection connection;
    MuteHolderLink link;
    CTrack* track = nullptr;
};

// A start posts each track's mute to the core, mute automation included. The automation's state at
// the start comes with the tracks the start publishes: the play thread never asks the mute group,
// so a start while the editing thread holds the group's lock neither waits for it nor reads what
// the group holds since the publish (the next publish brings that).
TEST_F(MuteAutomationWhilePlaying, AStartTakesTheAutomatedMuteAsPublishedAndNeverWaitsOnTheMuteGroup) {
    CPumpQueues& q = pump->GetQueues();
    const LONG index = track->GetIndex();
    ASSERT_GE(index, 0);
    const WORD id = static_cast<WORD>(index);
    core.mutes[id] = {0, 0};  // the stand-in's record made before the count
    ASSERT_TRUE(q.RefreshPlayedClips(seq, TRUE));
    PumpWindow(0, 960, true);  // warm-up: the start's own lists
    struct Case {
        double value;
        bool publish;
        bool muted;
    } cases[] = {{1.0, true, true}, {0.0, false, true}, {0.0, true, false}, {0.75, false, false}, {0.75, true, true},
                 {0.5, true, false}};
    for (const Case& c : cases) {
        group.value = c.value;
        if (c.publish) q.RefreshPlayedClips(seq, TRUE);  // as the transport's start does
        core.mutes[id] = {0, 0};
        std::mutex doneLock;
        std::condition_variable doneSignal;
        bool started = false;
        talvotest::RealTimeCounts counts;
        std::unique_lock<std::mutex> editing(group.lock);
        std::thread play([&] {
            counts = CountedStart();
            std::lock_guard<std::mutex> hold(doneLock);
            started = true;
            doneSignal.notify_one();
        });
        // A start that waits for the lock ends only once the lock is let go: the deadline is for
        // that failure alone.
        bool startedWhileHeld = false;
        {
            std::unique_lock<std::mutex> wait(doneLock);
            startedWhileHeld = doneSignal.wait_for(wait, std::chrono::seconds(5), [&] { return started; });
        }
        editing.unlock();
        play.join();
        EXPECT_TRUE(startedWhileHeld) << c.value << " the start waited for the mute group's lock";
        EXPECT_EQ(counts, talvotest::RealTimeCounts{}) << c.value << ": " << counts;
        EXPECT_EQ(core.mutes[id].second, 0xFF) << c.value;
        EXPECT_EQ((core.mutes[id].first & CStrip::kMuteAutomation) != 0, c.muted) << c.value << " published " << c.publish;
    }
}

// A track's connection holder counting the windows played into it.
class CountingHolder final : public FakeHolder {
public:
    CountingHolder(int* alive, std::atomic<long>* played) : FakeHolder(alive), m_played(played) {}
    LONG PlayConnectionEvents(DWORD, DWORD, DWORD, DWORD, DWORD) override {
        m_played->fetch_add(1, std::memory_order_relaxed);
        return 1;
    }

private:
    std::atomic<long>* m_played;
};

struct CountingHolderLink final : FakeTrackLink {
    std::atomic<long> played{0};
    ITrackConnectionHolder* CreateConnectionHolder(CTrack*, BOOL) override { return new CountingHolder(&alive, &played); }
};

class ConnectionsWhilePlaying : public PlayWhileEditingTest {
protected:
    void SetUp() override {
        projectServices.trackLink = &link;
        PlayWhileEditingTest::SetUp();
        seq->SetLive(TRUE);
    }
    CountingHolderLink link;
};

// The track's connection holder goes when its project stops being live and a new one comes when it
// is live again, 300 times, while the play thread's windows play into whichever the track has:
// never one freed (AddressSanitizer) nor one being set (ThreadSanitizer). Windows play into each
// new holder, and the last one is the only one of them left.
TEST_F(ConnectionsWhilePlaying, HoldersMadeAndDestroyedWhileWindowsPlayIntoThem) {
    CStream* c = PublishedClip(0, 1, 240);
    ASSERT_NE(c, nullptr);
    CTrack* track = c->GetTrack();
    ASSERT_NE(track->GetConnectionHolder(), nullptr);
    const int holders = link.alive;  // the project's others too
    std::atomic<bool> stop{false};
    std::atomic<long> windows{0};
    std::thread play = Play(stop, windows);
    for (int i = 0; i < 300; ++i) {
        WaitForProgress(link.played);
        seq->SetLive(FALSE);
        ASSERT_EQ(track->SyncConnections(), S_OK) << i;
        ASSERT_EQ(track->GetConnectionHolder(), nullptr) << i;
        if (i % 2) WaitForProgress(windows);
        seq->SetLive(TRUE);
        ASSERT_EQ(track->SyncConnections(), S_OK) << i;
        ASSERT_NE(track->GetConnectionHolder(), nullptr) << i;
    }
    WaitForProgress(link.played);
    stop = true;
    play.join();
    EXPECT_EQ(link.alive, holders);
    EXPECT_EQ(NotesPlayed(38400), c->GetEventCount());
}

}  // namespace
