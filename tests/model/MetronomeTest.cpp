// The metronome and MIDI echo records as a project file carries them: their bytes by hand, a
// load and save that gives the same bytes, older versions, cut chunks.
#include <gtest/gtest.h>

#include "model/Metronome.h"
#include "model/SeqFileParts.h"
#include "tests/model/PersistBytes.h"

namespace {

using namespace persistbytes;

Bytes MetronomeByte(BYTE b) { return Bytes{b}; }

Bytes MetronomeVersion0() {
    return Cat({MetronomeByte(0), MetronomeByte(1), MetronomeByte(1), U32(0), U32(0), MetronomeByte(0), MetronomeByte(1), U32(0), U32(9), U32(42), U32(42), U32(127),
                U32(100), U32(6)});
}
Bytes MetronomeVersion1() {
    return Cat({MetronomeByte(0), U32(0xFFFFFFFF), U32(0xFFFFFFFF), U32(0), U32(0), Str(""), Str(""), U32(96), U32(0x42CA0000),
                U32(92), U32(0x42C60000), U32(60)});
}

TEST(Metronome, ANewRecordSavesItsDefaultsVersionByVersion) {
    CMetronome m;
    EXPECT_EQ(Saved(m), Chunk(0x100E, 1, Cat({Chunk(0x100E, 0, MetronomeVersion0()), Chunk(0x100E, 1, MetronomeVersion1())})));
}

// Every field set; what a load reads saves to the same bytes.
TEST(Metronome, LoadThenSaveGivesTheSameBytes) {
    CMetronome a;
    a.m_clickPlayback = TRUE;
    a.m_clickRecording = FALSE;
    a.m_countInLength = 2;
    a.m_countInUnit = CMetronome::kCountInBeats;
    a.m_speaker = TRUE;
    a.m_midiNote = FALSE;
    a.m_port = 3;
    a.m_channel = 15;
    a.m_accentNote = 76;
    a.m_normalNote = 77;
    a.m_accentVelocity = 120;
    a.m_normalVelocity = 64;
    a.m_noteLength = 12;
    a.m_audioClick = TRUE;
    a.m_click.engineObject1 = 7;
    a.m_click.engineObject2 = 8;
    a.m_click.settingA = 0x12345678;
    a.m_click.settingB = -2;
    a.m_click.firstBeatFile = u"C:\\Clicks\\High.wav";
    a.m_click.otherBeatFile = u"Low.wav";
    a.m_click.firstBeatKey = 100;
    a.m_click.firstBeatLevel = 12.5f;
    a.m_click.otherBeatKey = 1;
    a.m_click.otherBeatLevel = 127.0f;
    a.m_click.baseKey = 48;
    const Bytes saved = Saved(a);
    CMetronome b;
    ASSERT_EQ(LoadFrom(b, saved), S_OK);
    EXPECT_EQ(Saved(b), saved);
    EXPECT_EQ(b.m_channel, 15);
    EXPECT_EQ(b.m_click.firstBeatFile, CString(u"C:\\Clicks\\High.wav"));
    EXPECT_EQ(b.m_click.firstBeatLevel, 12.5f);
    EXPECT_TRUE(b.m_audioClick);
}

// A file of version 0 only loads with the audio click off and the click's defaults; a reserved
// switch stored FALSE reads TRUE.
TEST(Metronome, AnOlderVersionTakesTheLaterDefaults) {
    Bytes v0 = MetronomeVersion0();
    v0[0] = 1;  // click during playback
    v0[2] = 0;  // reserved switch
    const Bytes file = Chunk(0x100E, 0, v0);
    CMetronome m;
    ASSERT_EQ(LoadFrom(m, file), S_OK);
    EXPECT_TRUE(m.m_clickPlayback);
    EXPECT_TRUE(m.m_reserved);
    EXPECT_FALSE(m.m_audioClick);
    EXPECT_EQ(m.m_click.firstBeatKey, 96);
    EXPECT_EQ(m.m_click.engineObject1, -1);
    EXPECT_EQ(Saved(m), Chunk(0x100E, 1, Cat({Chunk(0x100E, 0, [] {
                                                 Bytes b = MetronomeVersion0();
                                                 b[0] = 1;
                                                 return b;
                                             }()),
                                             Chunk(0x100E, 1, MetronomeVersion1())})));
}

// Every cut of a saved record fails and leaves the settings as they were.
TEST(Metronome, ACutChunkFailsAndChangesNothing) {
    CMetronome source;
    source.m_port = 5;
    source.m_audioClick = TRUE;
    source.m_click.firstBeatFile = u"a.wav";
    const Bytes saved = Saved(source);
    for (size_t n = 0; n < saved.size(); ++n) {
        CMetronome m;
        m.m_port = 2;
        const Bytes before = Saved(m);
        const Bytes cut(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_NE(LoadFrom(m, cut), S_OK) << n;
        EXPECT_EQ(Saved(m), before) << n;
    }
}

TEST(Metronome, SampleFilesMoveToTheClickFolder) {
    CMetronome m;
    m.m_click.firstBeatFile = u"C:\\Old\\Place\\High.wav";
    m.AttachClick(nullptr);
    const CString folder = CMetronome::GetClickSampleFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(m.m_click.firstBeatFile, folder + u"/High.wav");
    EXPECT_TRUE(m.m_click.otherBeatFile.IsEmpty());
}

// The echo record saves its six values whatever it was given; a project's file parts hand out
// a fresh one, so what a file holds changes nothing.
TEST(MidiEcho, TheRecordIsWrittenWithItsDefaultsAndReadAndDiscarded) {
    const Bytes defaults = Chunk(0x100F, 0, Cat({U32(2), U32(0), U32(0), U32(0), U32(0), U32(0xFFFFFFFF)}));
    CMidiEcho echo;
    EXPECT_EQ(Saved(echo), defaults);
    const Bytes other = Chunk(0x100F, 0, Cat({U32(9), U32(8), U32(7), U32(6), U32(5), U32(4)}));
    IPersistStreamInit* child = GetSeqRecordChild(nullptr, SeqFileChild::MidiEcho);
    ASSERT_NE(child, nullptr);
    {
        MemStream s(other);
        EXPECT_EQ(child->Load(s), S_OK);
    }
    ReleaseSeqRecordChild(SeqFileChild::MidiEcho, child);
    child = GetSeqRecordChild(nullptr, SeqFileChild::MidiEcho);
    {
        MemStream s;
        ASSERT_EQ(child->Save(s, TRUE), S_OK);
        EXPECT_EQ(s.All(), defaults);
    }
    ReleaseSeqRecordChild(SeqFileChild::MidiEcho, child);
    CMidiEcho cut;
    EXPECT_NE(LoadFrom(cut, Bytes(other.begin(), other.end() - 2)), S_OK);
    EXPECT_EQ(GetSeqRecordChild(nullptr, SeqFileChild::Metronome), nullptr);
}

}  // namespace
