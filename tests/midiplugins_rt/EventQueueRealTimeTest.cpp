// The event queue as the playback pump uses it on the play thread: after a warm-up pass,
// tagged inserts (near the end and far from it), a system-exclusive bank through the queue's
// factory, dispatch and removal allocate nothing. Its own program, because it replaces operator
// new and delete.
#include <gtest/gtest.h>

#include "midiplugins/events/MidiEventQueue.h"
#include "tests/support/CountingAllocator.h"

namespace {

struct Reader : IMfxEventReceiver {
    LONGLONG sum = 0;
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD tag, IMfxEventQueue* queue) override {
        MfxEvent e;
        if (SUCCEEDED(queue->GetEventAt(0, &e))) sum += e.time + tag;
        return S_OK;
    }
};

void Slice(CMidiEventQueue* q, IMfxBufferFactory* factory, Reader* reader, LONG from) {
    for (LONG i = 0; i < 64; ++i) {
        MfxEvent e;
        e.time = from + (i * 37) % 480;
        e.kind = kMfxNote;
        e.SetByte(0, 60);
        e.SetByte(1, 90);
        ASSERT_EQ(q->InsertTagged(&e, static_cast<DWORD>(i)), S_OK);
    }
    // Falling times land far from the end and wait to be sorted in by the dispatch.
    for (LONG i = 0; i < 256; ++i) {
        MfxEvent e;
        e.time = from + 479 - i;
        e.kind = kMfxController;
        e.SetByte(0, 7);
        ASSERT_EQ(q->InsertTagged(&e, static_cast<DWORD>(i)), S_OK);
    }
    DWORD h = 0;
    void* data = nullptr;
    ASSERT_EQ(factory->CreateBuffer(8, &h), S_OK);
    ASSERT_EQ(factory->GetBufferPointer(h, &data, nullptr), S_OK);
    BYTE* b = static_cast<BYTE*>(data);
    b[0] = 0xF0;
    b[7] = 0xF7;
    MfxEvent sysx;
    sysx.time = from + 100;
    sysx.kind = kMfxSysx;
    sysx.SetDword(0, h);
    ASSERT_EQ(q->InsertTagged(&sysx, 99), S_OK);
    ASSERT_EQ(q->DispatchRange(reader, LONGLONG(from) << 16, LONGLONG(from + 480) << 16, FALSE), S_OK);
    ASSERT_EQ(q->RemoveDispatched(FALSE), S_OK);
    ASSERT_EQ(q->GetCount(), 0);
}

}  // namespace

TEST(EventQueueRealTime, PlayThreadSliceAllocatesNothingAfterWarmUp) {
    CMidiEventQueue* q = new CMidiEventQueue(nullptr, 128);
    IMfxBufferFactory* factory = nullptr;
    ASSERT_EQ(q->GetBufferFactory(&factory), S_OK);
    Reader reader;
    Slice(q, factory, &reader, 0);  // warm-up: the block and the factory's table grow once
    talvotest::ResetCounts();
    talvotest::CountAllocationsOnThisThread(true);
    for (LONG slice = 1; slice <= 200; ++slice) Slice(q, factory, &reader, slice * 480);
    talvotest::CountAllocationsOnThisThread(false);
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    EXPECT_GT(reader.sum, 0);
    factory->Release();
    q->Release();
}
