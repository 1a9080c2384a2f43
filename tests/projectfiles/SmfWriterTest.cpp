// What we write must read back in an independent tool (midicsv) with the same notes,
// controllers, tempos, meters, markers and lyrics, and in our own reader.
#include "projectfiles/SmfWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "tests/projectfiles/SmfFixture.h"

namespace {

std::vector<std::string> Midicsv(const std::string& path) {
    std::vector<std::string> lines;
    FILE* p = popen(("midicsv '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p) return lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        lines.push_back(s);
    }
    pclose(p);
    return lines;
}

std::vector<std::string> Grep(const std::vector<std::string>& lines, const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.find(what) != std::string::npos) out.push_back(l);
    return out;
}

class SmfWriteTest : public SmfTest {
protected:
    void ReadFixture(const char* name) {
        LONG status = -1;
        ReadMidiFileFromPath((std::string(TALVO_TEST_DATA) + "/midi/" + name).c_str(), seq, &status, &info);
        ASSERT_EQ(status, 22);
    }
    std::string Save(LONG format, BOOL riff = FALSE) {
        const std::string path = dir.file(riff ? "out.rmi" : "out.mid");
        LONG status = -1;
        SaveSmfToPath(seq, &info, format, riff, path.c_str(), &status);
        EXPECT_EQ(status, 22);
        return path;
    }
    void SetUp() override {
        SmfTest::SetUp();
        if (std::system("midicsv -u >/dev/null 2>&1") == 127) GTEST_SKIP() << "midicsv is not installed";
    }
};

TEST_F(SmfWriteTest, CsvmidiSongRoundTripsThroughMidicsv) {
    ReadFixture("csv_song.mid");
    // The project's timebase is 960 here: the model's ticks are written as they are.
    const auto csv = Midicsv(Save(1));
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(Grep(csv, "Header"), (std::vector<std::string>{"0, 0, Header, 1, 3, 960"}));
    EXPECT_EQ(Grep(csv, "Title_t"), (std::vector<std::string>{"1, 0, Title_t, \"Csv Song\"", "2, 0, Title_t, \"Bass\""}));
    EXPECT_EQ(Grep(csv, "Copyright_t"), (std::vector<std::string>{"1, 0, Copyright_t, \"(c) Nobody\""}));
    EXPECT_EQ(Grep(csv, "Tempo"), (std::vector<std::string>{"1, 0, Tempo, 750000"}));
    EXPECT_EQ(Grep(csv, "Time_signature"), (std::vector<std::string>{"1, 0, Time_signature, 2, 1, 48, 8"}));
    EXPECT_EQ(Grep(csv, "Key_signature"), (std::vector<std::string>{"1, 0, Key_signature, 2, \"major\""}));
    EXPECT_EQ(Grep(csv, "Marker_t"), (std::vector<std::string>{"1, 1920, Marker_t, \"Chorus\""}));
    EXPECT_EQ(Grep(csv, "Cue_point_t"), (std::vector<std::string>{"1, 1920, Cue_point_t, \"Door\""}));
    EXPECT_EQ(Grep(csv, "Sequence_number"), (std::vector<std::string>{"1, 1920, Sequence_number, 7"}));
    EXPECT_EQ(Grep(csv, "Lyric_t"), (std::vector<std::string>{"2, 1440, Lyric_t, \"Hey\""}));
    std::vector<std::string> bass;
    for (const std::string& l : csv)
        if (l.rfind("2, ", 0) == 0 && l.find("_c,") != std::string::npos) bass.push_back(l);
    EXPECT_EQ(bass, (std::vector<std::string>{
                        "2, 0, Control_c, 1, 0, 0",  // the strip's bank 3 and patch 33
                        "2, 0, Control_c, 1, 32, 3",
                        "2, 0, Program_c, 1, 33",
                        "2, 0, Note_on_c, 1, 40, 90",
                        "2, 480, Note_on_c, 1, 40, 0",  // note-offs go out as note-on 0 with running status
                        "2, 480, Note_on_c, 1, 43, 91",
                        "2, 960, Note_on_c, 1, 43, 0",
                        "2, 960, Control_c, 1, 74, 50",
                        "2, 960, Channel_aftertouch_c, 1, 20",
                        "2, 1040, Poly_aftertouch_c, 1, 43, 30",
                        "2, 1120, Pitch_bend_c, 1, 9000",
                    }));
    std::vector<std::string> drums;
    for (const std::string& l : csv)
        if (l.rfind("3, ", 0) == 0) drums.push_back(l);
    EXPECT_EQ(Grep(drums, "_c,"), (std::vector<std::string>{"3, 0, Note_on_c, 9, 36, 100", "3, 240, Note_on_c, 9, 36, 0",
                                                             "3, 240, Note_on_c, 9, 38, 100", "3, 480, Note_on_c, 9, 38, 0"}));
}

TEST_F(SmfWriteTest, WrittenFilesReadBackInOurReader) {
    ReadFixture("mido_song.mid");
    for (LONG format : {0, 1}) {
        for (BOOL riff : {FALSE, TRUE}) {
            const std::string path = Save(format, riff);
            CSeq* again = CSeq::CreateProject(nullptr, FALSE, 0);
            SmfReadInfo back;
            LONG status = -1;
            ReadMidiFileFromPath(path.c_str(), again, &status, &back);
            EXPECT_EQ(status, 22);
            EXPECT_EQ(back.fileType, (riff ? 5 : 2) + format);
            EXPECT_EQ(back.title, u"Mido Song");
            EXPECT_EQ(again->GetTempoMap()->GetCount(), 2);
            EXPECT_EQ(again->GetTempoMap()->GetEntry(1).tick, 2880);
            EXPECT_EQ(again->GetMarkerMap()->GetCount(), 1);
            EXPECT_EQ(again->GetMeterMap()->GetEntry(0)->key, -3);
            CSeq::Close(again);
        }
    }
    const auto csv = Midicsv(Save(0));
    EXPECT_EQ(Grep(csv, "Lyric_t"), (std::vector<std::string>{"1, 960, Lyric_t, \"La\""}));
    EXPECT_EQ(Grep(csv, "Note_on_c, 0").size(), 16u);  // ons and offs (velocity 0)
    EXPECT_EQ(Grep(csv, "Note_on_c, 9").size(), 8u);
    EXPECT_EQ(Grep(csv, "Pitch_bend_c"), (std::vector<std::string>{"1, 4080, Pitch_bend_c, 0, 12288"}));
    EXPECT_EQ(Grep(csv, "Program_c"), (std::vector<std::string>{"1, 0, Program_c, 0, 10"}));
    EXPECT_EQ(Grep(csv, "Control_c, 0, 7,"), (std::vector<std::string>{"1, 0, Control_c, 0, 7, 90"}));
}

TEST_F(SmfWriteTest, AFailedSaveLeavesTheOldFile) {
    const std::string path = dir.file("keep.mid");
    { std::ofstream(path) << "old"; }
    LONG status = -1;
    SaveSmfToPath(seq, &info, 2, FALSE, path.c_str(), &status);  // no such format
    EXPECT_EQ(status, 0);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "old");
}

}  // namespace

