#include "model/RecordStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "model/EventKinds.h"
#include "model/MfxEvent.h"
#include "model/Stream.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

// A track that keeps the clips listed in it (takes are listed when recording finishes).
class RecClipTrack : public FakeProjectTrack {
public:
    RecClipTrack(CSeq* project, LONG id) : FakeProjectTrack(project, id) {}
    BOOL InsertClipAt(LONG, CStream* s) override {
        clips.push_back(s);
        return TRUE;
    }
    BOOL RemoveClip(CStream* s) override {
        auto it = std::find(clips.begin(), clips.end(), s);
        if (it == clips.end()) return FALSE;
        clips.erase(it);
        return TRUE;
    }
    LONG GetClipCount() override { return static_cast<LONG>(clips.size()); }
    std::vector<CStream*> clips;
};

// Plain controllers, patches placed after their time, a settable record range.
class RecEngine : public IRecordStreamEngine {
public:
    void ResetParameterStates() override { ++resets; }
    int TranslateController(LONG tick, int port, int channel, int number, int value, CEvent*, CEvent* out) override {
        *out = CEvent(static_cast<BYTE>(EventKind::CONTROL | channel), number, value);
        out->SetTicks(tick);
        out->port = static_cast<WORD>(port);
        return 1;
    }
    LONG PlacePatch(CStream* take, const CEvent& patch) override {
        CEvent e(patch);
        const LONG at = take->UpperBoundTicks(e.GetTime(take->GetAbsoluteStart().PeekConverter()));
        return take->PlaceEvent(at, &e) ? at : -1;
    }
    BOOL GetRecordRangeEnd(LONG* end) override {
        if (rangeEnd < 0) return FALSE;
        *end = rangeEnd;
        return TRUE;
    }
    void StopRecording() override { ++stops; }
    void RemoveStreamFromEngine(CStream*) override { ++removed; }
    int resets = 0, stops = 0, removed = 0;
    LONG rangeEnd = -1;
};

struct RecNote {
    LONG start;
    int key;
    DWORD duration;
    bool operator==(const RecNote& o) const { return start == o.start && key == o.key && duration == o.duration; }
};

DWORD RecOn(int key, int vel = 100, int ch = 0) { return 0x90u | ch | key << 8 | vel << 16; }
DWORD RecOff(int key, int ch = 0) { return 0x80u | ch | key << 8 | 64 << 16; }
DWORD RecCc(int n, int v, int ch = 0) { return 0xB0u | ch | n << 8 | v << 16; }

LONG RecTicks(const CEvent& e) { return static_cast<LONG>(e.GetFixedTicks() / xtime::kFixedPerTick); }

class RecordStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        services.engineObjects = &eng;
        services.hostParts = &hostFactory;
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        track = new RecClipTrack(seq, 1);
        ASSERT_EQ(seq->InsertTrack(track), S_OK);
        ASSERT_EQ(seq->InsertTrack(new RecClipTrack(seq, 2)), S_OK);
        rec.SetRecordTrack(seq, 1);
    }
    void TearDown() override {
        rec.FinishRecording(seq, 0, TRUE);
        for (CStream* s : std::vector<CStream*>(track->clips)) CStream::Destroy(s);
        EXPECT_EQ(CSeq::Close(seq), S_OK);
    }
    CStream* Current() {
        CStream* s = nullptr;
        rec.GetCurrentRecordStream(&s);
        return s;
    }
    static std::vector<CEvent> Events(CStream* s) {
        std::vector<CEvent> out;
        for (LONG i = 0; s && i < s->GetEventCount(); ++i) {
            CEvent e;
            s->GetAbsoluteEvent(&e, i);
            out.push_back(e);
        }
        return out;
    }
    static std::vector<RecNote> Notes(CStream* s) {
        std::vector<RecNote> out;
        for (const CEvent& e : Events(s))
            if (e.GetKind() == EventKind::NOTE) out.push_back({RecTicks(e), e.GetKey(), e.GetDurationTicks()});
        return out;
    }

    FakeEngineObjects eng;
    FakeHostFactory hostFactory;
    ProjectServices services;
    CSeq* seq = nullptr;
    RecClipTrack* track = nullptr;
    RecEngine engine;
    CRecordStreams rec{&engine};
};

