/*
 * Exercises the time-ordered queue of short MIDI messages through its own methods and through the
 * COM interfaces it answers to. Messages go in with a time and a port, are kept sorted, and are
 * read back by index or by a walk that a port filter narrows. Refused input and a failed
 * allocation must leave the contents as they were. The queue is reference counted, so a test has
 * to release the interface pointers it asks for.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/Collection.h"
#include "platform/win/Errors.h"
#include "seqengine/MidiDataQueue.h"
#include "tests/support/AllocationFault.h"

namespace {

DWORD Msg(int s, int d1, int d2 = 0) { return static_cast<DWORD>(s | d1 << 8 | d2 << 16); }

// Owns the one reference a new queue starts with. The last Release must return 0, so a test that
// leaves an interface pointer unreleased fails here.
struct QueueRef {
    CMidiDataQueue* q = new CMidiDataQueue(128);
    ~QueueRef() { EXPECT_EQ(q->Release(), 0u); }
};

}  // namespace

TEST(MidiDataQueue, RefusesInvalidMessagesAndBadPointers) {
    QueueRef ref;
    // In turn: a velocity with its top bit set, a program change whose unused third byte is out of
    // range, and a status byte below 0x80.
    MfxData bad[] = {{0, Msg(0x90, 0x40, 0x80)}, {0, Msg(0xC0, 5, 0x80)}, {0, Msg(0x40, 1, 1)}};
    for (const MfxData& item : bad) EXPECT_EQ(ref.q->Add(&item), E_INVALIDARG);
    EXPECT_EQ(ref.q->Add(nullptr), E_POINTER);
    EXPECT_EQ(ref.q->GetCount(nullptr), E_POINTER);
    MfxData out;
    EXPECT_EQ(ref.q->GetAt(0, &out), E_INVALIDARG);
    EXPECT_EQ(ref.q->Count(), 0);
}

// The low data byte numbers the items 1 to 6 in order of insertion. Sorted by time they read 6, 3,
// 5, and then the three at time 10 as they came: 1, 2, 4.
TEST(MidiDataQueue, EqualTimesKeepInsertionOrderAndEarlierTimesGoFirst) {
    QueueRef ref;
    const MfxData2 items[] = {{10, Msg(0x90, 1, 1), 0}, {10, Msg(0x90, 2, 1), 3}, {5, Msg(0x90, 3, 1), 1},
                              {10, Msg(0x90, 4, 1), 0}, {7, Msg(0x90, 5, 1), 2},  {0, Msg(0x90, 6, 1), 0}};
    for (const MfxData2& item : items) ASSERT_EQ(ref.q->Add2(&item), S_OK);
    std::vector<int> keys;
    for (int i = 0; i < ref.q->Count(); ++i) keys.push_back((ref.q->Item(i)->message >> 8) & 0xFF);
    EXPECT_EQ(keys, (std::vector<int>{6, 3, 5, 1, 2, 4}));
    MfxData2 got;
    ASSERT_EQ(ref.q->GetAt2(4, &got), S_OK);
    EXPECT_EQ(got.port, 3);
    // A fourth message at time 10 goes behind its equals, which makes it index 6.
    MfxData plain = {10, Msg(0x80, 9, 0)};
    ASSERT_EQ(ref.q->Add(&plain), S_OK);  // the 8-byte form lands on port 0
    EXPECT_EQ(ref.q->Item(6)->port, 0);
}

TEST(MidiDataQueue, GrowsByItsQuantumAndKeepsItsBlockWhenCleared) {
    QueueRef ref;
    // The loop counter doubles as the data byte and ends at 126, within the 7 bits a message may
    // carry.
    for (int i = 0; i < 127; ++i) ASSERT_EQ(ref.q->AddMessage(i, Msg(0xB0, 7, i), 0), S_OK);
    EXPECT_EQ(ref.q->Capacity(), 128);
    ASSERT_EQ(ref.q->AddMessage(200, Msg(0xB0, 7, 1), 0), S_OK);
    ASSERT_EQ(ref.q->AddMessage(201, Msg(0xB0, 7, 2), 0), S_OK);
    EXPECT_EQ(ref.q->Capacity(), 256);
    EXPECT_EQ(ref.q->Count(), 129);
    ref.q->Clear();
    EXPECT_EQ(ref.q->Count(), 0);
    EXPECT_EQ(ref.q->Capacity(), 256);
}

TEST(MidiDataQueue, FailedGrowthLeavesTheQueueUnchanged) {
    QueueRef ref;
    // With 127 items in a block of 128, the next add is the one that has to allocate.
    for (int i = 0; i < 127; ++i) ASSERT_EQ(ref.q->AddMessage(i, Msg(0xB0, 7, 1), 0), S_OK);
    FWSetAllocationFault(0);
    EXPECT_EQ(ref.q->AddMessage(0, Msg(0x90, 1, 1), 0), E_OUTOFMEMORY);
    // Lifted at once, so that later allocations in the test succeed.
    FWClearAllocationFault();
    EXPECT_EQ(ref.q->Count(), 127);
    EXPECT_EQ(ref.q->Item(0)->message, Msg(0xB0, 7, 1));
}

TEST(MidiDataQueue, FacesAnswerTheirIdentifiers) {
    QueueRef ref;
    void* p = nullptr;
    ASSERT_EQ(ref.q->QueryInterface(IID_IMfxDataQueue2, &p), S_OK);
    // A class with several interfaces has a different address for each, so the result is compared
    // with the matching cast and not with the object pointer.
    EXPECT_EQ(p, static_cast<IMfxDataQueue2*>(ref.q));
    static_cast<IUnknown*>(static_cast<IMfxDataQueue2*>(p))->Release();
    ASSERT_EQ(ref.q->QueryInterface(IID_IMPEventQueue, &p), S_OK);
    EXPECT_EQ(p, static_cast<IMPEventQueue*>(ref.q));
    static_cast<IMPEventQueue*>(p)->Release();
    // Starts out non-null to show that a refused request clears the caller's pointer.
    p = &ref;
    EXPECT_EQ(ref.q->QueryInterface(IID_IMfxSoftSynth, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

// Positions count from 1, and 0 means no message. The filter leaves messages 2 and 4, both on port
// 0. Running off either end still returns S_OK, so a caller must test the position.
TEST(MidiDataQueue, EventQueueWalkHonoursThePortFilter) {
    QueueRef ref;
    ref.q->AddMessage(1, Msg(0x91, 60, 100), 1);
    ref.q->AddMessage(2, Msg(0x92, 61, 101), 0);
    ref.q->AddMessage(3, Msg(0x93, 62, 102), 2);
    ref.q->AddMessage(4, Msg(0x94, 63, 103), 0);
    ref.q->SetTimeOffset(-10);
    const DWORD filter[] = {1};  // port + 1: port 0 only
    const MPPortList ports = {1, filter};
    ASSERT_EQ(ref.q->AddEvents(&ports, 0), S_OK);

    DWORD position = 99, cursor = 0;
    MpEvent record;
    ASSERT_EQ(ref.q->GetFirstEvent(&position, &record, &cursor, 0), S_OK);
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(record.type, 16u);
    EXPECT_EQ(record.port, 1u);  // port + 1
    EXPECT_EQ(record.channel, 2u);
    // Stored time 2 plus the offset of -10.
    EXPECT_EQ(record.time, -8);
    EXPECT_EQ(record.timeFormat, 2u);
    EXPECT_EQ(record.data[0], 0x92);
    EXPECT_EQ(record.data[1], 61);
    EXPECT_EQ(record.data[2], 101);

    ASSERT_EQ(ref.q->GetNextEvent(&position, &record, &cursor, 0), S_OK);
    EXPECT_EQ(position, 4u);
    ASSERT_EQ(ref.q->GetNextEvent(&position, &record, &cursor, 0), S_OK);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(record.data[0], 0);  // zeroed

    cursor = 4;
    ASSERT_EQ(ref.q->GetPrevEvent(&position, &record, &cursor, 0), S_OK);
    EXPECT_EQ(position, 2u);
    ASSERT_EQ(ref.q->GetPrevEvent(&position, &record, &cursor, 0), S_OK);
    EXPECT_EQ(position, 0u);

    // Access by position ignores the filter: message 3 is on port 2 and is still returned.
    EXPECT_EQ(ref.q->GetEventAt(3, &record, 0), S_OK);
    EXPECT_EQ(record.data[0], 0x93);
    EXPECT_EQ(ref.q->GetEventAt(5, &record, 0), CMidiDataQueue::kOutsideQueue);
    EXPECT_EQ(ref.q->GetEventAt(0, &record, 0), CMidiDataQueue::kOutsideQueue);
    // The same selector makes direct access fail, while the walk below succeeds with position 0.
    EXPECT_EQ(ref.q->GetEventAt(1, &record, CMidiDataQueue::kNoItemSelector), E_FAIL);
    ASSERT_EQ(ref.q->GetFirstEvent(&position, &record, &cursor, CMidiDataQueue::kNoItemSelector), S_OK);
    EXPECT_EQ(position, 0u);

    ref.q->AddEvents(nullptr, 0);  // empty: every message
    ASSERT_EQ(ref.q->GetFirstEvent(&position, &record, &cursor, 0), S_OK);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(ref.q->RemoveAll(0), E_FAIL);
}
