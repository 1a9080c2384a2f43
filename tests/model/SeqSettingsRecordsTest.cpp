/*
 * Pins down the stored layout and the load rules of four sequence settings records: shuttle loop,
 * input, output and channel-to-track map. Expected bytes are put together by hand with Cat and
 * Chunk, then compared with what Saved produces or fed to LoadFrom. Where a record has a version
 * 1, its outer chunk holds a complete version 0 chunk followed by one with the newer fields. A
 * load that fails must leave the record as it was, including parts already read. The loop record
 * also keeps a published loop for a reader on another thread, tested separately from its plain
 * fields.
 */
#include "model/SeqSettingsRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>

#include "foundation/persist/PersistArchive.h"
#include "tests/model/PersistBytes.h"

using namespace persistbytes;

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
// Loop times carry 16 fraction bits, so one whole tick is 0x10000.
constexpr LONGLONG kTick = 0x10000;

// The loop payload in stored order: three flag bytes, then start and end with eight bytes each, 19
// bytes in all.
Bytes LoopPayload(BYTE enable, BYTE rewind, BYTE armed, LONGLONG start, LONGLONG end) {
    return Cat({Bytes{enable, rewind, armed}, U64(start), U64(end)});
}

TEST(SeqShuttleProps, DefaultsStoreAsOneVersionZeroChunk) {
    CSeqShuttleProps loop;
    EXPECT_EQ(Saved(loop), Chunk(0x1004, 0, LoopPayload(0, 0, 0, 0, 0xF000000)));
}

TEST(SeqShuttleProps, LoopInForceEndingBeforeItsStartEndsOneTickLater) {
    // The end is corrected only when the loop is both enabled and armed: start 5000 and end 4000
    // then load as 5000 to 5001. With either flag off the odd pair is kept as stored.
    struct {
        BYTE enable, armed;
        LONGLONG expectEnd;
    } rows[] = {{1, 1, 5000 * kTick + kTick}, {1, 0, 4000 * kTick}, {0, 1, 4000 * kTick}};
    for (auto& r : rows) {
        CSeqShuttleProps loop;
        ASSERT_EQ(LoadFrom(loop, Chunk(0x1004, 0, LoopPayload(r.enable, 0, r.armed, 5000 * kTick, 4000 * kTick))), S_OK);
        EXPECT_EQ(loop.m_loopStart, 5000 * kTick);
        EXPECT_EQ(loop.m_loopEnd, r.expectEnd) << int(r.enable) << int(r.armed);
    }
    // Equal start and end is not a loop either.
    CSeqShuttleProps loop;
    ASSERT_EQ(LoadFrom(loop, Chunk(0x1004, 0, LoopPayload(1, 0, 1, 7 * kTick, 7 * kTick))), S_OK);
    EXPECT_EQ(loop.m_loopEnd, 8 * kTick);
}

TEST(SeqShuttleProps, RoundTripAndDamagedChunksLeaveTheRecord) {
    CSeqShuttleProps a;
    a.m_loopEnable = TRUE;
    a.m_rewindToLoopStart = TRUE;
    // A negative start checks that the sign survives the eight stored bytes.
    a.m_loopStart = -3 * kTick;
    a.m_loopEnd = 123456 * kTick;
    CSeqShuttleProps b;
    ASSERT_EQ(LoadFrom(b, Saved(a)), S_OK);
    EXPECT_EQ(Saved(b), Saved(a));

    Bytes good = Saved(a);
    // The cuts run from a few bytes to one byte short of the whole chunk. The marker 99 and the
    // default end show that no field was taken from the damaged data.
    for (size_t cut : {size_t(3), size_t(12), size_t(20), good.size() - 1}) {
        CSeqShuttleProps c;
        c.m_loopStart = 99;
        Bytes bad(good.begin(), good.begin() + cut);
        EXPECT_TRUE(FAILED(LoadFrom(c, bad))) << cut;
        EXPECT_EQ(c.m_loopStart, 99);
        EXPECT_EQ(c.m_loopEnd, 0xF000000);
    }
    // A chunk that claims more payload than the stream holds.
    Bytes lying = good;
    // The first byte belongs to the chunk's length. 0x40 claims 64 bytes, more than the 19 that
    // follow.
    lying[0] = 0x40;
    CSeqShuttleProps d;
    EXPECT_TRUE(FAILED(LoadFrom(d, lying)));
    EXPECT_EQ(d.m_loopEnable, FALSE);
}