TEST_F(RecordStreamsTest, MessagesBecomeNotesAndEventsOfTheTake) {
    struct Case {
        const char* name;
        std::vector<std::pair<LONG, DWORD>> input;
        std::vector<RecNote> notes;
        LONG events;
    };
    const std::vector<Case> cases = {
        {"on then off 480 later", {{0, RecOn(60)}, {480, RecOff(60)}}, {{0, 60, 480}}, 1},
        {"unmatched note-off", {{100, RecOff(60)}}, {}, 0},
        {"second note-on closes the first", {{0, RecOn(60)}, {100, RecOn(60)}, {300, RecOff(60)}}, {{0, 60, 100}, {100, 60, 200}}, 2},
        {"velocity 0 is a note-off", {{0, RecOn(62)}, {240, RecOn(62, 0)}}, {{0, 62, 240}}, 1},
        {"all notes off never lands", {{0, RecCc(123, 0)}, {10, RecCc(7, 90)}}, {}, 1},
        {"keys and channels are apart", {{0, RecOn(60, 90, 0)}, {0, RecOn(60, 90, 1)}, {50, RecOff(60, 1)}, {90, RecOff(60, 0)}},
         {{0, 60, 90}, {0, 60, 50}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rec.PrepareRecordStreams(seq));
        for (const auto& [t, m] : c.input) rec.RecordMidiMessage(t, 0, m);
        CStream* take = Current();
        EXPECT_EQ(Notes(take), c.notes);
        EXPECT_EQ(take->GetEventCount(), c.events);
        rec.FinishRecording(seq, 1000, TRUE);
    }
}

TEST_F(RecordStreamsTest, ChannelMessagesKeepTheirFields) {
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    rec.RecordMidiMessage(-5, 3, 0xA2u | 61 << 8 | 70 << 16);   // key aftertouch, time clamped to 0
    rec.RecordMidiMessage(10, 3, 0xD2u | 33 << 8);              // channel aftertouch
    rec.RecordMidiMessage(20, 3, 0xE2u | 0x05 << 8 | 0xC0 << 16);  // wheel: data2 limited to 7 bits
    rec.RecordMidiMessage(30, 3, 0xC2u | 17 << 8);              // patch
    rec.RecordMidiMessage(40, 3, 0xF8u);                        // not a channel message
    const std::vector<CEvent> ev = Events(Current());
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, EventKind::KEYAFT | 2);
    EXPECT_EQ(RecTicks(ev[0]), 0);
    EXPECT_EQ(ev[0].GetKey(), 61);
    EXPECT_EQ(ev[0].GetAftVal(), 70);
    EXPECT_EQ(ev[0].port, 3);
    EXPECT_EQ(ev[1].kind, EventKind::CHANAFT | 2);
    EXPECT_EQ(ev[1].GetAftVal(), 33);
    EXPECT_EQ(ev[2].kind, EventKind::WHEEL | 2);
    EXPECT_EQ(ev[2].GetValue14(), 0x05 | 0x40 << 7);
    EXPECT_EQ(ev[3].kind, EventKind::PATCH | 2);
    EXPECT_EQ(RecTicks(ev[3]), 30);
}

// A note-on stored before events already in the take must close at its own index, not at the
// last event's.
TEST_F(RecordStreamsTest, APendingNoteKeepsItsIndexWhenEarlierEventsArrive) {
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    rec.RecordMidiMessage(500, 0, RecCc(7, 100));
    rec.RecordMidiMessage(100, 1, RecOn(64));     // lands before the controller
    rec.RecordMidiMessage(50, 2, RecCc(10, 20));  // lands before the note: its index moves on
    rec.RecordMidiMessage(580, 1, RecOff(64));
    EXPECT_EQ(Notes(Current()), (std::vector<RecNote>{{100, 64, 480}}));
    const std::vector<CEvent> ev = Events(Current());
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[2].kind, EventKind::CONTROL);
    EXPECT_EQ(ev[2].GetCtrlVal(), 100);
}

TEST_F(RecordStreamsTest, LoopPassesGiveOneTakeEach) {
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    for (int pass = 0; pass < 3; ++pass) {
        rec.RecordMidiMessage(pass * 1000 + 10, 0, RecOn(60 + pass));
        if (pass < 2) {
            rec.IncrementPass();
            rec.AdvanceRecordStream(pass * 1000 + 900);  // closes the note held over the wrap
            rec.AddSpareRecordStream(seq);
        }
    }
    EXPECT_TRUE(rec.HasCompletedPass());
    EXPECT_EQ(rec.FinishRecording(seq, 2500, FALSE), 3);
    const std::vector<CStream*>& takes = rec.GetFinishedRecordStreams();
    ASSERT_EQ(takes.size(), 3u);
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(rec.GetTakePass(takes[pass]), pass);
        EXPECT_EQ(takes[pass]->GetCreationKind(), CStream::kListedClip);
        EXPECT_EQ(Notes(takes[pass]), (std::vector<RecNote>{{pass * 1000 + 10, 60 + pass, pass < 2 ? 890u : 490u}}));
    }
    EXPECT_EQ(track->clips, takes);
    EXPECT_EQ(engine.stops, 0);
}

