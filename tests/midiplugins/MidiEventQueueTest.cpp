/*
 * Exercises the MIDI event queue through inserts, range dispatches, removals and conversions,
 * comparing it with plain vectors kept in the expected order. Records built by the helpers go in
 * through InsertTagged, InsertEvent or AddEvent, are shown to a Receiver by DispatchRange, and
 * leave through RemoveDispatched or Clear. RemoveDispatched(FALSE) acts on what the dispatch
 * before it showed, so the order of the two calls matters. Text and sysex records carry a handle
 * into a buffer factory, and live buffer counts show whether those buffers leave with their
 * records. Record times are whole ticks, while dispatch bounds carry 16 fraction bits.
 */
#include "midiplugins/events/MidiEventQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "platform/mfc/String.h"

namespace {

// Releases the queue at the end of the test.
struct QueueRef {
    // The new queue starts with one reference, which the destructor gives back. References a test
    // gets from QueryInterface or GetBufferFactory are separate and must be released by that test.
    explicit QueueRef(IMfxBufferFactory* factory = nullptr) : q(new CMidiEventQueue(factory, 128)) {}
    ~QueueRef() { q->Release(); }
    CMidiEventQueue* operator->() const { return q; }
    CMidiEventQueue* q;
};

// Key and channel are not clamped here, so the validation test can build bad records such as key
// 128 or channel 16.
MfxEvent Note(LONG time, int key, int channel = 0) {
    MfxEvent e;
    e.time = time;
    e.channel = static_cast<BYTE>(channel);
    e.kind = kMfxNote;
    e.SetByte(0, key);
    e.SetByte(1, 100);
    // The duration follows three one-byte fields, so it occupies bytes 3 to 6 and is not aligned.
    // Byte 2, the release velocity, is left as the record was constructed.
    e.SetDword(3, 240);
    return e;
}

// Makes a buffer, looks up its address and fills it, because a handle is not itself an address. A
// handle that has gone into a queue needs no free by the test: the record's removal takes care of
// it.
DWORD MakeBuffer(IMfxBufferFactory* factory, const std::vector<BYTE>& bytes) {
    DWORD h = 0;
    void* data = nullptr;
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a DWORD.
    EXPECT_EQ(factory->CreateBuffer(static_cast<DWORD>(bytes.size()), &h), S_OK);
    EXPECT_EQ(factory->GetBufferPointer(h, &data, nullptr), S_OK);
    std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(data));
    return h;
}

// The handle sits in the first dword of the data. With handle 0 this also serves as a zeroed
// starting record for kinds that hold no buffer, such as patch or wheel.
MfxEvent Buffered(DWORD kind, DWORD handle, LONG time = 0) {
    MfxEvent e;
    e.time = time;
    e.kind = kind;
    e.SetDword(0, handle);
    return e;
}

// Calls a function per dispatch call and records what each call saw.
struct Receiver : IMfxEventReceiver {
    // The from, to and tag are the arguments as received; times lists the records visible during
    // that call, which can be fewer than the queue holds.
    struct Call {
        LONG from, to;
        DWORD tag;
        std::vector<LONG> times;
    };
    std::vector<Call> calls;
    // Optional extra step whose result becomes the receiver's result, so a test can copy records
    // onward or make the dispatch fail. It runs after the call is recorded, so calls.size()
    // already includes the current call.
    std::function<HRESULT(IMfxEventQueue*)> also;
    STDMETHOD(ProcessEvents)(LONG from, LONG to, DWORD tag, IMfxEventQueue* queue) override {
        Call c{from, to, tag, {}};
        // During a dispatch the count and the indexes cover just the records being shown, starting
        // at 0, not the whole queue.
        int n = 0;
        queue->GetEventCount(&n);
        for (int i = 0; i < n; ++i) {
            MfxEvent e;
            EXPECT_EQ(queue->GetEventAt(i, &e), S_OK);
            c.times.push_back(e.time);
        }
        // One index past the shown records must be refused even when the queue holds further
        // records after them.
        MfxEvent past;
        EXPECT_EQ(queue->GetEventAt(n, &past), E_INVALIDARG);
        calls.push_back(c);
        return also ? also(queue) : S_OK;
    }
};

// Reads through the slots, which cover the whole queue whatever was last dispatched.
std::vector<LONG> Times(CMidiEventQueue* q) {
    std::vector<LONG> t;
    for (int i = 0; i < q->GetCount(); ++i) t.push_back(q->GetSlot(i)->event.time);
    return t;
}

// Widens before shifting: 32768 ticks times 65536 is 2^31, which no longer fits a 32-bit LONG.
constexpr LONGLONG Fixed(LONG ticks) { return static_cast<LONGLONG>(ticks) << 16; }

}  // namespace