// What a real-time reader gets: the defaults, a loaded loop (a damaged load keeps the one before),
// a copy, a loop set whole, and fields set one by one only once they are published.
TEST(SeqShuttleProps, TheLoopReadOnTheAudioThreadIsTheOnePublished) {
    auto read = [](const CSeqShuttleProps& p) {
        // Starting from -1 shows that the call fills in both times, even when the loop is not in
        // force.
        LONGLONG s = -1, e = -1;
        const BOOL on = p.ReadPublishedLoop(&s, &e);
        return std::tuple<BOOL, LONGLONG, LONGLONG>(on, s, e);
    };
    using L = std::tuple<BOOL, LONGLONG, LONGLONG>;
    CSeqShuttleProps loop;
    EXPECT_EQ(read(loop), L(FALSE, 0, 0xF000000));
    ASSERT_EQ(LoadFrom(loop, Chunk(0x1004, 0, LoopPayload(1, 0, 1, 960 * kTick, 1920 * kTick))), S_OK);
    EXPECT_EQ(read(loop), L(TRUE, 960 * kTick, 1920 * kTick));
    // One byte is missing from the end, so the load fails and the published loop must remain the
    // one from 960 to 1920.
    Bytes cut = Chunk(0x1004, 0, LoopPayload(1, 0, 0, 5 * kTick, 6 * kTick));
    cut.resize(cut.size() - 1);
    EXPECT_TRUE(FAILED(LoadFrom(loop, cut)));
    EXPECT_EQ(read(loop), L(TRUE, 960 * kTick, 1920 * kTick));
    // Enabled but not armed is not in force.
    ASSERT_EQ(LoadFrom(loop, Chunk(0x1004, 0, LoopPayload(1, 0, 0, 5 * kTick, 6 * kTick))), S_OK);
    EXPECT_EQ(read(loop), L(FALSE, 5 * kTick, 6 * kTick));
    CSeqShuttleProps copy(loop);
    EXPECT_EQ(read(copy), L(FALSE, 5 * kTick, 6 * kTick));
    copy.SetLoop(TRUE, 7 * kTick, 9 * kTick);
    // CopyFrom publishes as well: the reader gets the new loop with no PublishLoop call.
    loop.CopyFrom(copy);
    EXPECT_EQ(read(loop), L(TRUE, 7 * kTick, 9 * kTick));
    // Plain field writes don't reach the reader. It keeps getting 7 to 9 in force until
    // PublishLoop hands over 8 to 9 with the armed flag off.
    loop.m_loopStart = 8 * kTick;
    loop.m_loopArmed = FALSE;
    EXPECT_EQ(read(loop), L(TRUE, 7 * kTick, 9 * kTick));
    loop.PublishLoop();
    EXPECT_EQ(read(loop), L(FALSE, 8 * kTick, 9 * kTick));
}