// Record placement 0 starts a take at the current time plus the track's time offset, the next
// pass's take at the wrap; any other placement leaves the start to the take's first event. A take
// never starts after its first event, and each take carries its pass.
TEST_F(RecordStreamsTest, TakesArePlacedAtTheCurrentTimeAndCarryTheirPass) {
    const LONG offset = 120;
    track->GetStrip().SetTimeOffset(&offset);
    struct Case {
        LONG placement;
        LONG firstNote;
        LONG firstStart, secondStart;  // ticks of the finished takes
    } cases[] = {
        {0, 2100, 1920 + 120, 3000 + 120},
        {0, 1000, 1000, 3000 + 120},  // a note before the placement moves the take's start to it
        {1, 2100, 2100, 3200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.placement << " " << c.firstNote);
        seq->SetRecordPlacement(c.placement);
        ASSERT_EQ(seq->SetNowFixedTicks(1920 * xtime::kFixedPerTick), S_OK);
        ASSERT_TRUE(rec.PrepareRecordStreams(seq));
        ASSERT_EQ(Current()->GetPass(), 0);
        rec.RecordMidiMessage(c.firstNote, 0, RecOn(60));
        rec.RecordMidiMessage(c.firstNote + 100, 0, RecOff(60));
        rec.IncrementPass();
        rec.AdvanceRecordStream(3000);
        rec.AddSpareRecordStream(seq);
        rec.RecordMidiMessage(3200, 0, RecOn(62));
        ASSERT_EQ(rec.FinishRecording(seq, 3500, FALSE), 2);
        const std::vector<CStream*> takes = rec.GetFinishedRecordStreams();
        ASSERT_EQ(takes.size(), 2u);
        const LONG starts[] = {c.firstStart, c.secondStart};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(takes[i]->GetPass(), static_cast<LONG>(i));
            EXPECT_EQ(rec.GetTakePass(takes[i]), static_cast<LONG>(i));
            EXPECT_EQ(takes[i]->GetAbsStart().GetFixedTicks() / xtime::kFixedPerTick, starts[i]);
        }
        EXPECT_EQ(Notes(takes[0]), (std::vector<RecNote>{{c.firstNote, 60, 100u}}));
        EXPECT_EQ(Notes(takes[1]), (std::vector<RecNote>{{3200, 62, 300u}}));
        for (CStream* s : std::vector<CStream*>(track->clips)) CStream::Destroy(s);
        track->clips.clear();
    }
}

// An idle step stores what queued up at once and fits the take's window once: the take's events,
// start and end are those of storing each message on its own, also where a note before the take's
// start moves it earlier and a note held over the others makes it longer.
TEST_F(RecordStreamsTest, StoringManyMessagesAtOnceGivesTheTakeOfStoringThemOneByOne) {
    const std::vector<std::pair<LONG, DWORD>> input = {
        {2000, RecOn(60)}, {2100, RecCc(7, 90)}, {2200, RecOff(60)}, {1000, RecOn(48)},
        {2300, RecOn(64)}, {2400, RecOn(67)}, {2400, RecOff(64)}, {2500, RecOff(48)}, {3900, RecOff(67)},
    };
    struct Window {
        LONGLONG start, end, length;
        std::vector<RecNote> notes;
        LONG events;
        bool operator==(const Window& o) const {
            return start == o.start && end == o.end && length == o.length && notes == o.notes && events == o.events;
        }
    };
    auto record = [&](bool eachAlone) {
        seq->SetRecordPlacement(0);
        EXPECT_EQ(seq->SetNowFixedTicks(1920 * xtime::kFixedPerTick), S_OK);
        EXPECT_TRUE(rec.PrepareRecordStreams(seq));
        for (const auto& [t, m] : input) {
            rec.RecordMidiMessage(t, 0, m);
            if (eachAlone) rec.StoreQueuedEvents();
        }
        CStream* take = Current();
        Window w{take->GetAbsStart().GetFixedTicks(), take->GetAbsEnd().GetFixedTicks(),
                 take->GetLength().GetFixedTicks(&take->GetAbsStart()), Notes(take), take->GetEventCount()};
        rec.FinishRecording(seq, 4000, TRUE);
        return w;
    };
    const Window alone = record(true);
    const Window together = record(false);
    EXPECT_EQ(alone.start / xtime::kFixedPerTick, 1000);
    EXPECT_EQ(alone.end / xtime::kFixedPerTick, 3900);
    EXPECT_EQ(alone.notes, (std::vector<RecNote>{{1000, 48, 1500}, {2000, 60, 200}, {2300, 64, 100}, {2400, 67, 1500}}));
    EXPECT_TRUE(together == alone) << together.start << " " << together.end << " " << together.length << " "
                                   << together.events;
}

