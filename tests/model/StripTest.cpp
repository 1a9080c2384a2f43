/*
 * Builds strips against a fake engine link and checks what they save, what they take from a file
 * and which calls reach the engine. Expected bytes are put together by hand from V0 and
 * StripChunk, so a changed field order or size shows as a difference, where a round trip alone
 * could still agree with itself. The sign of the output decides the kind of strip: 0 and up is
 * MIDI, below 0 is audio, and several load rules depend on it. Failed loads are checked against
 * the values the strip had before.
 */
#include "model/Strip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/model/FakeStripParts.h"
#include "tests/model/PersistBytes.h"

using namespace persistbytes;

namespace {

typedef std::vector<std::string> Log;
CTrack* const kTrack = nullptr;  // strips without a track: the rules that ask the track stay out

// The bit pattern is copied with memcpy because reading a double through an integer pointer is
// undefined behaviour; 0.5 becomes 0x3FE0000000000000.
Bytes DoubleBytes(double d) {
    ULONGLONG bits = 0;
    std::memcpy(&bits, &d, 8);
    return U64(bits);
}

// The defaults are the values a new MIDI strip saves, so a test sets only the fields it is about.
// The order in Payload is the file order, and without an effects block it comes to 73 bytes with
// hasFx as the last one.
struct V0 {
    LONG output = 0, channel = -1, timeOffset = 0;
    BYTE archived = 0, solo = 0;
    LONG route = 0;
    BYTE arm = 0, mute = 0;
    LONG key = 0, velocity = 0;
    double trim = 0.5;
    LONG method = 0, bank = -1, patch = -1, input = -1, legacyMask = 0;
    BYTE hasFx = 0;
    Bytes Payload() const {
        return Cat({U32(output), U32(channel), U32(timeOffset), Bytes{archived, solo}, U32(route), Bytes{arm, mute},
                    U32(key), U32(velocity), DoubleBytes(trim), U32(method), U32(bank), U32(patch), U32(input),
                    U32(legacyMask), Bytes(16, 0), Bytes{hasFx}});
    }
};

// A whole strip chunk: versions 0 to 4 with the fake filter (no devices) and freeze (mode) inside.
Bytes StripChunk(const V0& v0, LONG echo = 0, LONG freezeMode = 0, BYTE flag = 0, LONG freezeState = 0) {
    // Each newer version is a chunk of its own after version 0, all inside one outer chunk. With
    // 12-byte headers the default strip takes 186 bytes: 12 for the outer header, then 85, 32, 16,
    // 13 and 28 for versions 0 to 4.
    return Chunk(0x100B, 4,
                 Cat({Chunk(0x100B, 0, v0.Payload()), Chunk(0x100B, 1, Cat({Chunk(0x101A, 0, U32(0)), U32(echo)})),
                      Chunk(0x100B, 2, U32(freezeMode)), Chunk(0x100B, 3, Bytes{flag}),
                      Chunk(0x100B, 4, Chunk(0x101F, 0, U32(freezeState)))}));
}

class StripTest : public ::testing::Test {
protected:
    // The strips hold a pointer to this link, so it lives in the fixture and outlasts the strips
    // local to a test body. Strips made in the same test share its log and flags.
    FakeStripLink link;
};

TEST_F(StripTest, DefaultMidiStripStoresTheFieldsInOrder) {
    CStrip strip(kTrack, 0, &link);
    EXPECT_EQ(Saved(strip), StripChunk(V0{}));
}

// Values differ from the defaults wherever possible, so a field that is skipped or swapped on load
// can't pass by luck.
TEST_F(StripTest, AudioStripRoundTripsEveryPersistedField) {
    CStrip a(kTrack, -3, &link);
    const LONG offset = 0;  // audio outputs have no time offset
    a.SetTimeOffset(&offset);
    a.SetChannel(5);
    a.SetArchived(TRUE);
    a.SetSolo(TRUE);
    a.SetAudioRouteValue(2);
    a.SetInput(-4);  // an audio strip is armed with an input of its own
    a.SetRecordArm(TRUE);
    a.SetMuteState(0x1, 0);
    a.SetKeyOffset(-12);
    a.SetVelocityOffset(30);
    a.SetTrim(0.75);
    a.SetBankSelectMethod(3);
    a.SetBank(129);
    a.SetPatch(17);
    a.SetInputEcho(1);
    ASSERT_EQ(a.SetFreezeMode(2), S_OK);
    a.GetInputFilter()->SetChannelMask(3, 0x00F0);
    Bytes saved = Saved(a);

    // Starts as a MIDI strip on purpose: trim and input are kept only for audio, so they survive
    // here only if the output from the file, -3, decides the kind.
    CStrip b(kTrack, 0, &link);
    ASSERT_EQ(LoadFrom(b, saved), S_OK);
    EXPECT_EQ(b.GetOutput(), -3);
    EXPECT_EQ(b.GetChannel(), 5);
    EXPECT_TRUE(b.IsArchived());
    EXPECT_TRUE(b.GetSolo());
    EXPECT_TRUE(b.GetRecordArm());
    EXPECT_EQ(b.GetMuteBits(), 0x1);
    EXPECT_EQ(b.GetKeyOffset(), -12);
    EXPECT_EQ(b.GetVelocityOffset(), 30);
    EXPECT_DOUBLE_EQ(b.GetTrim(), 0.75);
    EXPECT_EQ(b.GetBankSelectMethod(), 3);
    EXPECT_EQ(b.GetBank(), 129);
    EXPECT_EQ(b.GetPatch(), 17);
    EXPECT_EQ(b.GetInput(), -4);
    EXPECT_EQ(b.GetInputEcho(), 1);
    EXPECT_EQ(b.GetFreezeMode(), 2);
    // The freeze mode is stored twice, once as the strip's own word and once by the freeze object,
    // and both must come back as 2.
    EXPECT_EQ(static_cast<FakeFreeze*>(b.GetFreezeState())->mode, 2);
    EXPECT_EQ(b.GetInputFilter()->GetChannelMask(3), 0x00F0);
    // Saving again also covers what has no check of its own above, such as the audio route value.
    EXPECT_EQ(Saved(b), saved);
    // The engine heard trim 0.75 as +9 dB.
    ASSERT_FALSE(link.trimDb.empty());
    // Trim 0..1 spans 36 dB around 0.5: (0.75 - 0.5) x 36 = 9. The last entry is read because
    // earlier changes may have been reported too.
    EXPECT_FLOAT_EQ(link.trimDb.back(), 9.0f);
}

// The mutes of a recording pass (8) and of the scrub tool (16) hold only while those run: a save
// made meanwhile keeps the user's own mute alone, and a file that has them opens without them.
TEST_F(StripTest, MutesThatLastWhileSomethingRunsAreNeitherSavedNorLoaded) {
    for (const BYTE running : {BYTE(CStrip::kMuteTransport), BYTE(CStrip::kMuteScrub)}) {
        CStrip a(kTrack, 0, &link);
        a.SetMuteState(static_cast<BYTE>(CStrip::kMuteExplicit | running), 0);
        V0 want;
        want.mute = CStrip::kMuteExplicit;
        EXPECT_EQ(Saved(a), StripChunk(want)) << int(running);

        // The file is built by hand, since a saved strip would already lack the running bit and
        // the load side would go untested.
        V0 file;
        file.mute = static_cast<BYTE>(running | CStrip::kMuteExplicit);
        CStrip b(kTrack, 0, &link);
        ASSERT_EQ(LoadFrom(b, StripChunk(file)), S_OK);
        EXPECT_EQ(b.GetMuteBits(), CStrip::kMuteExplicit) << int(running);
    }
}

// Trim, channel and method go to the nearest limit, but a patch outside the range becomes -1, no
// patch: 300 doesn't turn into 127.
TEST_F(StripTest, LoadedValuesAreKeptWithinWhatTheStripHolds) {
    struct Row {
        double trim;
        LONG channel, method, patch;
        double wantTrim;
        LONG wantChannel, wantMethod, wantPatch;
    } rows[] = {
        {10.0, 99, 7, 300, 1.0, 15, 3, -1},
        {-4.0, -9, -2, -7, 0.0, -1, 0, -1},
        {std::numeric_limits<double>::quiet_NaN(), 3, 1, 5, 0.25, 3, 1, 5},  // NaN: the trim stays
        {0.6, 15, 3, 127, 0.6, 15, 3, 127},
    };
    for (const Row& r : rows) {
        CStrip s(kTrack, -1, &link);
        // Differs from the default 0.5, so the NaN row shows that the old trim is kept and not
        // reset.
        s.SetTrim(0.25);
        V0 v;
        v.output = -1;
        v.trim = r.trim;
        v.channel = r.channel;
        v.method = r.method;
        v.patch = r.patch;
        ASSERT_EQ(LoadFrom(s, StripChunk(v)), S_OK);
        EXPECT_DOUBLE_EQ(s.GetTrim(), r.wantTrim) << r.trim;
        EXPECT_EQ(s.GetChannel(), r.wantChannel);
        EXPECT_EQ(s.GetBankSelectMethod(), r.wantMethod);
        EXPECT_EQ(s.GetPatch(), r.wantPatch);
    }
    // The ends of the trim range are the ends of the dB range: 0.0 gives -18 and 1.0 gives +18. A
    // NaN fails both comparisons, so this also catches one that gets through.
    for (float db : link.trimDb) EXPECT_TRUE(db >= -18.0f && db <= 18.0f) << db;
}

// The output in the file is 2, so its trim and input are passed over: the strip keeps 0.9 and has
// input -1. The single old mask is copied to the separate masks of the input filter, of which two
// are sampled.
TEST_F(StripTest, MidiStripDropsTrimAndInputAndSpreadsTheLegacyMask) {
    CStrip s(kTrack, 0, &link);
    s.SetTrim(0.9);
    V0 v;
    v.output = 2;
    v.trim = 0.3;
    v.input = 5;
    v.legacyMask = 0x0003;
    ASSERT_EQ(LoadFrom(s, Chunk(0x100B, 0, v.Payload())), S_OK);  // a file with version 0 only
    EXPECT_DOUBLE_EQ(s.GetTrim(), 0.9);
    EXPECT_EQ(s.GetInput(), -1);
    EXPECT_EQ(s.GetInputFilter()->GetChannelMask(3), 0x0003);
    EXPECT_EQ(s.GetInputFilter()->GetChannelMask(8), 0x0003);
}

// Modes 7 and -1 don't fail the load as SetFreezeMode would fail them; the rest of the file is
// still taken.
TEST_F(StripTest, SystemTrackMuteBitsAreNotRestoredAndOddFreezeModesLoadAsZero) {
    link.systemTrack = TRUE;
    CStrip s(kTrack, 0, &link);
    V0 v;
    v.mute = 1;
    ASSERT_EQ(LoadFrom(s, StripChunk(v, 0, 7)), S_OK);
    EXPECT_EQ(s.GetMuteBits(), 0);
    EXPECT_EQ(s.GetFreezeMode(), 0);
    ASSERT_EQ(LoadFrom(s, StripChunk(v, 0, -1)), S_OK);
    EXPECT_EQ(s.GetFreezeMode(), 0);
}

// An inverted phase is one more word after the freeze state; a strip in normal phase saves as
// before, and a file without the word (any older one) loads in normal phase. A value the word
// does not hold comes through as it was set.
TEST_F(StripTest, AnInvertedPhaseIsAWordAfterTheFreezeStateAndAFileWithoutItLoadsNormal) {
    CStrip a(kTrack, -3, &link);
    V0 v;
    v.output = -3;
    const Bytes normal = Saved(a);
    EXPECT_EQ(normal, StripChunk(v));
    a.SetPhase(0);
    const Bytes inverted = Saved(a);
    const Bytes plain = StripChunk(v);
    // The version-4 chunk, the last, gains the word: 4 more bytes in it and in the whole.
    ASSERT_EQ(inverted.size(), plain.size() + 4);
    EXPECT_EQ(Bytes(inverted.end() - 4, inverted.end()), U32(0));
    // Compares what lies between the outer header, whose length differs, and the version-4 chunk.
    // That chunk takes 12 + 12 + 4 bytes at the end, plus 4 for the word.
    EXPECT_EQ(Bytes(inverted.begin() + 12, inverted.end() - 4 - 12 - 12 - 4),
              Bytes(plain.begin() + 12, plain.end() - 12 - 12 - 4));

    CStrip b(kTrack, -3, &link);
    ASSERT_EQ(LoadFrom(b, inverted), S_OK);
    EXPECT_EQ(b.GetPhase(), 0);
    EXPECT_EQ(Saved(b), inverted) << "saved again as read";
    // The strip is still inverted from the load before, so a missing word has to set normal phase
    // and not just leave the phase alone.
    ASSERT_EQ(LoadFrom(b, plain), S_OK);
    EXPECT_NE(b.GetPhase(), 0) << "a file without the word is in normal phase";
    // A failed load puts the phase back with the rest.
    EXPECT_TRUE(FAILED(LoadFrom(b, Bytes(inverted.begin(), inverted.end() - 2))));
    EXPECT_NE(b.GetPhase(), 0);
    b.SetPhase(7);
    EXPECT_EQ(b.GetPhase(), 7);
    EXPECT_EQ(Saved(b), normal) << "any value but 0 is normal";
}

// The file holds output 0, channel -1 and key offset 0, all unlike the strip's values, so a partly
// applied load would show.
TEST_F(StripTest, DamagedChunksFailAndLeaveTheStrip) {
    CStrip s(kTrack, 4, &link);
    s.SetChannel(2);
    s.SetKeyOffset(5);
    Bytes good = StripChunk(V0{});
    // The cuts fall in the outer header (10), in the version 0 fields (40 and 70), in the header
    // of the freeze state (181 of 186) and in its word (185). The late ones come after nearly
    // everything has been read, so the strip must still be able to go back.
    for (size_t cut : {size_t(10), size_t(40), size_t(70), good.size() - 5, good.size() - 1}) {
        EXPECT_TRUE(FAILED(LoadFrom(s, Bytes(good.begin(), good.begin() + cut)))) << cut;
        EXPECT_EQ(s.GetOutput(), 4);
        EXPECT_EQ(s.GetChannel(), 2);
        EXPECT_EQ(s.GetKeyOffset(), 5);
    }
    MemStream ms;
    CPersistArchive ar(ms, TRUE, FALSE);
    // The tag has the chunk id in its high word and the version in its low word; 5 is one above
    // the newest version and is refused with a code of its own.
    EXPECT_EQ(s.Serialize((0x100Bu << 16) | 5, &ar), static_cast<HRESULT>(0x8CA20008));
}

TEST_F(StripTest, MidiEffectsBlockAndItsLoadResults) {
    link.hasFx = TRUE;
    CStrip s(kTrack, 1, &link);
    Bytes saved = Saved(s);
    V0 v;
    v.output = 1;
    v.hasFx = 1;
    // With effects present, the flag is followed by one more byte and then the block itself, still
    // inside the version 0 chunk.
    Bytes expectV0 = Cat({v.Payload(), Bytes{0}, Bytes{'F', 'X', 'C', 'H'}});
    EXPECT_EQ(Bytes(saved.begin() + 12, saved.begin() + 24 + expectV0.size()), Chunk(0x100B, 0, expectV0));

    CStrip t(kTrack, 0, &link);
    link.fxStatus = 13;  // a warning: kept by the project, the load goes on
    EXPECT_EQ(LoadFrom(t, saved), S_OK);
    EXPECT_EQ(link.warnings, (std::vector<LONG>{13}));
    link.fxStatus = 4;
    CStrip u(kTrack, 7, &link);
    // Unlike the warning, status 4 stops the load; it comes back in the low bits of the result,
    // and the strip keeps output 7.
    EXPECT_EQ(LoadFrom(u, saved), static_cast<HRESULT>(0x8CA20004));
    EXPECT_EQ(u.GetOutput(), 7);

    link.hasFx = TRUE;
    CStrip audio(kTrack, -2, &link);  // audio tracks have no MIDI-effects block
    Bytes a = Saved(audio);
    // Index 96 is the last version 0 byte, hasFx, after two headers of 12. It stays 0 although the
    // link reports effects.
    EXPECT_EQ(a[12 + 12 + V0{}.Payload().size() - 1], 0);
}

TEST_F(StripTest, SettersTellTheEngineOnlyWhatChanged) {
    CStrip s(kTrack, 0, &link);
    s.SetKeyOffset(127);
    s.SetKeyOffset(-127);
    // 127 and -127 are the outermost offsets allowed; one step further is ignored without a call
    // to the engine.
    EXPECT_EQ(link.log, (Log{"refresh", "refresh"}));
    link.log.clear();
    s.SetKeyOffset(128);
    s.SetKeyOffset(-128);
    s.SetVelocityOffset(200);
    EXPECT_TRUE(link.log.empty());
    EXPECT_EQ(s.GetKeyOffset(), -127);

    s.SetChannel(4);
    s.SetChannel(4);
    // The second call changes nothing and so brings no refresh, but the bank select method is
    // still asked for.
    EXPECT_EQ(link.log, (Log{"refresh", "method? 0 4", "method? 0 4"}));
    EXPECT_EQ(s.GetBankSelectMethod(), 2);

    link.log.clear();
    link.played = TRUE;
    s.SetBank(3);  // no patch yet: nothing is sent
    s.SetPatch(10);
    // The entry holds channel 4, bank 3, patch 10 and method 2, so the earlier bank goes out
    // together with the patch.
    EXPECT_EQ(link.log, (Log{"patch 4 3 10 2"}));
    link.log.clear();
    s.SetPatch(-1);
    EXPECT_TRUE(link.log.empty());
    link.remotePort = TRUE;
    s.SetBank(1);
    // On a remote port a bank change causes a resend even though the patch is -1.
    EXPECT_EQ(link.log, (Log{"resend remote"}));

    EXPECT_EQ(s.SetFreezeMode(3), E_INVALIDARG);
    EXPECT_EQ(s.SetFreezeMode(-1), E_INVALIDARG);
    EXPECT_EQ(s.GetFreezeMode(), 0);
    EXPECT_FALSE(s.SetTrim(std::nan("")));
    EXPECT_DOUBLE_EQ(s.GetTrim(), 0.5);
}

TEST_F(StripTest, OutputChanges) {
    CStrip s(kTrack, 0, &link);
    const LONG ticks = 30;
    s.SetTimeOffset(&ticks);
    link.log.clear();
    s.SetOutputPort(-2);
    EXPECT_EQ(s.GetTimeOffset(), 0);
    // Going from MIDI to audio clears the time offset of 30, and the log fixes the order: the new
    // output is reported before the offset, and the refresh follows both.
    EXPECT_EQ(link.log, (Log{"holder told", "output -2", "offset 0", "refresh", "method? -2 -1"}));
    link.haveDevice = TRUE;
    s.SetOutputPort(5);
    EXPECT_EQ(s.GetSynthClassId(), link.deviceId);
}

// Output, solo, arm, mute and input echo stay at their defaults in the copy, so it doesn't start
// out soloed, armed or on the same port.
TEST_F(StripTest, CopyTakesTheListedFieldsOnly) {
    CStrip a(kTrack, 3, &link);
    a.SetChannel(9);
    a.SetKeyOffset(4);
    a.SetTrim(0.1);
    a.SetPatch(8);
    a.SetInput(2);
    a.SetSolo(TRUE);
    a.SetRecordArm(TRUE);
    a.SetMuteState(1, 0);
    a.SetInputEcho(1);
    a.GetInputFilter()->SetChannelMask(1, 0xFFFF);
    CStrip b(a);
    EXPECT_EQ(b.GetChannel(), 9);
    EXPECT_EQ(b.GetKeyOffset(), 4);
    EXPECT_DOUBLE_EQ(b.GetTrim(), 0.1);
    EXPECT_EQ(b.GetPatch(), 8);
    EXPECT_EQ(b.GetInput(), 2);
    EXPECT_EQ(b.GetInputFilter()->GetChannelMask(1), 0xFFFF);
    EXPECT_EQ(b.GetOutput(), 0);
    EXPECT_FALSE(b.GetSolo());
    EXPECT_FALSE(b.GetRecordArm());
    EXPECT_EQ(b.GetMuteBits(), 0);
    EXPECT_EQ(b.GetInputEcho(), 0);
}

}  // namespace