// The editing thread changes the loop over and over (set whole, copied in, set field by field and
// published) while another thread reads it: every read is a loop that was set, never the start of
// one with the end or the state of another.
TEST(SeqShuttleProps, AReaderOnAnotherThreadSeesOnlyLoopsThatWereSet) {
    // Loop k starts at k * 1000 ticks, is k + 1 ticks long and in force for odd k.
    constexpr int kLoops = 7;
    auto startOf = [](int k) { return LONGLONG(k) * 1000 * kTick; };
    auto endOf = [&](int k) { return startOf(k) + LONGLONG(k + 1) * kTick; };
    CSeqShuttleProps loop;
    // Set before the reader starts, because the default loop ends at 0xF000000, fits no k and
    // would be counted as torn.
    loop.SetLoop(FALSE, startOf(0), endOf(0));
    std::atomic<long> reads{0}, torn{0}, inForceSeen{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            LONGLONG s = 0, e = 0;
            const BOOL on = loop.ReadPublishedLoop(&s, &e);
            // k is worked out from the start that was read, then the end and the state are checked
            // against it.
            const int k = int(s / (1000 * kTick));
            if (s % (1000 * kTick) != 0 || k < 0 || k >= kLoops || e != endOf(k) || on != BOOL(k % 2)) ++torn;
            if (on) ++inForceSeen;
            ++reads;
        }
    });
    CSeqShuttleProps other;
    long written = 0;
    // Until the reader has read across many writes (and has seen loops in force and not).
    while (written < 30000 || reads.load() < 30000 || inForceSeen.load() == 0) {
        // Seven loops and three ways of writing share no common factor, so every 21 writes each
        // loop has been set in each way.
        const int k = int(written % kLoops);
        switch (written % 3) {
        case 0: loop.SetLoop(k % 2, startOf(k), endOf(k)); break;
        case 1:
            other.SetLoop(k % 2, startOf(k), endOf(k));
            loop.CopyFrom(other);
            break;
        default:
            // These writes are seen only by this thread; the reader gets the four values together
            // through PublishLoop.
            loop.m_loopEnable = loop.m_loopArmed = k % 2;
            loop.m_loopStart = startOf(k);
            loop.m_loopEnd = endOf(k);
            loop.PublishLoop();
        }
        ++written;
    }
    // The reader leaves its loop only on this flag, so it must be set before join or join would
    // never return.
    done.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

TEST(SeqInputProps, AlwaysWritesMinusOneAndNeverChangesOnLoad) {
    CSeqInputProps in;
    in.m_inputWord = 7;
    in.m_inputWord2 = 3;
    // The second word is stored as -1 whatever the member holds, here 3.
    EXPECT_EQ(Saved(in), Chunk(0x1006, 0, Cat({U32(7), U32(0xFFFFFFFF)})));
    CSeqInputProps other;
    // The load accepts the chunk but drops its values: 55 and 66 are ignored and the defaults 91
    // and -1 stay.
    ASSERT_EQ(LoadFrom(other, Chunk(0x1006, 0, Cat({U32(55), U32(66)}))), S_OK);
    EXPECT_EQ(other.m_inputWord, 91u);
    EXPECT_EQ(other.m_inputWord2, -1);
}

// A version 0 output payload with fixed flags and words, so that tests vary only the port byte.
Bytes OutV0(BYTE port) {
    // fastCpu, flag1..flag4, port byte, flag5, word1, word2
    return Cat({Bytes{1, 1, 0, 1, 0, port, 1}, U32(0x11223344), U32(5)});
}

TEST(SeqOutputProps, EmptyFirstListStoresByte255AndCountZero) {
    CSeqOutputProps out;
    out.m_fastCpu = TRUE;
    // Version 0 has room for a single port, and 255 in that byte means none. Version 1 adds the
    // sixth flag and both lists, each led by its count.
    Bytes v0 = Cat({Bytes{1, 1, 0, 0, 0, 255, 0}, U32(0), U32(0)});
    Bytes v1 = Cat({Bytes{0}, U32(0), U32(0)});
    EXPECT_EQ(Saved(out), Chunk(0x1005, 1, Cat({Chunk(0x1005, 0, v0), Chunk(0x1005, 1, v1)})));
}