// Tags record the order of insertion. Tags 1, 2 and 3 share time 480 and tag 4 comes last at time
// 10, so the slots must read 4, 1, 2, 3. The bounds of 480 are then 1 and 4, a half-open index
// range over the three equal records.
TEST(MidiEventQueue, KeepsTimeOrderAndInsertionOrderOfEqualTimes) {
    QueueRef q;
    MfxEvent first = Note(480, 60);
    ASSERT_EQ(q->InsertTagged(&first, 1), S_OK);
    MfxEvent a = Note(480, 61), b = Note(480, 62), early = Note(10, 63);
    ASSERT_EQ(q->InsertTagged(&a, 2), S_OK);
    ASSERT_EQ(q->InsertTagged(&b, 3), S_OK);
    ASSERT_EQ(q->InsertTagged(&early, 4), S_OK);
    ASSERT_EQ(q->GetCount(), 4);
    EXPECT_EQ(q->GetSlot(0)->tag, 4u);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(q->GetSlot(i)->tag, static_cast<DWORD>(i));
    EXPECT_EQ(q->LowerBound(480), 1);
    EXPECT_EQ(q->UpperBound(480), 4);
    EXPECT_EQ(q->UpperBound(0), 0);
    EXPECT_EQ(q->InsertEvent(nullptr), E_POINTER);

    // A random load against a stable sort, with records taken from the front and put back there
    // (the room before the first record is reused).
    std::mt19937 rng(7);
    // Time and tag pairs in the order expected of the queue. Each tag is used once, so a swap of
    // two records with equal times shows up.
    std::vector<std::pair<LONG, DWORD>> model;
    for (int i = 0; i < 4; ++i) model.push_back({q->GetSlot(i)->event.time, q->GetSlot(i)->tag});
    for (DWORD tag = 10; tag < 3000; ++tag) {
        const LONG t = static_cast<LONG>(rng() % 5000);
        MfxEvent e = Note(t, 60);
        ASSERT_EQ(q->InsertTagged(&e, tag), S_OK);
        // upper_bound places the new pair after those of the same time, which is the queue's rule
        // for ties; lower_bound would reverse them.
        const auto at = std::upper_bound(model.begin(), model.end(), t, [](LONG v, const auto& p) { return v < p.first; });
        model.insert(at, {t, tag});
        if (tag % 7 == 0) {
            // Dispatch and drop the first few records.
            Receiver r;
            // The time of the fourth record, used as an exclusive end, so at most three records
            // go. With times 10, 12, 12, 15 three are removed; with 10, 12, 12, 12 just the first
            // is, since the ties at 12 lie on the bound.
            const LONG upTo = model[std::min<size_t>(3, model.size() - 1)].first;
            // Asking for a single call does not change what is removed: the records shown in that
            // one call still go.
            ASSERT_EQ(q->DispatchRange(&r, 0, Fixed(upTo), TRUE), S_OK);
            ASSERT_EQ(q->RemoveDispatched(FALSE), S_OK);
            model.erase(model.begin(), std::lower_bound(model.begin(), model.end(), upTo,
                                                        [](const auto& p, LONG v) { return p.first < v; }));
        }
    }
    ASSERT_EQ(q->GetCount(), static_cast<int>(model.size()));
    for (int i = 0; i < q->GetCount(); ++i) {
        ASSERT_EQ(q->GetSlot(i)->event.time, model[static_cast<size_t>(i)].first) << i;
        ASSERT_EQ(q->GetSlot(i)->tag, model[static_cast<size_t>(i)].second) << i;
    }
}