// A store step appends what it drained to its take in one pass; each event placed on its own must
// give the same take: every stored record (relative time, kind, port, data, length), the origin and
// the window, at each step and after the finish. And a copy of the events kept up to date from the
// take's edit log, as the played clips are, must read what the take holds after every step.
TEST_F(RecordStreamsTest, TheBulkStoreGivesTheTakeOfPlacingEachEventOnItsOwn) {
    using Step = std::vector<std::pair<LONG, DWORD>>;
    struct Case {
        const char* name;
        std::vector<Step> steps;  // messages stored at each idle step
    };
    // Steps of 1,800 overlapping notes each: the take's store grows past its first room while a
    // step writes into it.
    std::vector<Step> long_;
    for (int step = 0; step < 4; ++step) {
        Step messages;
        for (int n = 0; n < 1800; ++n) {
            const LONG t = (step * 1800 + n) * 10;
            const int key = 40 + n % 24;
            messages.push_back({t, RecOn(key)});
            if (n >= 3) messages.push_back({t + 5, RecOff(40 + (n - 3) % 24)});
        }
        long_.push_back(messages);
    }
    const Case cases[] = {
        {"more notes than the take's first room, over steps", long_},
        {"nothing", {{}}},
        {"one note", {{{480, RecOn(60)}, {720, RecOff(60)}}}},
        {"overlapping notes, closed in later steps",
         {{{0, RecOn(60)}, {100, RecOn(64)}, {100, RecOn(67)}}, {{200, RecOff(64)}, {300, RecOn(64)}},
          {{400, RecOff(60)}, {400, RecOff(67)}, {900, RecOff(64)}}}},
        {"a key struck again while it sounds", {{{0, RecOn(60)}, {50, RecOn(60)}, {80, RecOff(60)}, {90, RecOff(60)}}}},
        {"controllers, wheel and aftertouch among notes",
         {{{10, RecOn(50)}, {10, RecCc(7, 90)}, {20, 0xE00000u | 0x40u << 16}, {30, RecCc(10, 3)}, {40, 0xD00000u | 77u << 8},
           {50, 0xA00000u | 50u << 8 | 20u << 16}, {60, RecOff(50)}, {70, RecCc(64, 127)}}}},
        {"an event earlier than the last", {{{1000, RecOn(60)}, {500, RecOn(48)}, {1200, RecOff(60)}, {1300, RecOff(48)}}}},
        {"channels apart", {{{0, RecOn(60, 90, 0)}, {0, RecOn(60, 90, 3)}, {5, RecOff(60, 3)}}, {{9, RecOff(60, 0)}}}},
        {"a note left sounding", {{{0, RecOn(60)}, {100, RecOn(62)}, {200, RecOff(62)}}}},
        {"a key stored in a step struck again in the next, and a note-on of velocity 0 as release",
         {{{0, RecOn(60)}, {10, RecOn(62)}}, {{20, RecOn(62)}, {30, RecOn(60, 0)}, {40, RecOff(62)}, {45, RecOn(62, 0)}}}},
        {"times before zero among notes", {{{-5, RecOn(60)}, {-3, RecOn(62)}, {4, RecOff(60)}, {-1, RecOff(62)}}}},
        {"the same note shorter than a tick, then again at once",
         {{{100, RecOn(70)}, {100, RecOff(70)}, {100, RecOn(70)}, {101, RecOff(70)}, {101, RecOn(70, 1, 15)}}}},
    };
    struct Record {
        BYTE kind;
        WORD port;
        ULONGLONG time;
        DWORD data, duration;
        bool operator==(const Record& o) const {
            return kind == o.kind && port == o.port && time == o.time && data == o.data && duration == o.duration;
        }
    };
    struct Picture {
        LONGLONG origin = 0, start = 0, end = 0;
        std::vector<Record> records;
        bool operator==(const Picture& o) const {
            return origin == o.origin && start == o.start && end == o.end && records == o.records;
        }
    };
    auto picture = [](CStream* take) {
        Picture p;
        p.origin = take->GetAbsoluteStart().GetFixedTicks();
        p.start = take->GetAbsStart().GetFixedTicks();
        p.end = take->GetAbsEnd().GetFixedTicks();
        for (LONG i = 0; i < take->GetEventCount(); ++i) {
            const CEvent* e = take->GetEventAt(i);
            ULONGLONG t = 0;
            std::memcpy(&t, e->rawTime, sizeof t);
            p.records.push_back({e->kind, e->port, t, e->dataWord, e->duration});
        }
        return p;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = [&](BOOL bulk) {
            rec.SetStoreInBulk(bulk);
            seq->SetRecordPlacement(0);
            EXPECT_EQ(seq->SetNowFixedTicks(240 * xtime::kFixedPerTick), S_OK);
            EXPECT_TRUE(rec.PrepareRecordStreams(seq));
            std::vector<Picture> pictures;
            CStream* take = Current();
            std::vector<Record> played;  // the copy the edit log keeps up to date
            uint64_t seen = take->EventEdits().Last();
            for (const Step& step : c.steps) {
                for (const auto& [t, m] : step) rec.RecordMidiMessage(t, 0, m);
                rec.StoreQueuedEvents();
                const Picture now = picture(take);
                // The events before the earliest change and after the shortest unchanged tail stay.
                LONG first = LONG(now.records.size()), tail = first;
                bool any = false;
                const BOOL known = take->EventEdits().Since(seen, [&](LONG f, LONG t, LONG) {
                    first = std::min(first, f);
                    tail = std::min(tail, t);
                    any = true;
                });
                if (known && any) {
                    std::vector<Record> next(played.begin(), played.begin() + std::min<size_t>(size_t(first), played.size()));
                    for (LONG i = first; i < LONG(now.records.size()) - tail; ++i) next.push_back(now.records[size_t(i)]);
                    next.insert(next.end(), played.end() - std::min<size_t>(size_t(tail), played.size()), played.end());
                    played.swap(next);
                }
                if (known) {
                    EXPECT_TRUE(played == now.records) << "the edit log missed a change";
                } else {
                    played = now.records;  // too many edits to follow: read whole
                }
                seen = take->EventEdits().Last();
                pictures.push_back(now);
            }
            const bool kept = take->GetEventCount() > 0;
            EXPECT_EQ(rec.FinishRecording(seq, 2000, FALSE), kept ? 1 : 0);
            if (kept) {
                pictures.push_back(picture(take));
                // The end the finish was told is the one its events give when read again.
                CXTime told, read;
                take->GetContentEnd(&told, 0, FALSE);
                take->MarkContentStale();
                take->GetContentEnd(&read, 0, FALSE);
                EXPECT_EQ(told.GetFixedTicks(), read.GetFixedTicks()) << (bulk ? "in bulk" : "alone");
            }
            for (CStream* s : std::vector<CStream*>(track->clips)) CStream::Destroy(s);
            track->clips.clear();
            return pictures;
        };
        const std::vector<Picture> alone = record(FALSE);
        const std::vector<Picture> bulk = record(TRUE);
        ASSERT_EQ(alone.size(), bulk.size());
        for (size_t i = 0; i < alone.size(); ++i) {
            EXPECT_TRUE(alone[i] == bulk[i]) << "step " << i << ": " << alone[i].records.size() << " records, "
                                             << bulk[i].records.size() << " in bulk; window " << alone[i].start << ".."
                                             << alone[i].end << " against " << bulk[i].start << ".." << bulk[i].end;
        }
    }
}