TEST(SeqOutputProps, VersionZeroOnlyRecordGivesTheSinglePort) {
    CSeqOutputProps out;
    // These fields exist only in version 1. Loading a version 0 record must reset them, not leave
    // the earlier values standing.
    out.m_outFlag6 = TRUE;
    const BYTE two[2] = {9, 9};
    out.SetPortList2(two, 2);
    ASSERT_EQ(LoadFrom(out, Chunk(0x1005, 0, OutV0(7))), S_OK);
    EXPECT_EQ(out.m_portList1Count, 1);
    EXPECT_EQ(out.m_portList1[0], 7);
    EXPECT_EQ(out.m_portList2Count, 0);
    EXPECT_FALSE(out.m_outFlag6);
    EXPECT_TRUE(out.m_outFlag3);
    EXPECT_EQ(out.m_outWord1, 0x11223344u);
    EXPECT_EQ(out.m_outWord2, 5u);

    // Byte 255 loads as an empty list, so port 7 from the load before is gone.
    ASSERT_EQ(LoadFrom(out, Chunk(0x1005, 0, OutV0(255))), S_OK);
    EXPECT_EQ(out.m_portList1Count, 0);
}

TEST(SeqOutputProps, FullListsRoundTrip) {
    CSeqOutputProps a;
    BYTE ports[64];
    // The values run from 200 down to 137, all different, so a shifted or reordered list would
    // show. 64 entries is the most a list takes.
    for (int i = 0; i < 64; ++i) ports[i] = static_cast<BYTE>(200 - i);
    ASSERT_TRUE(a.SetPortList1(ports, 64));
    ASSERT_TRUE(a.SetPortList2(ports + 10, 3));
    a.m_outFlag6 = TRUE;
    a.m_outWord2 = 77;
    CSeqOutputProps b;
    ASSERT_EQ(LoadFrom(b, Saved(a)), S_OK);
    EXPECT_EQ(b.m_portList1Count, 64);
    EXPECT_EQ(std::memcmp(b.m_portList1, ports, 64), 0);
    EXPECT_EQ(b.m_portList2Count, 3);
    EXPECT_EQ(b.m_portList2[2], ports[12]);
    EXPECT_EQ(Saved(b), Saved(a));
    // A count of 65 or -1 is refused and the 64 entries already set stay.
    EXPECT_FALSE(a.SetPortList1(ports, 65));
    EXPECT_FALSE(a.SetPortList1(ports, -1));
    EXPECT_EQ(a.m_portList1Count, 64);
}