// Inserts far from the end wait in a side list until the next read: whatever reads the queue
// next (a plug-in's GetEventAt, a dispatch, the pump's slots, a removal) must see one sorted
// block with equal times in insertion order, and the waiting records' buffers must be held.
TEST(MidiEventQueue, RecordsInsertedAnywhereReadBackInStableOrderWhateverReadsNext) {
    QueueRef q;
    IMfxBufferFactory* f = nullptr;
    ASSERT_EQ(q->GetBufferFactory(&f), S_OK);
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(23);
    std::vector<std::pair<LONG, DWORD>> model;  // a stable-sorted copy
    const auto insertModel = [&model](LONG t, DWORD tag) {
        model.insert(std::upper_bound(model.begin(), model.end(), t, [](LONG v, const auto& p) { return v < p.first; }),
                     {t, tag});
    };
    // An ASSERT inside a lambda leaves the lambda, not the test, so the test goes on after a
    // mismatch and later messages may be consequences of the first.
    const auto check = [&](const char* after) {
        ASSERT_EQ(q->GetCount(), static_cast<int>(model.size())) << after;
        for (int i = 0; i < q->GetCount(); ++i) {
            ASSERT_EQ(q->GetSlot(i)->event.time, model[static_cast<size_t>(i)].first) << after << " " << i;
            ASSERT_EQ(q->GetSlot(i)->tag, model[static_cast<size_t>(i)].second) << after << " " << i;
        }
    };
    DWORD tag = 1;
    for (int round = 0; round < 60; ++round) {
        // A burst: mostly early and equal times (few distinct values), some appends, a sysex.
        const int burst = 1 + static_cast<int>(rng() % 400);
        // The tag keeps counting across bursts and rounds, so it stays a unique insertion number
        // for the whole test.
        for (int k = 0; k < burst; ++k, ++tag) {
            const LONG last = model.empty() ? 0 : model.back().first;
            // About one record in four lands 0 to 2 ticks after the last time, near the end. The
            // others take one of 50 values from 0 to 490, which forces many ties and inserts far
            // from the end.
            const LONG t = rng() % 4 == 0 ? last + static_cast<LONG>(rng() % 3) : static_cast<LONG>(rng() % 50) * 10;
            // Every 97th tag carries a real buffer, closed by F7 so that validation accepts it.
            // This puts buffers among the records that wait to be sorted.
            MfxEvent e = tag % 97 == 0 ? Buffered(kMfxSysx, MakeBuffer(f, {0xF0, 0x01, 0xF7}), t) : Note(t, 60);
            ASSERT_EQ(q->InsertTagged(&e, tag), S_OK);
            insertModel(t, tag);
        }
        switch (round % 4) {
        case 0: {  // a plug-in's reads through the interface
            int n = 0;
            ASSERT_EQ(q->GetEventCount(&n), S_OK);
            ASSERT_EQ(n, static_cast<int>(model.size()));
            for (int i = 0; i < n; ++i) {
                MfxEvent e;
                ASSERT_EQ(q->GetEventAt(i, &e), S_OK);
                ASSERT_EQ(e.time, model[static_cast<size_t>(i)].first) << i;
            }
            break;
        }
        case 1: {  // a dispatch of a stretch, each record once and in order
            // The start is at least 1 so that from - 1, inserted below, is never negative; a
            // negative time would be refused. The length can be 0, which gives an empty stretch.
            const LONG from = static_cast<LONG>(rng() % 100) + 1, upTo = from + static_cast<LONG>(rng() % 300);
            std::vector<DWORD> tags;
            Receiver r;
            ASSERT_EQ(q->DispatchRange(&r, Fixed(from), Fixed(upTo), FALSE), S_OK);
            // Without the once flag each record gets its own call, so the call's tag identifies
            // the record. A call made for a stretch without records has tag 0 and no times, and is
            // left out.
            for (const auto& c : r.calls)
                if (!c.times.empty()) tags.push_back(c.tag);
            const auto bound = [&model](LONG t) {
                return std::lower_bound(model.begin(), model.end(), t, [](const auto& p, LONG v) { return p.first < v; });
            };
            // The stretch is half-open: records at from are expected, records at upTo are not.
            std::vector<DWORD> expected;
            for (auto it = bound(from); it != bound(upTo); ++it) expected.push_back(it->second);
            ASSERT_EQ(tags, expected) << round;
            // Inserted before and after the stretch between the dispatch and its removal: kept,
            // and only the records shown go.
            for (LONG t : {LONG{0}, from - 1, upTo, upTo + 500}) {
                MfxEvent e = Note(t, 61);
                ASSERT_EQ(q->InsertTagged(&e, tag), S_OK);
                insertModel(t, tag++);
            }
            // Late records of the stretch itself, which were not shown: they stay too, in order.
            std::vector<std::pair<LONG, DWORD>> late;
            // An empty stretch has no inside to insert into. Otherwise the start time is used
            // twice around the midpoint, so the second record at from has to go behind the first
            // but ahead of a later midpoint.
            if (upTo > from)
                for (LONG t : {from, from + (upTo - from) / 2, from}) {
                    MfxEvent e = Note(t, 62);
                    ASSERT_EQ(q->InsertTagged(&e, tag), S_OK);
                    late.emplace_back(t, tag++);
                }
            ASSERT_EQ(q->RemoveDispatched(FALSE), S_OK);
            // The model drops the stretch before the late records are added. In the other order
            // this erase would take them too, although the queue must keep them because no
            // receiver saw them.
            model.erase(bound(from), bound(upTo));
            for (const auto& [t, lateTag] : late) insertModel(t, lateTag);
            check("a removal");
            break;
        }
        case 2:  // the pump's direct slots and bounds
            check("slots");
            if (!model.empty()) {
                // The middle record's time usually has neighbours with the same time, so the bound
                // has to find the first of them.
                const LONG t = model[model.size() / 2].first;
                const auto lo = std::lower_bound(model.begin(), model.end(), t, [](const auto& p, LONG v) { return p.first < v; });
                EXPECT_EQ(q->LowerBound(t), lo - model.begin());
            }
            break;
        default:
            // Rounds 7, 15, 23 and so on empty the queue. On rounds 3, 11, 19 nothing is read, so
            // records still waiting carry over into the next burst.
            if (round % 8 == 7) {  // emptied with records still waiting
                ASSERT_EQ(q->RemoveDispatched(TRUE), S_OK);
                model.clear();
            }
            break;
        }
    }
    check("the end");
    q->Clear();
    EXPECT_EQ(q->GetCount(), 0);
    // Every record's buffer went with its record, waiting or not.
    EXPECT_EQ(q->GetDefaultFactory()->GetLiveBufferCount(), 0u);
    // GetBufferFactory hands out a counted reference, which is given back here.
    f->Release();
}