TEST_F(RecordStreamsTest, FinishingKeepsOrDropsTheCurrentTake) {
    struct Case {
        bool record;
        BOOL discard;
        size_t kept;
    };
    for (const Case c : {Case{true, FALSE, 1}, Case{true, TRUE, 0}, Case{false, FALSE, 0}}) {
        SCOPED_TRACE(testing::Message() << c.record << c.discard);
        ASSERT_TRUE(rec.PrepareRecordStreams(seq));
        if (c.record) rec.RecordMidiMessage(0, 0, RecOn(60));
        rec.FinishRecording(seq, 100, c.discard);
        EXPECT_EQ(rec.GetFinishedRecordStreams().size(), c.kept);
        EXPECT_FALSE(rec.GetCurrentRecordStream(nullptr));
    }
    // The range's end limits the notes still held.
    engine.rangeEnd = 300;
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    rec.RecordMidiMessage(100, 0, RecOn(60));
    rec.FinishRecording(seq, 900, FALSE);
    ASSERT_EQ(rec.GetFinishedRecordStreams().size(), 1u);
    EXPECT_EQ(Notes(rec.GetFinishedRecordStreams()[0]), (std::vector<RecNote>{{100, 60, 200}}));
    // Nothing is stored once the recording has finished.
    rec.RecordMidiMessage(1000, 0, RecOn(61));
    rec.StoreQueuedEvents();
    EXPECT_EQ(track->clips.size(), 2u);
    EXPECT_EQ(Notes(track->clips[1]).size(), 1u);
}

// A take read while it records (as the record preview reads it) and then finished with a note
// still held: the take reaches to that note's end, however the note got its length.
TEST_F(RecordStreamsTest, ATakeReadWhileRecordingReachesTheEndOfTheNoteClosedLast) {
    for (const bool secondStep : {false, true}) {
        SCOPED_TRACE(secondStep ? "closed by a later note-off" : "closed by the finish");
        ASSERT_TRUE(rec.PrepareRecordStreams(seq));
        rec.RecordMidiMessage(0, 0, RecOn(60));
        rec.RecordMidiMessage(10, 0, RecOn(62));
        rec.RecordMidiMessage(20, 0, RecOff(60));
        CStream* take = Current();
        ASSERT_NE(take, nullptr);
        CXTime end;
        take->GetContentEnd(&end, 0, FALSE);
        if (secondStep) {
            rec.RecordMidiMessage(1500, 0, RecOff(62));
            rec.StoreQueuedEvents();
            take->GetContentEnd(&end, 0, FALSE);
            EXPECT_EQ(end.GetFixedTicks(), take->GetAbsoluteStart().GetFixedTicks() + 1500 * xtime::kFixedPerTick);
        }
        ASSERT_EQ(rec.FinishRecording(seq, 2000, FALSE), 1);
        const LONG last = secondStep ? 1500 : 2000;
        EXPECT_EQ(Notes(take), (std::vector<RecNote>{{0, 60, 20}, {10, 62, DWORD(last - 10)}}));
        EXPECT_EQ(take->GetAbsEnd().GetFixedTicks(), take->GetAbsoluteStart().GetFixedTicks() + last * xtime::kFixedPerTick);
        for (CStream* s : std::vector<CStream*>(track->clips)) CStream::Destroy(s);
        track->clips.clear();
    }
}

