/*
 * Feeds hand-made ProjMetricsSource values to CProjMetrics and checks the numbers, folder and
 * compatibility record that Compute derives from them. The same metrics are then saved, loaded and
 * saved again against chunks built by hand, so the byte layout is fixed here as well.
 * CheckCompatibility is tested apart from Compute, as it judges the record of a file about to be
 * opened. Compute has to succeed before a test reads results or saves them.
 */
#include "model/ProjMetrics.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "tests/model/ChunkBytes.h"

using namespace chunkbytes;

namespace {

// A default source is refused by Compute with E_FAIL, so tests that expect results start from this
// one.
ProjMetricsSource Attached() {
    ProjMetricsSource s;
    s.attached = TRUE;
    return s;
}

CString Text(const char16_t* t) { return CString(t); }

TEST(ProjMetrics, ComputesCountsAndTheOutputRange) {
    CProjMetrics m;
    EXPECT_EQ(m.Compute(ProjMetricsSource()), E_FAIL);
    EXPECT_FALSE(m.m_bComputed);

    ProjMetricsSource s = Attached();
    // Negative values are outputs by their magnitude, so -3 and -1 give the range 1 to 3, while 0
    // is no output but its track still counts. The entry marked TRUE is left out of both,
    // otherwise the maximum would be 9 and the count 4.
    s.tracks = {{-3, FALSE}, {0, FALSE}, {-1, FALSE}, {-9, TRUE}};
    s.busCount = 4;
    s.engineValue = 77;
    s.nextAudioFileNumber = 12;
    ASSERT_EQ(m.Compute(s), S_OK);
    EXPECT_EQ(m.m_nMaxAudioOutput, 3);
    EXPECT_EQ(m.m_nMinAudioOutput, 1);
    EXPECT_EQ(m.m_nTrackCount, 3);
    EXPECT_EQ(m.m_nBusCount, 4);
    EXPECT_EQ(m.m_nBusCountMin1, 4);
    EXPECT_EQ(m.m_nEngineValue, 77);
    EXPECT_EQ(m.m_nNextAudioFileNumber, 12);
    EXPECT_TRUE(m.m_bComputed);

    s = Attached();
    s.tracks = {{2, FALSE}};
    ASSERT_EQ(m.Compute(s), S_OK);
    // The positive value 2 adds no output, so the range stays empty with its minimum above its
    // maximum. The object is reused, which also shows that Compute drops the earlier range of 1 to
    // 3.
    EXPECT_EQ(m.m_nMaxAudioOutput, 0);
    EXPECT_EQ(m.m_nMinAudioOutput, 0x7FFFFFFF);
    EXPECT_EQ(m.m_nBusCount, 0);
    // This field is the bus count raised to at least 1: 0 becomes 1 here, while 4 stayed 4 above.
    EXPECT_EQ(m.m_nBusCountMin1, 1);
}

TEST(ProjMetrics, AudioFolderRelativeToTheProjectFile) {
    struct Case {
        const char16_t *data, *folder, *file, *stored;
    };
    // A folder equal to the data folder is stored as empty text, ignoring case. One below the
    // project file's directory is stored relative to it, and any other keeps its full path,
    // including the project's directory itself.
    const Case cases[] = {
        {u"D:\\Audio Data", u"D:\\audio data", u"C:\\Songs\\a.fwp", u""},
        {u"D:\\Audio Data", u"C:\\Songs\\Audio", u"C:\\Songs\\a.fwp", u"Audio"},
        {u"D:\\Audio Data", u"c:\\songs\\Audio\\Takes", u"C:\\Songs\\a.fwp", u"Audio\\Takes"},
        {u"D:\\Audio Data", u"C:\\Songs\\Audio", u"E:\\Elsewhere\\a.fwp", u"C:\\Songs\\Audio"},
        // A name that merely begins like the folder is no folder below it.
        {u"D:\\Audio Data", u"C:\\Proj2\\Audio", u"C:\\Proj\\a.fwp", u"C:\\Proj2\\Audio"},
        {u"D:\\Audio Data", u"C:\\Songs", u"C:\\Songs\\a.fwp", u"C:\\Songs"},
        {u"/data", u"/home/u/songs/Audio", u"/home/u/songs/a.fwp", u"Audio"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(MetricsAudioFolder(Text(c.data), Text(c.folder), Text(c.file)).GetString()),
                  std::u16string(c.stored));
}

TEST(ProjMetrics, CompatibilityRecordAndTheBitDepthRule) {
    CDocCompatibility project;
    project.Set(0, u"Talvo", u"1.2.3", u"5.0.0", u"5.0.0", u"3.0.0");
    ProjMetricsSource s = Attached();
    s.compat = &project;
    CProjMetrics m;
    ASSERT_EQ(m.Compute(s), S_OK);
    EXPECT_EQ(std::u16string(m.m_compat.m_strVersionToOpen.GetString()), u"3.0.0");
    EXPECT_EQ(std::u16string(m.m_compat.m_strTitle.GetString()), u"Talvo");
    struct Case {
        LONG maxValue, depth, other;
        const char16_t* needed;
    };
    // With a track value of 1, depths 24 and 16 or 32 and 32 raise the needed version to 5.0.0,
    // while 24 and 24 do not. With 0, even 32 and 16 leave it alone. The later rows get 3.0.0
    // again, so the raise must not reach the project's own record.
    const Case cases[] = {{1, 24, 16, u"5.0.0"}, {1, 32, 32, u"5.0.0"}, {1, 24, 24, u"3.0.0"}, {0, 32, 16, u"3.0.0"}};
    for (const Case& c : cases) {
        s.maxTrackValue = c.maxValue;
        s.bitDepth = c.depth;
        s.otherBitDepth = c.other;
        ASSERT_EQ(m.Compute(s), S_OK);
        EXPECT_EQ(std::u16string(m.m_compat.m_strVersionToOpen.GetString()), std::u16string(c.needed));
    }
}

TEST(ProjMetrics, OpeningChecksTheVersionsTheFileNeeds) {
    CProjMetrics m;
    struct Case {
        const char16_t *withoutWarning, *atAll;
        LONG result;
    };
    // The second version decides refusal and the first decides the warning: needing 6.0.0 at all
    // refuses the file, while needing 5.1.0 only to open without warning lets it open with one.
    const Case cases[] = {
        {u"5.0.0", u"6.0.0", METRICS_OPEN_REFUSED},
        {u"5.1.0", u"3.0.0", METRICS_OPEN_WARNING},
        {u"5.0.7", u"5.0.7", METRICS_OPEN_OK},
        {u"5.0.0", u"3.0.0", METRICS_OPEN_OK},
        {u"", u"", METRICS_OPEN_OK},
    };
    for (const Case& c : cases) {
        CDocCompatibility file;
        file.Set(0, u"Writer", u"9.9", u"5.0.0", c.withoutWarning, c.atAll);
        CString message;
        EXPECT_EQ(m.CheckCompatibility(file, &message), c.result);
        // A message is given exactly when the result is not OK.
        EXPECT_EQ(message.IsEmpty(), c.result == METRICS_OPEN_OK);
    }
}

TEST(ProjMetrics, VersionedChunksRoundTrip) {
    CProjMetrics m;
    ProjMetricsSource s = Attached();
    s.tracks = {{-2, FALSE}, {-5, FALSE}};
    s.busCount = 3;
    s.nextAudioFileNumber = 40;
    s.audioDataFolder = u"D:\\Data";
    s.projectAudioFolder = u"C:\\Songs\\Audio";
    s.projectFilePath = u"C:\\Songs\\x.fwp";
    CDocCompatibility project;
    project.Set(0, u"T", u"1.0", u"5.0.0", u"5.0.0", u"3.0.0");
    s.compat = &project;
    ASSERT_EQ(m.Compute(s), S_OK);

    const Bytes compat = Chunk(0x101C, 0, Cat({U32(0), Str("T"), Str("1.0"), Str("5.0.0"), Str("5.0.0"), Str("3.0.0")}));
    // The outer chunk of version 3 wraps one inner chunk for each version from 0 to 3. The nine
    // counts begin with the outputs 5 and 2 and the two bus counts of 3, and end with the track
    // count 2.
    const Bytes expected =
        Chunk(0x1001, 3,
              Cat({Chunk(0x1001, 0, Cat({U32(5), U32(2), U32(3), U32(3), U32(0), U32(0), U32(0), U32(0), U32(2)})),
                   Chunk(0x1001, 1, Str("Audio")), Chunk(0x1001, 2, U32(40)), Chunk(0x1001, 3, compat)}));
    EXPECT_EQ(Saved(&m), expected);

    CProjMetrics loaded;
    MemStream in(expected);
    ASSERT_EQ(loaded.Load(in), S_OK);
    // Saving the loaded object compares all the stored fields at once, including those not checked
    // by name.
    EXPECT_EQ(Saved(&loaded), expected);
    EXPECT_EQ(std::u16string(loaded.m_compat.m_strFileVersion.GetString()), u"1.0");

    // A file of version 0 only keeps the defaults of the later versions.
    CProjMetrics old;
    MemStream v0(Chunk(0x1001, 0, Cat({U32(1), U32(1), U32(0), U32(1), U32(0), U32(0), U32(0), U32(0), U32(1)})));
    ASSERT_EQ(old.Load(v0), S_OK);
    EXPECT_EQ(old.m_nTrackCount, 1);
    EXPECT_EQ(old.m_nNextAudioFileNumber, 0);
    EXPECT_TRUE(old.m_strAudioFolder.IsEmpty());

    // Counts cut short fail and leave the metrics alone.
    MemStream cut(Chunk(0x1001, 0, Cat({U32(9), U32(9)})));
    EXPECT_TRUE(FAILED(old.Load(cut)));
    EXPECT_EQ(old.m_nMaxAudioOutput, 1);

    MemStream any;
    CPersistArchive ar(any, FALSE, FALSE);
    // Version 4 is one past the newest chunk written above, and it is answered with a failure
    // code.
    EXPECT_EQ(m.Serialize(MakePersistTag(0x1001, 4), &ar), static_cast<HRESULT>(0x8CA20008));
}

}  // namespace