// Each row takes a record and states what InsertEvent must answer, mostly with pairs on both sides
// of a limit, such as key 127 and key 128. A refused record must leave the queue's count
// unchanged.
TEST(MidiEventQueue, ValidationTableRefusesBadRecords) {
    QueueRef q;
    IMfxBufferFactory* f = nullptr;
    ASSERT_EQ(q->GetBufferFactory(&f), S_OK);
    const DWORD sysx = MakeBuffer(f, {0xF0, 0x43, 0xF7});
    // This bank lacks the closing F7 that the one above has.
    const DWORD open = MakeBuffer(f, {0xF0, 0x43, 0x10});
    const DWORD text = MakeBuffer(f, {'h', 0, 0, 0});
    // Text is made of 16-bit units, and this one ends in the unit for 'i' instead of a zero unit.
    const DWORD unterminated = MakeBuffer(f, {'h', 0, 'i', 0});
    // The record is taken by value, so changing it for one row leaves the shared starting records
    // as they were for the next.
    auto with = [](MfxEvent e, const std::function<void(MfxEvent&)>& change) {
        change(e);
        return e;
    };
    MfxEvent patch = Buffered(kMfxPatch, 0);
    MfxEvent wheel = Buffered(kMfxWheel, 0);
    MfxEvent rpn = Buffered(kMfxRpn, 0);
    MfxEvent sw = Buffered(kMfxTwoState, 0);
    // Negative values are written as 16-bit patterns: 0xE000 is 57344 - 65536 = -8192, the lowest
    // wheel value, and 0xFFFE is bank -2, just below the permitted -1. A switch record uses port
    // and channel as a pair, where 2 and 0 mean on and 0 and 2 mean off; other pairs in the table
    // are refused.
    const struct {
        const char* what;
        MfxEvent e;
        HRESULT hr;
    } cases[] = {
        {"note", Note(0, 127, 15), S_OK},
        {"channel 16", Note(0, 60, 16), E_INVALIDARG},
        {"negative time", Note(-1, 60), E_INVALIDARG},
        {"key 128", Note(0, 128), E_INVALIDARG},
        {"velocity 128", with(Note(0, 60), [](MfxEvent& e) { e.SetByte(1, 128); }), E_INVALIDARG},
        {"release velocity 255", with(Note(0, 60), [](MfxEvent& e) { e.SetByte(2, 255); }), E_INVALIDARG},
        {"duration bytes unchecked", with(Note(0, 60), [](MfxEvent& e) { e.SetByte(3, 0xFF), e.SetByte(6, 0xFF); }), S_OK},
        {"kind 12", with(Note(0, 0), [](MfxEvent& e) { e.kind = 12; }), E_INVALIDARG},
        {"kind 15", with(Note(0, 0), [](MfxEvent& e) { e.kind = 15; }), E_INVALIDARG},
        {"kind 17", with(Note(0, 0), [](MfxEvent& e) { e.kind = 17; }), E_INVALIDARG},
        {"kind 16 unchecked", with(Note(0, 0), [](MfxEvent& e) { e.kind = 16, e.SetDword(0, 0xFFFFFFFF); }), S_OK},
        {"bank -1", with(patch, [](MfxEvent& e) { e.SetWord(2, 0xFFFF); }), S_OK},
        {"bank 16383", with(patch, [](MfxEvent& e) { e.SetWord(2, 16383); }), S_OK},
        {"bank -2", with(patch, [](MfxEvent& e) { e.SetWord(2, 0xFFFE); }), E_INVALIDARG},
        {"method 4", with(patch, [](MfxEvent& e) { e.SetByte(1, 4); }), E_INVALIDARG},
        {"wheel -8192", with(wheel, [](MfxEvent& e) { e.SetWord(0, 0xE000); }), S_OK},
        {"wheel 8192", with(wheel, [](MfxEvent& e) { e.SetWord(0, 8192); }), E_INVALIDARG},
        {"rpn 16384", with(rpn, [](MfxEvent& e) { e.SetWord(2, 16384); }), E_INVALIDARG},
        {"sysex", Buffered(kMfxSysx, sysx), S_OK},
        {"sysex without F7", Buffered(kMfxSysx, open), E_INVALIDARG},
        {"text", Buffered(kMfxText, text), S_OK},
        {"text without terminator", Buffered(kMfxLyric, unterminated), E_INVALIDARG},
        {"made-up handle", Buffered(kMfxSysx, 0x12345678), E_INVALIDARG},
        {"handle 0", Buffered(kMfxText, 0), E_INVALIDARG},
        {"switch on", with(sw, [](MfxEvent& e) { e.port = 2, e.channel = 0; }), S_OK},
        {"switch both", with(sw, [](MfxEvent& e) { e.port = 2, e.channel = 2; }), E_INVALIDARG},
        {"switch neither", with(sw, [](MfxEvent& e) { e.port = 1, e.channel = 0; }), E_INVALIDARG},
    };
    for (const auto& c : cases) {
        // Accepted records stay in the queue from row to row, so the count is taken afresh for
        // each.
        const int before = q->GetCount();
        EXPECT_EQ(q->InsertEvent(&c.e), c.hr) << c.what;
        EXPECT_EQ(q->GetCount(), before + (c.hr == S_OK ? 1 : 0)) << c.what;
    }
    f->Release();
}

