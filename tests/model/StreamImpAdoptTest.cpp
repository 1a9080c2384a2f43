#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/BulkMemory.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

constexpr LONGLONG kTick = 65536;

struct Clip : FakeClipProject {
    CStream* a = NewClip();
    CStreamImp& Store() { return *a->GetStore(); }
};

// A block of capacity records from malloc or from the bulk regions, the first count made by
// make(i); the rest left as garbage.
template <class Make>
CEvent* Block(LONG count, LONG capacity, Make make, bool bulk = false) {
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(CEvent);
    auto* p = static_cast<CEvent*>(bulk ? bulkmem::Allocate(bytes) : std::malloc(bytes));
    std::memset(static_cast<void*>(p), 0xA5, static_cast<size_t>(capacity) * sizeof(CEvent));
    for (LONG i = 0; i < count; ++i) new (p + i) CEvent(make(i));
    return p;
}

}  // namespace

// The store's own first record moves into the block's free first slot, the rest stay as they
// stand and are counted, the room is fitted to whole blocks with a zeroed spare tail, and the
// store grows on from there as any store does. A block from the bulk regions (a large file's
// reader gives those) is fitted where it lies.
TEST(StreamImpAdopt, TakesOverABlockBehindItsOwnRecords) {
    for (bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk block" : "malloc block");
        Clip clip;
        CStreamImp& s = clip.Store();
        CEvent first(EventKind::NOTE, 60, 100);
        first.port = 99;
        ASSERT_TRUE(s.AppendEvent(first));
        const LONG count = 700;
        CEvent* block = Block(count, 3000, [](LONG i) {
            CEvent e = i % 3 == 0 ? CEvent(EventKind::CONTROL, 7, 100) : CEvent(EventKind::NOTE, 61, 90);
            e.SetFixedTicks(i * kTick);
            e.port = static_cast<WORD>(i);
            return e;
        }, bulk);
        block[0] = CEvent();
        ASSERT_TRUE(s.AdoptRecords(block, count, 3000));
        if (bulk) {
            EXPECT_EQ(s.GetEvents(), block);
            EXPECT_TRUE(bulkmem::InRegion(s.GetEvents()));
        }
        EXPECT_EQ(s.GetEvents(), s.GetEventAt(0));
        EXPECT_EQ(s.GetCount(), count);
        EXPECT_EQ(clip.a->GetEventCount(), count);
        EXPECT_EQ(s.GetCapacity(), 768);
        EXPECT_EQ(s.GetEventAt(0)->port, 99);
        EXPECT_EQ(s.GetControllerCount(), 233);  // 3, 6, ... 699
        for (LONG i = 1; i < count; ++i) {
            ASSERT_EQ(s.GetEventAt(i)->port, i);
            ASSERT_EQ(s.GetEventAt(i)->flags, 1);
            ASSERT_EQ(s.GetEventAt(i)->GetFixedTicks(), i * kTick);
        }
        const auto* tail = reinterpret_cast<const unsigned char*>(s.GetEventAt(count));
        for (size_t b = 0; b < (768 - count) * sizeof(CEvent); ++b) ASSERT_EQ(tail[b], 0);
        ASSERT_TRUE(s.SetCount(800));
        EXPECT_EQ(s.GetEventAt(799)->kind, 0);
        // Grown by half the room, to whole blocks: 768 + 384, 1280.
        EXPECT_EQ(s.GetCapacity(), 1280);
        EXPECT_EQ(s.GetEventAt(1)->port, 1);
    }
}

// Refusals leave the store as it was and the block the caller's.
TEST(StreamImpAdopt, RefusesWhatDoesNotFit) {
    Clip clip;
    CStreamImp& s = clip.Store();
    ASSERT_TRUE(s.AppendEvent(CEvent(EventKind::NOTE, 60, 100)));
    ASSERT_TRUE(s.AppendEvent(CEvent(EventKind::NOTE, 62, 100)));
    CEvent* const before = s.GetEvents();
    CEvent* block = Block(1, 8, [](LONG) {
        CEvent e(EventKind::NOTE, 64, 100);
        e.port = 7;
        return e;
    });
    EXPECT_FALSE(s.AdoptRecords(block, 1, 8));   // fewer than the store holds
    EXPECT_FALSE(s.AdoptRecords(block, 9, 8));   // more than the room
    EXPECT_FALSE(s.AdoptRecords(nullptr, 4, 8));
    EXPECT_FALSE(s.AdoptRecords(block, CStreamImp::kMaxCount, CStreamImp::kMaxCount));
    EXPECT_EQ(s.GetEvents(), before);
    EXPECT_EQ(s.GetCount(), 2);
    EXPECT_EQ(block[0].port, 7);
    block[0].~CEvent();
    std::free(block);
}
