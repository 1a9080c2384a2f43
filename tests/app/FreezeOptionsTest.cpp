// The freeze options as the "FreezeSettings" key holds them: the tail is an 8-byte double, and a
// tail that is no number, negative, beyond a day or of another size reads as 5 seconds; the
// switches read as stored and default when absent. The remove-silence gate is kept beside them:
// what is saved reads back, and a value outside its range reads as the gate's default.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "app/AppRegKey.h"
#include "app/documents/AudioProcessCommands.h"
#include "app/documents/TrackFreeze.h"

namespace {

// Deletes the whole subtree instead of single values, so the next read finds everything absent.
// The tests call it before storing and again at their end, because what is stored under the key
// would otherwise carry over into the next case or test.
void ClearFreezeSettings() {
    CAppRegKey root(nullptr, TRUE);
    root.DeleteSubTree(u"FreezeSettings");
}

// Takes raw bytes and a size instead of a double, so a case can store a tail of the wrong length
// as easily as a proper one.
void StoreTail(const void* bytes, DWORD size) {
    CAppRegKey key(u"FreezeSettings", TRUE);
    key.WriteBinary(u"FreezeTailDuration", bytes, size);
}

TEST(FreezeOptions, ATailThatIsNoUsableNumberReadsAsFiveSeconds) {
    struct Case {
        double stored;
        double read;
    };
    // Both ends of the range are accepted: 0.0 and 86400.0 (24 * 60 * 60) read back as stored,
    // while 86400.5 already falls back to 5. NaN needs its own row because it compares false with
    // both limits.
    const Case cases[] = {
        {2.25, 2.25},
        {0.0, 0.0},
        {86400.0, 86400.0},
        {std::numeric_limits<double>::quiet_NaN(), 5.0},
        {std::numeric_limits<double>::infinity(), 5.0},
        {-1.0, 5.0},
        {86400.5, 5.0},
        {1e12, 5.0},
    };
    for (const Case& c : cases) {
        ClearFreezeSettings();
        StoreTail(&c.stored, sizeof(c.stored));
        // Exact equality is sound here: 2.25, 0, 86400 and 5 all have exact binary forms. A NaN
        // that slipped through would equal nothing and so fail the check.
        EXPECT_EQ(GetFreezeOptions().tailSeconds, c.read) << c.stored;
    }
    // Four bytes, twelve bytes, none: the value is not a double.
    const std::vector<BYTE> wrong[] = {{0, 0, 0x80, 0x3F}, std::vector<BYTE>(12, 0x11), {}};
    // The empty vector stores a value that exists with length zero, which is a different case from
    // the absent value tested below.
    for (const auto& bytes : wrong) {
        ClearFreezeSettings();
        StoreTail(bytes.data(), DWORD(bytes.size()));
        EXPECT_EQ(GetFreezeOptions().tailSeconds, 5.0) << bytes.size() << " bytes";
    }
    ClearFreezeSettings();
}

TEST(FreezeOptions, TheSwitchesReadAsStoredAndDefaultWhenAbsent) {
    ClearFreezeSettings();
    CFreezeOptions absent = GetFreezeOptions();
    EXPECT_TRUE(absent.fastBounce);
    EXPECT_TRUE(absent.singleBouncePerTrack);
    EXPECT_FALSE(absent.hideMidiTracks);
    EXPECT_FALSE(absent.removeSilence);
    EXPECT_EQ(absent.tailSeconds, 5.0);
    {
        // Each switch is stored as the opposite of its default, so a reader that ignored the
        // stored value would fail. The 7 shows that a nonzero value other than 1 also counts as
        // on. The inner scope destroys the key object before the options are read.
        CAppRegKey key(u"FreezeSettings", TRUE);
        key.WriteDWord(u"FastBounce", 0);
        key.WriteDWord(u"SingleBouncePerTrack", 0);
        key.WriteDWord(u"HideMidiTracks", 7);
        key.WriteDWord(u"szRemoveSilence", 1);
    }
    const CFreezeOptions stored = GetFreezeOptions();
    EXPECT_FALSE(stored.fastBounce);
    EXPECT_FALSE(stored.singleBouncePerTrack);
    EXPECT_TRUE(stored.hideMidiTracks);
    EXPECT_TRUE(stored.removeSilence);
    ClearFreezeSettings();
}

TEST(FreezeOptions, TheGateIsSavedWithTheOptionsAndValuesOutOfRangeReadAsDefaults) {
    ClearFreezeSettings();
    const RemoveSilenceOptions defaults;
    const RemoveSilenceOptions absent = GetFreezeSilenceOptions();
    EXPECT_EQ(absent.openDb, defaults.openDb);
    EXPECT_EQ(absent.holdMs, defaults.holdMs);
    EXPECT_EQ(absent.splitClips, defaults.splitClips);

    CFreezeOptions options;
    options.tailSeconds = 86400.0;
    options.removeSilence = TRUE;
    RemoveSilenceOptions gate;
    // Several values sit on the edge of what is accepted: attack 65535 and look-ahead 1 are kept
    // here, while 65536 and 0 are refused in the table below. Release 0 shows that zero is a real
    // value for that field and is not taken as absent.
    gate.openDb = -30;
    gate.closeDb = -96;
    gate.attackMs = 65535;
    gate.holdMs = 200;
    gate.releaseMs = 0;
    gate.lookAheadMs = 1;
    gate.splitClips = FALSE;
    // One call stores both structs, but they are read back through two separate functions, so each
    // half is checked on its own.
    ASSERT_TRUE(SaveFreezeOptions(options, gate));
    const CFreezeOptions read = GetFreezeOptions();
    EXPECT_EQ(read.tailSeconds, 86400.0);
    EXPECT_TRUE(read.removeSilence);
    const RemoveSilenceOptions back = GetFreezeSilenceOptions();
    EXPECT_EQ(back.openDb, -30);
    EXPECT_EQ(back.closeDb, -96);
    EXPECT_EQ(back.attackMs, 65535);
    EXPECT_EQ(back.holdMs, 200);
    EXPECT_EQ(back.releaseMs, 0);
    EXPECT_EQ(back.lookAheadMs, 1);
    EXPECT_FALSE(back.splitClips);

    struct Case {
        const char16_t* name;
        DWORD stored;
        LONG RemoveSilenceOptions::*field;
    };
    // Negative values go in as wrapped words: DWORD(-97) is 4294967199, which is also the number a
    // failure message prints. The member pointer names the field that each stored value feeds, so
    // one loop can check them all.
    const Case outside[] = {
        {u"SilenceOpenDb", DWORD(-97), &RemoveSilenceOptions::openDb},
        {u"SilenceCloseDb", 101, &RemoveSilenceOptions::closeDb},
        {u"SilenceAttackMs", 65536, &RemoveSilenceOptions::attackMs},
        {u"SilenceHoldMs", DWORD(-1), &RemoveSilenceOptions::holdMs},
        {u"SilenceLookAheadMs", 0, &RemoveSilenceOptions::lookAheadMs},
    };
    for (const Case& c : outside) {
        // Clearing on each pass leaves a single stored value in the key, so a fallback to the
        // default can only come from that value.
        ClearFreezeSettings();
        {
            CAppRegKey key(u"FreezeSettings", TRUE);
            key.WriteDWord(c.name, c.stored);
        }
        EXPECT_EQ(GetFreezeSilenceOptions().*c.field, defaults.*c.field) << c.stored;
    }
    ClearFreezeSettings();
}

}  // namespace