TEST(MidiEventQueue, DispatchShowsEachRecordOnceAndRemovesWhatWasShown) {
    QueueRef q;
    for (DWORD i = 0; i < 3; ++i) {
        // Gives times 100, 110 and 120 with tags 7, 8 and 9.
        MfxEvent e = Note(100 + static_cast<LONG>(i) * 10, 60);
        ASSERT_EQ(q->InsertTagged(&e, 7 + i), S_OK);
    }
    MfxEvent later = Note(500, 60);
    ASSERT_EQ(q->InsertEvent(&later), S_OK);

    Receiver none;
    // A range that ends before it starts succeeds without calling the receiver, unlike the range
    // without records below, which still makes one call.
    EXPECT_EQ(q->DispatchRange(&none, Fixed(200), Fixed(100), FALSE), S_OK);
    EXPECT_TRUE(none.calls.empty());
    EXPECT_EQ(q->DispatchRange(nullptr, 0, 1, FALSE), E_POINTER);
    // A range without records: one call, tag 0, nothing to see.
    EXPECT_EQ(q->DispatchRange(&none, Fixed(0), Fixed(50), FALSE), S_OK);
    ASSERT_EQ(none.calls.size(), 1u);
    EXPECT_EQ(none.calls[0].tag, 0u);
    EXPECT_TRUE(none.calls[0].times.empty());
    EXPECT_EQ(q->GetRangeEnd(), Fixed(50));

    // Rounded to whole ticks: 99.5 counts as 100.
    Receiver each;
    // The end is exclusive, so 121 is needed to include the record at 120.
    ASSERT_EQ(q->DispatchRange(&each, Fixed(99) + 0x8000, Fixed(121), FALSE), S_OK);
    ASSERT_EQ(each.calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Each call gets the rounded start of the whole range, not the time of its own record.
        EXPECT_EQ(each.calls[i].from, 100);
        EXPECT_EQ(each.calls[i].tag, 7 + i);
        EXPECT_EQ(each.calls[i].times, std::vector<LONG>{100 + static_cast<LONG>(i) * 10});
    }
    int count = 0;
    q->GetEventCount(&count);
    EXPECT_EQ(count, 4);  // outside a dispatch: every record
    // The queue still remembers the stretch it showed, so the record at 500 stays.
    ASSERT_EQ(q->RemoveDispatched(FALSE), S_OK);
    EXPECT_EQ(Times(q.q), std::vector<LONG>{500});
    // A second remove takes nothing more.
    ASSERT_EQ(q->RemoveDispatched(FALSE), S_OK);
    EXPECT_EQ(q->GetCount(), 1);
    // TRUE empties the queue whether or not its records were dispatched.
    ASSERT_EQ(q->RemoveDispatched(TRUE), S_OK);
    EXPECT_EQ(q->GetCount(), 0);
}

// With once set the receiver is called once and sees every record it is about to lose.
TEST(MidiEventQueue, DispatchOnceShowsTheWholeRange) {
    QueueRef q;
    for (LONG t : {10, 20, 30, 40}) {
        MfxEvent e = Note(t, 60);
        ASSERT_EQ(q->InsertEvent(&e), S_OK);
    }
    Receiver r;
    // The range covers 15 up to but not including 40, so 20 and 30 are shown and 10 and 40 survive
    // the removal. A call that can show several records carries tag 0 instead of the tag of one of
    // them.
    ASSERT_EQ(q->DispatchRange(&r, Fixed(15), Fixed(40), TRUE), S_OK);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].tag, 0u);
    EXPECT_EQ(r.calls[0].times, (std::vector<LONG>{20, 30}));
    ASSERT_EQ(q->RemoveDispatched(FALSE), S_OK);
    EXPECT_EQ(Times(q.q), (std::vector<LONG>{10, 40}));
}

// A receiver that fails ends the dispatch; records it was never shown stay queued.
TEST(MidiEventQueue, FailingReceiverKeepsWhatItWasNotShown) {
    QueueRef q;
    for (LONG t : {10, 20, 30}) {
        MfxEvent e = Note(t, 60);
        ASSERT_EQ(q->InsertEvent(&e), S_OK);
    }
    Receiver r;
    // The current call is already counted, so this fails on the second record, at time 20.
    r.also = [&r](IMfxEventQueue*) { return r.calls.size() == 2 ? E_FAIL : S_OK; };
    EXPECT_EQ(q->DispatchRange(&r, 0, Fixed(100), FALSE), E_FAIL);
    EXPECT_EQ(r.calls.size(), 2u);
    // The record at 20 goes although its call failed, because the receiver did see it. The one at
    // 30 was never shown.
    ASSERT_EQ(q->RemoveDispatched(FALSE), S_OK);
    EXPECT_EQ(Times(q.q), std::vector<LONG>{30});
}