// The list of finished takes holds what is there: a take destroyed after the finish (a capture
// the commit emptied, an undone pass the history let go), before or after it was handed over,
// leaves it; takes the commit made in its place join it as handed over already.
TEST_F(RecordStreamsTest, TheFinishedTakesAreThoseStillThere) {
    struct Case {
        const char* name;
        std::vector<int> destroyed;  // passes
        bool handedFirst;
        std::vector<int> listed;
    } cases[] = {
        {"none", {}, false, {0, 1, 2}},
        {"the middle one", {1}, false, {0, 2}},
        {"the first, after the hand-over", {0}, true, {1, 2}},
        {"the last two", {1, 2}, true, {0}},
        {"every one", {0, 1, 2}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rec.PrepareRecordStreams(seq));
        for (int pass = 0; pass < 3; ++pass) {
            rec.RecordMidiMessage(pass * 1000 + 10, 0, RecOn(60 + pass));
            if (pass == 2) break;
            rec.IncrementPass();
            rec.AdvanceRecordStream(pass * 1000 + 900);
            rec.AddSpareRecordStream(seq);
        }
        ASSERT_EQ(rec.FinishRecording(seq, 2500, FALSE), 3);
        const std::vector<CStream*> finished = rec.GetFinishedRecordStreams();
        ASSERT_EQ(finished.size(), 3u);
        std::vector<CStream*> handed;
        if (c.handedFirst) rec.HandOverFinishedTakes(&handed);
        for (int pass : c.destroyed) CStream::Destroy(finished[size_t(pass)]);
        // Every take listed is read as the live stream it is.
        std::vector<int> listed;
        for (CStream* take : rec.GetFinishedRecordStreams()) {
            EXPECT_EQ(take->GetTrack(), track);
            listed.push_back(rec.GetTakePass(take));
            EXPECT_EQ(Notes(take).at(0).key, 60 + listed.back());
        }
        EXPECT_EQ(listed, c.listed);
        // A take made in the commit is listed, and not handed over again.
        CStream* made = CStream::Create(track, 0, CStream::kListedClip);
        ASSERT_NE(made, nullptr);
        rec.ListFiledTakes({made});
        ASSERT_FALSE(rec.GetFinishedRecordStreams().empty());
        EXPECT_EQ(rec.GetFinishedRecordStreams().back(), made);
        std::vector<CStream*> later;
        rec.HandOverFinishedTakes(&later);
        EXPECT_TRUE(later.empty());
        CStream::Destroy(made);
        EXPECT_EQ(rec.GetFinishedRecordStreams().size(), c.listed.size());
        for (CStream* s : std::vector<CStream*>(track->clips)) CStream::Destroy(s);
        track->clips.clear();
        EXPECT_TRUE(rec.GetFinishedRecordStreams().empty());
    }
}

TEST_F(RecordStreamsTest, EventsWaitForTheLastLockAndArriveInOrder) {
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    CStream* take = Current();
    {
        CAutoLockRecStream outer(&rec, take);
        {
            CAutoLockRecStream inner(&rec, take);
            rec.RecordMidiMessage(0, 0, RecOn(60));
            rec.RecordMidiMessage(0, 0, RecOn(62));
            static const BYTE sysx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
            rec.RecordSysexMessage(10, 0, sysx, 6);
        }
        rec.RecordMidiMessage(240, 0, RecOff(60));
        EXPECT_EQ(take->GetEventCount(), 0);
    }
    const std::vector<CEvent> ev = Events(take);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].GetKey(), 60);
    EXPECT_EQ(ev[0].GetDurationTicks(), 240u);
    EXPECT_EQ(ev[1].GetKey(), 62);
    EXPECT_EQ(ev[2].kind, EventKind::SYSXDATA);
    EXPECT_EQ(ev[2].GetSysxLength(), 6);
    // Another stream is no take: its lock changes nothing.
    CStream* other = CStream::Create(track, 0, CStream::kListedClip);
    {
        CAutoLockRecStream lock(&rec, other);
        rec.RecordMidiMessage(300, 0, RecOn(64));
        rec.StoreQueuedEvents();
        EXPECT_EQ(take->GetEventCount(), 4);
    }
    CStream::Destroy(other);
}

TEST_F(RecordStreamsTest, WhatWaitsForALockIsKeptWhenRecordingFinishes) {
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    CStream* take = Current();
    CAutoLockRecStream lock(&rec, take);
    rec.RecordMidiMessage(0, 0, RecOn(60));
    EXPECT_EQ(rec.FinishRecording(seq, 120, FALSE), 1);
    EXPECT_EQ(Notes(take), (std::vector<RecNote>{{0, 60, 120}}));
}