TEST(SeqOutputProps, CountsOutsideTheListsFailAndChangeNothing) {
    Bytes v0 = Chunk(0x1005, 0, OutV0(4));
    Bytes entries(70, 0xAB);
    // 65 is one past the limit, 0xFFFFFFFF is -1 when read as signed, and 0x7FFFFFFF is the
    // largest signed count. The 70 entry bytes are enough for 65, so that count must be refused by
    // the limit, not for lack of data.
    for (DWORD count : {65u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
        for (int which = 0; which < 2; ++which) {
            // The bad count is placed in the first list or in the second. In the second case a
            // valid first list of two ports has been read by then and must be undone.
            Bytes v1 = which == 0 ? Cat({Bytes{1}, U32(count), entries})
                                  : Cat({Bytes{1}, U32(2), Bytes{1, 2}, U32(count), entries});
            CSeqOutputProps out;
            const BYTE keep[1] = {42};
            out.SetPortList1(keep, 1);
            out.m_outWord1 = 3;
            HRESULT hr = LoadFrom(out, Chunk(0x1005, 1, Cat({v0, Chunk(0x1005, 1, v1)})));
            EXPECT_TRUE(FAILED(hr)) << count << " list " << which;
            EXPECT_EQ(out.m_portList1Count, 1);
            EXPECT_EQ(out.m_portList1[0], 42);
            EXPECT_EQ(out.m_portList2Count, 0);
            EXPECT_EQ(out.m_outWord1, 3u);  // the version-0 part read before is put back too
            EXPECT_FALSE(out.m_outFlag6);
        }
    }
}

// Version 0 holds each entry as a byte, version 1 the whole words, so that track numbers past 256
// survive; a file of version 0 alone gives its bytes; a short or damaged record leaves the map.
TEST(SeqChan2Track, RoundTripAndLayout) {
    CSeqChan2Track a;
    a.m_enabled = TRUE;
    for (int i = 0; i < 16; ++i) a.m_map[i] = static_cast<WORD>(i * 3);
    a.m_map[14] = 300;
    a.m_map[15] = CSeqChan2Track::kMaxEntry;
    Bytes v0{1}, v1;
    for (int i = 0; i < 16; ++i) {
        // Entries 14 and 15 don't fit in a byte, so version 0 stores 255 for them while version 1
        // keeps the full word.
        v0.push_back(static_cast<BYTE>(i < 14 ? i * 3 : 255));
        const Bytes word = LE(a.m_map[i], 2);
        v1.insert(v1.end(), word.begin(), word.end());
    }
    const Bytes expect = Chunk(0x1007, 1, Cat({Chunk(0x1007, 0, v0), Chunk(0x1007, 1, v1)}));
    EXPECT_EQ(Saved(a), expect);
    CSeqChan2Track b;
    ASSERT_EQ(LoadFrom(b, expect), S_OK);
    EXPECT_TRUE(b.m_enabled);
    EXPECT_EQ(std::memcmp(a.m_map, b.m_map, sizeof a.m_map), 0);
    CSeqChan2Track old;
    ASSERT_EQ(LoadFrom(old, Chunk(0x1007, 0, v0)), S_OK);
    EXPECT_EQ(old.m_map[13], 39);
    // With version 0 alone the clipped 255 is all that is left of the last entry.
    EXPECT_EQ(old.m_map[15], 255);
    CSeqChan2Track c;
    // Two bytes short loses only the last word. The version 0 part is whole, yet even the enabled
    // flag must not be taken from it.
    EXPECT_TRUE(FAILED(LoadFrom(c, Bytes(expect.begin(), expect.end() - 2))));
    EXPECT_EQ(c.m_map[15], 0);
    EXPECT_FALSE(c.m_enabled);
    Bytes past = v1;
    // Entry 15 occupies bytes 30 and 31, low byte first, so 0x00 and 0x08 make 0x0800.
    past[30] = 0x00;
    past[31] = 0x08;  // 2048: past the last entry
    CSeqChan2Track d;
    EXPECT_TRUE(FAILED(LoadFrom(d, Chunk(0x1007, 1, Cat({Chunk(0x1007, 0, v0), Chunk(0x1007, 1, past)})))));
    EXPECT_EQ(d.m_map[15], 0);
    EXPECT_FALSE(d.m_enabled);
}

TEST(SeqSettingsRecords, UnknownVersionsFailWithTheVersionError) {
    MemStream s;
    CPersistArchive ar(s, TRUE, FALSE);
    CSeqShuttleProps loop;
    CSeqInputProps in;
    CSeqOutputProps out;
    CSeqChan2Track map;
    // The first argument packs the chunk id in the upper 16 bits and the version in the lower 16.
    // Each call asks for a version the record doesn't know.
    EXPECT_EQ(loop.Serialize((0x1004u << 16) | 1, &ar), kUnknownVersion);
    EXPECT_EQ(in.Serialize((0x1006u << 16) | 1, &ar), kUnknownVersion);
    EXPECT_EQ(out.Serialize((0x1005u << 16) | 2, &ar), kUnknownVersion);
    EXPECT_EQ(map.Serialize((0x1007u << 16) | 3, &ar), kUnknownVersion);
    // The version is refused before anything is written, so the stream stays empty.
    EXPECT_EQ(s.All().size(), 0u);
}

TEST(SeqSettingsRecords, CopiesTakeEveryField) {
    CSeqOutputProps a;
    const BYTE p[3] = {1, 2, 3};
    a.SetPortList1(p, 3);
    a.m_outFlag4 = TRUE;
    CSeqOutputProps b;
    b.CopyFrom(a);
    // Comparing the saved bytes covers every stored field at once, without naming them.
    EXPECT_EQ(Saved(b), Saved(a));
    CSeqShuttleProps l;
    l.m_loopArmed = TRUE;
    CSeqShuttleProps m(l);
    EXPECT_EQ(Saved(m), Saved(l));
}

}  // namespace