TEST(MidiEventQueue, ProjectEventsConvertBothWays) {
    QueueRef q;
    CEvent note(EventKind::NOTE | 3);
    note.SetTicks(960);
    note.SetKey(64);
    note.data2 = 90;
    note.SetDuration(480);
    // The second argument is the port; the channel comes from the low bits of the event's kind
    // byte.
    ASSERT_TRUE(q->AddEvent(&note, 5));
    const MfxEvent& r = q->GetSlot(0)->event;
    EXPECT_EQ(r.kind, static_cast<DWORD>(kMfxNote));
    EXPECT_EQ(r.port, 5);
    EXPECT_EQ(r.channel, 3);
    // The project note was given no release velocity, yet the record holds 64.
    EXPECT_EQ(r.Byte(2), 64);  // release velocity
    CEvent back;
    q->GetCEvent(&back, 0);
    EXPECT_EQ(back.GetKind(), EventKind::NOTE);
    EXPECT_EQ(back.GetChannel(), 3);
    EXPECT_EQ(back.data1, 64);
    EXPECT_EQ(back.GetVelocity(), 90);
    EXPECT_EQ(back.GetDurationTicks(), 480u);
    EXPECT_EQ(back.GetFixedTicks(), Fixed(960));

    CEvent patch(EventKind::PATCH | 1);
    SetPatchFields(patch, 12, 2, 300);
    // The times rise from one added event to the next, so each new record lands last and its slot
    // index is its order of adding.
    patch.SetTicks(1000);
    ASSERT_TRUE(q->AddEvent(&patch, 0));
    // The same target event is reused for the later conversions, so each one has to replace the
    // kind and data left by the one before.
    q->GetCEvent(&back, 1);
    EXPECT_EQ(GetPatchNumber(back), 12);
    EXPECT_EQ(GetPatchBankMethod(back), 2);
    EXPECT_EQ(GetPatchBank(back), 300);

    // An empty text is a 2-byte buffer holding the terminator.
    CEvent text(EventKind::TEXT);
    text.SetTicks(2000);
    ASSERT_TRUE(q->AddEvent(&text, 0));
    const MfxEvent& t = q->GetSlot(2)->event;
    EXPECT_EQ(t.kind, static_cast<DWORD>(kMfxText));
    IMfxBufferFactory* f = nullptr;
    q->GetBufferFactory(&f);
    void* data = nullptr;
    DWORD size = 0;
    ASSERT_EQ(f->GetBufferPointer(t.Dword(0), &data, &size), S_OK);
    EXPECT_EQ(size, 2u);
    f->Release();

    CEvent lyric(EventKind::LYRIC);
    lyric.SetTicks(2100);
    ASSERT_TRUE(lyric.SetText(u"la\u00e9"));
    ASSERT_TRUE(q->AddEvent(&lyric, 0));
    q->GetCEvent(&back, 3);
    EXPECT_EQ(back.GetKind(), EventKind::LYRIC);
    EXPECT_TRUE(back.GetText() == CString(u"la\u00e9"));

    const BYTE bank[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    CEvent sysx(EventKind::SYSXDATA);
    ASSERT_TRUE(sysx.SetSysxData(bank, sizeof bank));
    sysx.SetTicks(3000);
    ASSERT_TRUE(q->AddEvent(&sysx, 0));
    q->GetCEvent(&back, 4);
    ASSERT_EQ(back.GetSysxLength(), static_cast<int>(sizeof bank));
    EXPECT_TRUE(std::equal(bank, bank + sizeof bank, back.GetSysxData()));

    // A bank not closed by F7 is not queued, and its buffer does not stay behind.
    const size_t live = q->GetDefaultFactory()->GetLiveBufferCount();
    const BYTE open[] = {0xF0, 0x01, 0x02};
    // The project event accepts an unclosed bank; it is the queue's insert that refuses it, after
    // a buffer has already been thought of as needed, hence the live count check.
    ASSERT_TRUE(sysx.SetSysxData(open, sizeof open));
    EXPECT_FALSE(q->AddEvent(&sysx, 0));
    EXPECT_EQ(q->GetDefaultFactory()->GetLiveBufferCount(), live);
}

TEST(MidiEventQueue, DefaultFactoryRefusesPastItsLimitAndForeignHandles) {
    QueueRef q;
    IMfxBufferFactory* f = nullptr;
    ASSERT_EQ(q->GetBufferFactory(&f), S_OK);
    std::vector<DWORD> made;
    DWORD h = 0;
    HRESULT hr = S_OK;
    while ((hr = f->CreateBuffer(1020, &h)) == S_OK) made.push_back(h);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(h, 0u);
    // A request for 1020 bytes counts as 1024 against the limit, so 4 bytes per buffer are charged
    // on top of what was asked for.
    EXPECT_EQ(made.size(), CIMfxBufferFactory::kMaxBytes / 1024);
    void* data = nullptr;
    DWORD size = 0;
    // Handles are looked up, never read as addresses.
    for (DWORD bogus : {0u, 1u, 0xFFFFFu, 0xFFFFFFFFu, made.back() + 1, made.back() ^ 0x00100000u})
        EXPECT_EQ(f->GetBufferPointer(bogus, &data, &size), E_INVALIDARG) << bogus;
    // The data pointer is required, while the size pointer may be null, as the next call shows.
    EXPECT_EQ(f->GetBufferPointer(made[0], nullptr, &size), E_POINTER);
    ASSERT_EQ(f->GetBufferPointer(made[0], &data, nullptr), S_OK);
    // Copy of a bad source: a blank buffer of the size asked for.
    ASSERT_EQ(q->GetDefaultFactory()->FreeBuffer(made[0]), S_OK);
    EXPECT_EQ(q->GetDefaultFactory()->FreeBuffer(made[0]), E_INVALIDARG);
    // The factory was full, so the buffer freed above is also what makes room for this one. Unlike
    // the process-wide factory, which reports E_INVALIDARG for a bad source, this copy succeeds.
    ASSERT_EQ(f->CopyBuffer(made[0], 16, &h), S_OK);
    ASSERT_EQ(f->GetBufferPointer(h, &data, &size), S_OK);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(f->GetBufferPointer(made[0], &data, &size), E_INVALIDARG);  // stale after reuse
    f->Release();
}

// Two hours at 120 beats a minute, a 64-byte bank on every beat, through an input queue, a
// pass-through receiver and an output queue that share a factory: every bank is queued and the
// buffers live only as long as their records.
TEST(MidiEventQueue, BuffersGoWithTheirRecordsThroughLongPlayback) {
    QueueRef in;
    IMfxBufferFactory* f = nullptr;
    ASSERT_EQ(in->GetBufferFactory(&f), S_OK);
    // Both queues use one factory, so a handle taken from a record of the first is also valid in
    // the second.
    QueueRef out(f);
    std::vector<BYTE> bank(64, 0x11);
    bank.front() = 0xF0;
    bank.back() = 0xF7;
    CEvent sysx(EventKind::SYSXDATA);
    ASSERT_TRUE(sysx.SetSysxData(bank.data(), static_cast<int>(bank.size())));
    Receiver copy;
    // Each dispatch call shows one record, so index 0 is the one to pass on. A failed read or
    // insert is returned and ends the dispatch, which the test would then report.
    copy.also = [&out](IMfxEventQueue* from) {
        MfxEvent e;
        HRESULT hr = from->GetEventAt(0, &e);
        return SUCCEEDED(hr) ? out->InsertEvent(&e) : hr;
    };
    size_t mostLive = 0;
    // 2 hours of 60 minutes at 120 beats gives 14,400 beats, each 480 ticks long.
    const int beats = 2 * 60 * 120;
    int passed = 0;
    for (int beat = 0; beat < beats; ++beat) {
        const LONG t = beat * 480;
        sysx.SetTicks(t);
        ASSERT_TRUE(in->AddEvent(&sysx, 0)) << beat;
        ASSERT_EQ(in->DispatchRange(&copy, Fixed(t), Fixed(t + 480), FALSE), S_OK);
        // The input queue drops its record while the output queue still holds the passed-on one.
        // Live buffers are counted after both have let go, so a buffer left behind on each beat
        // would soon push the maximum above 1.
        ASSERT_EQ(in->RemoveDispatched(FALSE), S_OK);
        passed += out->GetCount();
        out->Clear();
        mostLive = std::max(mostLive, in->GetDefaultFactory()->GetLiveBufferCount());
        // Keeps the receiver's log from growing by one entry per beat.
        copy.calls.clear();
    }
    EXPECT_EQ(passed, beats);
    EXPECT_LE(mostLive, 1u);
    EXPECT_EQ(in->GetDefaultFactory()->GetLiveBufferCount(), 0u);
    f->Release();
}

TEST(MidiEventQueue, AnswersItsThreeFacesAndSwitchRecords) {
    QueueRef q;
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    ASSERT_EQ(q->QueryInterface(IID_IMfxEventQueue, &a), S_OK);
    ASSERT_EQ(q->QueryInterface(IID_IMfxEventQueue2, &b), S_OK);
    ASSERT_EQ(q->QueryInterface(IID_IMfxEventQueue3, &c), S_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
    // Gives back the three references the successful queries added; the one held by QueueRef
    // remains. The failing query below adds none.
    q->Release(), q->Release(), q->Release();
    EXPECT_EQ(q->QueryInterface(IID_IMfxBufferFactory, &a), E_NOINTERFACE);

    ASSERT_EQ(q->AddTwoStateEvent(TRUE, 100, 0xABCD), S_OK);
    // Added second but at time 50, so it sorts ahead of the switch-on record at 100. The last
    // argument is found again as a record's tag and in its first dword.
    ASSERT_EQ(q->AddTwoStateEvent(FALSE, 50, 0xABCE), S_OK);
    EXPECT_EQ(q->GetSlot(0)->tag, 0xABCEu);
    EXPECT_EQ(q->GetSlot(0)->event.port, 0);
    EXPECT_EQ(q->GetSlot(0)->event.channel, 2);
    EXPECT_EQ(q->GetSlot(1)->event.port, 2);
    EXPECT_EQ(q->GetSlot(1)->event.Dword(0), 0xABCDu);

    EXPECT_EQ(q->SetBufferFactory(nullptr), E_INVALIDARG);
    IMfxBufferFactory* own = nullptr;
    q->GetBufferFactory(&own);
    EXPECT_EQ(q->SetBufferFactory(own), S_OK);
    own->Release();
    // Once another factory is set the queue has no default factory to report, so GetDefaultFactory
    // answers null.
    EXPECT_EQ(q->SetBufferFactory(&CMfxBufferFactory::Instance()), S_OK);
    EXPECT_EQ(q->GetDefaultFactory(), nullptr);
}

// Plug-ins on the pump, the input thread and the user-interface thread share one factory: each
// thread's buffers keep their own bytes, and every freed handle is refused afterwards.
TEST(MidiEventQueue, FactoryServesSeveralThreadsAtOnce) {
    CIMfxBufferFactory* factory = new CIMfxBufferFactory;
    std::vector<std::thread> threads;
    // The threads only count mismatches here, and the main thread checks the total after joining
    // them.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop variable may have moved on
        // before the thread reads it.
        threads.emplace_back([factory, t, &wrong] {
            std::vector<DWORD> mine;
            for (int i = 0; i < 5000; ++i) {
                DWORD h = 0;
                if (FAILED(factory->CreateBuffer(8, &h))) continue;
                void* data = nullptr;
                factory->GetBufferPointer(h, &data, nullptr);
                static_cast<BYTE*>(data)[0] = static_cast<BYTE>(t);
                mine.push_back(h);
                // Each thread keeps its latest 16 buffers and frees the oldest, so creating and
                // freeing overlap between threads. The oldest buffer's first byte must still be
                // this thread's number just before it is freed.
                if (mine.size() > 16) {
                    const DWORD old = mine.front();
                    mine.erase(mine.begin());
                    DWORD size = 0;
                    if (FAILED(factory->GetBufferPointer(old, &data, &size)) || static_cast<BYTE*>(data)[0] != t) ++wrong;
                    // The freed handle must stay refused even if another thread has created a
                    // buffer in the meantime.
                    if (factory->FreeBuffer(old) != S_OK || factory->IsBuffer(old)) ++wrong;
                }
            }
            for (DWORD h : mine) factory->FreeBuffer(h);
        });
    }
    // The threads use the factory through a plain pointer, so they must have finished before the
    // live count is read and the last reference is released.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(factory->GetLiveBufferCount(), 0u);
    factory->Release();
}

// A bounded queue takes records at random times up to its bound, reads them back in order and
// refuses the next one; what a dispatch removed makes room again; shifting moves every time and
// the first time follows. A bound below what the queue holds is refused.
TEST(MidiEventQueue, ABoundedQueueFillsToItsBoundAndRefusesTheNext) {
    constexpr int kBound = 1000;
    QueueRef q;
    ASSERT_TRUE(q->SetLimit(kBound));
    EXPECT_EQ(q->GetLimit(), kBound);
    std::mt19937 random(34);
    std::vector<LONG> times;
    for (int i = 0; i < kBound; ++i) {
        const LONG t = LONG(random() % 5000);
        MfxEvent e = Note(t, 60 + i % 12);
        ASSERT_EQ(q->InsertTagged(&e, DWORD(i)), S_OK) << i;
        times.push_back(t);
    }
    MfxEvent extra = Note(10, 60);
    // Both insert calls respect the bound, and a refused record leaves the count as it was.
    EXPECT_EQ(q->InsertTagged(&extra, 0), E_OUTOFMEMORY);
    EXPECT_EQ(q->InsertEvent(&extra), E_OUTOFMEMORY);
    EXPECT_EQ(q->GetCount(), kBound);
    std::sort(times.begin(), times.end());
    EXPECT_EQ(Times(q.q), times);
    LONG first = -1;
    ASSERT_TRUE(q->GetFirstTime(&first));
    EXPECT_EQ(first, times.front());

    Receiver seen;
    ASSERT_EQ(q->DispatchRange(&seen, 0, Fixed(2500), TRUE), S_OK);
    ASSERT_EQ(q->RemoveDispatched(FALSE), S_OK);
    // The end of the dispatched range is exclusive, so records at exactly 2500 are among those
    // kept.
    const auto kept = std::lower_bound(times.begin(), times.end(), 2500);
    EXPECT_EQ(q->GetCount(), int(times.end() - kept));
    // With room again this record goes in at time 10, ahead of the rest, which are all at 2500 or
    // later.
    EXPECT_EQ(q->InsertTagged(&extra, 0), S_OK);

    q->OffsetTimes(-100);
    ASSERT_TRUE(q->GetFirstTime(&first));
    // Shifting can take a time below zero, here to -90, although inserting a record with a
    // negative time is refused.
    EXPECT_EQ(first, 10 - 100);
    EXPECT_EQ(Times(q.q).back(), times.back() - 100);

    QueueRef small;
    for (int i = 0; i < 5; ++i) {
        MfxEvent e = Note(i, 60);
        ASSERT_EQ(small->InsertEvent(&e), S_OK);
    }
    EXPECT_FALSE(small->SetLimit(4));
    // A bound equal to the present count is accepted and leaves the queue full, so the next insert
    // fails.
    EXPECT_TRUE(small->SetLimit(5));
    MfxEvent e = Note(9, 60);
    EXPECT_EQ(small->InsertEvent(&e), E_OUTOFMEMORY);
    ASSERT_EQ(small->RemoveDispatched(TRUE), S_OK);
    // An empty queue has no first time, and the call says so through its result.
    EXPECT_FALSE(small->GetFirstTime(&first));
}