TEST_F(RecordStreamsTest, SuspendedPreparationChangesNothing) {
    rec.SuspendRecordStreams();
    EXPECT_TRUE(rec.PrepareRecordStreams(seq));
    EXPECT_FALSE(rec.GetCurrentRecordStream(nullptr));
    EXPECT_EQ(engine.resets, 0);
    rec.ResumeRecordStreams();
    EXPECT_TRUE(rec.PrepareRecordStreams(seq));
    EXPECT_EQ(engine.resets, 1);
    // A record track that does not exist fails with more than one track.
    rec.FinishRecording(seq, 0, TRUE);
    rec.SetRecordTrack(seq, 77);
    EXPECT_FALSE(rec.PrepareRecordStreams(seq));
}

TEST_F(RecordStreamsTest, PlugInEventsAreConvertedAndRememberTheirPort) {
    struct Data : IMfxEventData {
        BOOL FetchBytes(DWORD handle, BYTE* bytes, int* length) override {
            if (handle != 7 || *length < 3) return FALSE;
            bytes[0] = 0xF0;
            bytes[1] = 0x01;
            bytes[2] = 0xF7;
            *length = 3;
            return TRUE;
        }
    } data;
    const IMfxInputPort* port = reinterpret_cast<const IMfxInputPort*>(&data);
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    MfxEvent note;
    note.kind = kMfxNote;
    note.port = 4;
    note.channel = 2;
    note.SetByte(0, 67);
    note.SetByte(1, 90);
    note.SetDword(3, 240);
    rec.RecordMfxEvent(100, port, &data, note);
    MfxEvent silent = note;
    silent.SetDword(3, 0);  // no duration: stored as a note-off, which closes nothing
    rec.RecordMfxEvent(110, nullptr, &data, silent);
    MfxEvent sysx;
    sysx.kind = kMfxSysx;
    sysx.SetDword(0, 7);
    rec.RecordMfxEvent(50, nullptr, &data, sysx);
    const std::vector<CEvent> ev = Events(Current());
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, EventKind::SYSXDATA);
    EXPECT_EQ(ev[0].GetSysxLength(), 3);
    EXPECT_EQ(ev[1].kind, EventKind::NOTE | 2);
    EXPECT_EQ(ev[1].port, 4);
    EXPECT_EQ(ev[1].GetVelocity(), 90);
    EXPECT_EQ(rec.GetEventPort(Current(), 1), port);  // moved with its event
    EXPECT_EQ(rec.GetEventPort(Current(), 0), nullptr);
}

// With nobody storing, the queue keeps what came first and counts the rest; once stored, room is
// made for more.
TEST_F(RecordStreamsTest, AFullQueueCountsWhatItDropsAndKeepsWhatCameFirst) {
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    CStream* take = Current();
    for (LONG i = 0; i < 4096 / 2 + 5; ++i) {
        rec.RecordMidiMessage(i * 10, 0, RecOn(60 + i % 12));
        rec.RecordMidiMessage(i * 10 + 5, 0, RecOff(60 + i % 12));
    }
    EXPECT_EQ(rec.GetDroppedRecordEvents(), 10u);
    EXPECT_EQ(take->GetEventCount(), 0);  // nothing stored before the editing side asks
    const std::vector<RecNote> notes = Notes(Current());
    ASSERT_EQ(notes.size(), 4096u / 2);
    for (size_t i = 0; i < notes.size(); ++i)
        ASSERT_EQ(notes[i], (RecNote{static_cast<LONG>(i) * 10, 60 + static_cast<int>(i % 12), 5u})) << i;
    rec.RecordMidiMessage(90000, 0, RecOn(72));
    EXPECT_EQ(Notes(Current()).size(), 4096u / 2 + 1);
    EXPECT_EQ(rec.GetDroppedRecordEvents(), 10u);
}