namespace {

// Chunk bytes after the header events, for a project built by hand.
class SmfWriteBytesTest : public SmfTest {
protected:
    CStream* NewTrack(LONG id, LONG channel) {
        CTrack* t = CTrack::Create(seq, id, 0, 0);
        EXPECT_NE(t, nullptr);
        t->GetStrip().SetChannel(channel);
        return CStream::Create(t, 8, CStream::kListedClip);
    }
    static CEvent Note(LONG tick, int key, int vel, DWORD dur) {
        CEvent e(EventKind::NOTE);
        e.SetKey(key);
        e.data2 = static_cast<BYTE>(vel);
        e.SetTicks(tick);
        e.SetDuration(dur);
        return e;
    }
    Bytes Track1(LONG format = 1) {
        Bytes out;
        LONG status = -1;
        SaveSmfToBytes(seq, nullptr, format, FALSE, &out, &status);
        EXPECT_EQ(status, 22);
        // Skip the header chunk and the conductor chunk.
        size_t p = 14;
        auto len = [&](size_t at) {
            return static_cast<size_t>(out[at + 4]) << 24 | static_cast<size_t>(out[at + 5]) << 16 |
                   static_cast<size_t>(out[at + 6]) << 8 | out[at + 7];
        };
        if (format == 1) p += 8 + len(p);
        return Bytes(out.begin() + static_cast<std::ptrdiff_t>(p + 8), out.begin() + static_cast<std::ptrdiff_t>(p + 8 + len(p)));
    }
};

TEST_F(SmfWriteBytesTest, RunningStatusNoteOffsFirstKeyFoldAndRpn) {
    Option(u"UseCableMetaEvents", 0);
    CStream* c = NewTrack(0, -1);
    ASSERT_NE(c, nullptr);
    c->AppendEvent(Note(0, 60, 100, 960));
    c->AppendEvent(Note(960, 62, 90, 10));  // at the first note's end: its off goes first
    CEvent rpn(EventKind::RPN, 0, 2 * 128);   // pitch-bend range, 2 semitones
    rpn.SetTicks(1000);
    c->AppendEvent(rpn);
    EXPECT_EQ(Track1(), (Bytes{0x00, 0x90, 60, 100,
                               0x87, 0x40, 60, 0,       // delta 960, running status
                               0x00, 62, 90,
                               0x0A, 62, 0,             // tick 970
                               0x1B, 0xB0, 101, 0,      // 997
                               0x01, 100, 0, 0x01, 6, 2, 0x01, 38, 0,
                               0x00, 0xFF, 0x2F, 0x00}));
    // Key offset +12 on key 120 folds into the top octave.
    c->GetTrack()->GetStrip().SetKeyOffset(12);
    Bytes b = Track1();
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(b[2], 72);  // 60 + 12
    CSeq::Close(seq);
    seq = CSeq::CreateProject(nullptr, FALSE, 0);
    c = NewTrack(0, -1);
    c->GetTrack()->GetStrip().SetKeyOffset(12);
    c->AppendEvent(Note(0, 120, 100, 1));
    EXPECT_EQ(Track1()[2], 108);
}

TEST_F(SmfWriteBytesTest, LyricsSplitIntoSyllablesAndLineBreaks) {
    CStream* c = NewTrack(0, -1);
    const char16_t* texts[] = {u"Hel-", u"lo", u"world\r\n"};
    LONG tick = 0;
    for (const char16_t* t : texts) {
        CEvent e(EventKind::LYRIC, t);
        e.SetTicks(tick += 10);
        c->AppendEvent(e);
    }
    EXPECT_EQ(Track1(), (Bytes{0x0A, 0xFF, 0x05, 3, 'H', 'e', 'l',
                               0x0A, 0xFF, 0x05, 3, 'l', 'o', ' ',
                               0x0A, 0xFF, 0x05, 6, 'w', 'o', 'r', 'l', 'd', ' ',
                               0x00, 0xFF, 0x05, 1, '\r',
                               0x00, 0xFF, 0x05, 1, '\n',
                               0x00, 0xFF, 0x2F, 0x00}));
}

TEST_F(SmfWriteBytesTest, ConductorOrdersMeterBeforeTempoAndWritesTheNotesByLine) {
    SmfReadInfo texts;
    texts.notes = u"@First\r\nSecond";
    TempoEntry tempo;
    MakeTempoEntry(&tempo, 0, 12000);
    LONG index = -1;
    ASSERT_TRUE(seq->GetTempoMap()->SetTempoEntry(seq, tempo, &index));
    Bytes out;
    LONG status = -1;
    SaveSmfToBytes(seq, &texts, 1, FALSE, &out, &status);
    ASSERT_EQ(status, 22);
    const Bytes expected = {'M', 'T', 'r', 'k', 0, 0, 0, 46,
                            0x00, 0xFF, 0x01, 6, 'F', 'i', 'r', 's', 't', '\n',
                            0x00, 0xFF, 0x01, 7, 'S', 'e', 'c', 'o', 'n', 'd', '\n',
                            0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,
                            0x00, 0xFF, 0x59, 0x02, 0, 0,  // the default meter: 4/4, no key
                            0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                            0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(out.size(), 14 + expected.size());
    EXPECT_EQ(Bytes(out.begin() + 14, out.end()), expected);
}

}  // namespace

namespace {

using B = SmfBuilder;

TEST_F(SmfTest, SmpteOffsetMarkersAndTheIdMarkRoundTrip) {
    Bytes t;
    B::Ev(&t, 0, {0xFF, 0x54, 0x05, 0x61, 0, 0, 10, 0});
    B::Ev(&t, 0, {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41});
    B::Meta(&t, 960, 0x06, "Bridge");
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {0x80, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 960, {t})), 22);
    Bytes out;
    LONG status = -1;
    SaveSmfToBytes(seq, &info, 1, FALSE, &out, &status);
    ASSERT_EQ(status, 22);
    CSeq* again = CSeq::CreateProject(nullptr, FALSE, 0);
    SmfReadInfo back;
    ReadStandardMidiFile(out.data(), out.size(), again, &status, &back);
    EXPECT_EQ(status, 22);
    EXPECT_EQ(again->GetTempoMap()->GetSmpteFormat(), 3);
    EXPECT_EQ(again->GetTempoMap()->GetSmpteOffset(), 108010);
    EXPECT_TRUE(back.midiIdMarker);
    ASSERT_EQ(again->GetMarkerMap()->GetCount(), 1);
    EXPECT_EQ(std::u16string(again->GetMarkerMap()->GetMarker(0).name.GetString()), u"Bridge");
    CSeq::Close(again);
}

}  // namespace
