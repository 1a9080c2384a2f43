#include "audio/streams/LockedMemBuf.h"

#include <gtest/gtest.h>

#include "platform/win/Memory.h"

namespace {

TEST(LockedMemBuf, BlocksAreZeroedRegisteredByTheirStartAndReleased) {
    CLockedMemBuf buf;
    EXPECT_EQ(buf.GetData(), nullptr);
    EXPECT_FALSE(buf.Alloc(0, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_TRUE(buf.Alloc(10000, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(buf.GetData(), nullptr);
    EXPECT_EQ(buf.GetSize(), 10000u);
    for (DWORD i = 0; i < buf.GetSize(); ++i) ASSERT_EQ(buf.GetData()[i], 0) << i;
    EXPECT_EQ(CLockedMemBuf::FindLockedBuffer(buf.GetData()), &buf);
    EXPECT_EQ(CLockedMemBuf::FindLockedBuffer(buf.GetData() + 1), nullptr);

    // A second allocation replaces the block.
    BYTE* first = buf.GetData();
    buf.GetData()[5] = 9;
    ASSERT_TRUE(buf.Alloc(20000, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(buf.GetData()[5], 0);
    if (buf.GetData() != first) {
        EXPECT_EQ(CLockedMemBuf::FindLockedBuffer(first), nullptr);
    }

    BYTE* data = buf.GetData();
    buf.ReleaseLockedBuffer();
    EXPECT_EQ(buf.GetData(), nullptr);
    EXPECT_EQ(buf.GetSize(), 0u);
    EXPECT_EQ(CLockedMemBuf::FindLockedBuffer(data), nullptr);
    buf.Free();  // nothing held: nothing happens
}

// A block of 10000 bytes is read at 0, 4096 and 8192 by the next pass after a change, and not
// again until another block comes or goes; bytes count as signed.
TEST(LockedMemBuf, TheTouchPassReadsEveryPageOnceAfterAChange) {
    CLockedMemBuf buf;
    ASSERT_TRUE(buf.Alloc(10000, MEM_COMMIT, PAGE_READWRITE));
    CLockedMemBuf::TouchLockedBuffers();
    const LONG base = CLockedMemBuf::GetTouchSum();
    buf.GetData()[0] = 1;
    buf.GetData()[4096] = 2;
    buf.GetData()[8192] = 0xFF;  // -1
    buf.GetData()[100] = 50;     // not on a page start
    buf.GetData()[9999] = 50;
    CLockedMemBuf::TouchLockedBuffers();
    EXPECT_EQ(CLockedMemBuf::GetTouchSum(), base);  // nothing changed since the last pass

    CLockedMemBuf other;
    ASSERT_TRUE(other.Alloc(4096, MEM_COMMIT, PAGE_READWRITE));
    CLockedMemBuf::TouchLockedBuffers();
    EXPECT_EQ(CLockedMemBuf::GetTouchSum(), base + 2);
    CLockedMemBuf::TouchLockedBuffers();
    EXPECT_EQ(CLockedMemBuf::GetTouchSum(), base + 2);
    other.Free();
    CLockedMemBuf::TouchLockedBuffers();
    EXPECT_EQ(CLockedMemBuf::GetTouchSum(), base + 4);
}

}  // namespace