// A message of 'length' bytes, F0 to F7, its body told apart by 'seed'.
std::vector<BYTE> SysexOf(int length, int seed) {
    std::vector<BYTE> m(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) m[static_cast<size_t>(i)] = static_cast<BYTE>((seed * 31 + i * 7) & 0x7F);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

std::vector<BYTE> BytesOf(const CEvent& e) {
    const BYTE* p = e.GetSysxData();
    return p ? std::vector<BYTE>(p, p + e.GetSysxLength()) : std::vector<BYTE>();
}

// System exclusive keeps its bytes whole and its place among the notes, at a slot's bound, past
// it, over several slots and at the most an event holds; a longer message is dropped and counted.
TEST_F(RecordStreamsTest, SystemExclusiveKeepsItsBytesAndPlaceAtEverySlotBound) {
    constexpr int kSlot = CRecordStreams::kSysexSlotBytes;
    constexpr int kMost = CRecordStreams::kMaxSysexBytes;
    const int lengths[] = {3, kSlot - 1, kSlot, kSlot + 1, 3 * kSlot + 7, kMost, kMost + 1, 6};
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    std::vector<std::vector<BYTE>> expected;  // the keys of the notes, the bytes of the rest
    LONG t = 0;
    for (int n : lengths) {
        const std::vector<BYTE> m = SysexOf(n, n);
        rec.RecordMidiMessage(t, 0, RecOn(60 + n % 12));
        rec.RecordSysexMessage(t + 1, 3, m.data(), n);
        rec.RecordMidiMessage(t + 2, 0, RecOff(60 + n % 12));
        expected.push_back({static_cast<BYTE>(60 + n % 12)});
        if (n <= kMost) expected.push_back(m);
        t += 10;
    }
    EXPECT_EQ(rec.GetDroppedRecordEvents(), 1u);
    std::vector<std::vector<BYTE>> got;
    for (const CEvent& e : Events(Current())) {
        if (e.kind == EventKind::SYSXDATA) {
            EXPECT_EQ(e.port, 3);
            got.push_back(BytesOf(e));
        } else {
            got.push_back({static_cast<BYTE>(e.GetKey())});
        }
    }
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << i << ": " << got[i].size() << " bytes";
}

// With nobody storing, messages that find no free slot, or no room in the queue, are dropped and
// counted and give their slots back: once stored, all of them are free again.
TEST_F(RecordStreamsTest, SystemExclusiveWithoutRoomIsCountedAndGivesItsSlotsBack) {
    constexpr int kSlot = CRecordStreams::kSysexSlotBytes;
    ASSERT_TRUE(rec.PrepareRecordStreams(seq));
    const std::vector<BYTE> pair = SysexOf(kSlot + 1, 1);  // two slots each
    for (int i = 0; i < CRecordStreams::kSysexSlots / 2 + 3; ++i) rec.RecordSysexMessage(i, 0, pair.data(), kSlot + 1);
    EXPECT_EQ(rec.GetDroppedRecordEvents(), 3u);
    rec.StoreQueuedEvents();
    // The queue full of notes: a message that claimed its slots gives them back.
    for (LONG i = 0; i < 4096; ++i) rec.RecordMidiMessage(1000 + i, 0, i % 2 ? RecOff(62) : RecOn(62));
    const std::vector<BYTE> most = SysexOf(CRecordStreams::kMaxSysexBytes, 2);
    rec.RecordSysexMessage(9000, 0, most.data(), static_cast<int>(most.size()));
    EXPECT_EQ(rec.GetDroppedRecordEvents(), 4u);
    rec.StoreQueuedEvents();
    // Every slot is free: as many messages as fill them all are kept.
    const int fit = CRecordStreams::kSysexSlots / 2;
    for (int i = 0; i < fit; ++i) rec.RecordSysexMessage(9000 + i, 0, pair.data(), kSlot + 1);
    EXPECT_EQ(rec.GetDroppedRecordEvents(), 4u);
    const std::vector<CEvent> ev = Events(Current());
    ASSERT_EQ(ev.size(), static_cast<size_t>(fit + 4096 / 2 + fit));
    for (size_t i : {size_t(0), size_t(fit) - 1, ev.size() - fit, ev.size() - 1}) {
        ASSERT_EQ(ev[i].kind, EventKind::SYSXDATA) << i;
        EXPECT_TRUE(BytesOf(ev[i]) == pair) << i;
    }
}

// The input thread records without pause while this thread prepares, locks, reads and finishes.
TEST_F(RecordStreamsTest, AnInputThreadRecordsWhileAnotherLocksReadsAndFinishes) {
    std::atomic<bool> done{false};
    std::thread input([&] {
        LONG t = 0;
        for (int i = 0; i < 4000; ++i) {
            rec.RecordMidiMessage(t, 0, RecOn(60 + t % 12));
            rec.RecordMidiMessage(t + 5, 0, RecOff(60 + t % 12));
            static const BYTE sysx[] = {0xF0, 0x01, 0xF7};
            rec.RecordSysexMessage(t, 0, sysx, 3);
            MfxEvent e;
            e.kind = kMfxController;
            e.SetByte(0, 7);
            rec.RecordMfxEvent(t, nullptr, nullptr, e);
            t += 10;
        }
        done = true;
    });
    LONG published = 0;
    for (int round = 0; round < 400 && !done.load(); ++round) {
        ASSERT_TRUE(rec.PrepareRecordStreams(seq));
        for (int i = 0; i < 20; ++i) {
            CStream* take = Current();
            CAutoLockRecStream lock(&rec, take);
            LONG sum = 0;
            for (const CEvent& e : Events(take)) sum += e.GetKey();
            EXPECT_GE(sum, 0);
            std::this_thread::yield();
        }
        published += rec.FinishRecording(seq, 1 << 20, FALSE);
    }
    input.join();
    EXPECT_EQ(static_cast<size_t>(published), track->clips.size());
}

}  // namespace
