// What we write must read back in an independent tool (midicsv) with the same notes,
// controllers, tempos, meters, markers and lyrics, and in our own reader.
#include "projectfiles/SmfWriter.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectSave.h"
#include "seqengine/MidiConvert.h"
#include "tests/projectfiles/SmfFixture.h"
#include "tests/support/RequireTool.h"

namespace {

// The path goes to the shell in single quotes, so it must not hold one itself. The tool's error
// output is dropped, so a file midicsv cannot read shows up only as missing lines, which is why
// the song test first asserts that the list is not empty.
std::vector<std::string> Midicsv(const std::string& path) { return CommandLines("midicsv '" + path + "' 2>/dev/null"); }

// Plain substring match that keeps the order of the lines. A caller that needs an exact number has
// to add the comma after it: "Control_c, 0, 7," finds controller 7 but not 70 to 79.
std::vector<std::string> Grep(const std::vector<std::string>& lines, const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.find(what) != std::string::npos) out.push_back(l);
    return out;
}

class SmfWriteTest : public SmfTest {
protected:
    // ASSERT_EQ in a void helper leaves only the helper. After a failed read the test body still
    // runs on, so the first failure in the log is the one to look at.
    void ReadFixture(const char* name) {
        LONG status = -1;
        ReadMidiFileAt((std::string(TALVO_TEST_DATA) + "/midi/" + name).c_str(), seq, &status, &info);
        ASSERT_EQ(status, 22);
    }
    // Returns the path of a file that the next save with the same riff value overwrites, so read
    // it before saving again. The check is EXPECT because a function that returns a value cannot
    // use ASSERT.
    std::string Save(LONG format, BOOL riff = FALSE) {
        const std::string path = dir.file(riff ? "out.rmi" : "out.mid");
        // Starts at a value that is not the expected 22, so a writer that never sets the status
        // fails the check.
        LONG status = -1;
        SaveMidiFileAt(seq, format, riff, path.c_str(), &status);
        EXPECT_EQ(status, 22);
        return path;
    }
    void SetUp() override {
        SmfTest::SetUp();
        TALVO_REQUIRE_TOOL(std::system("midicsv -u >/dev/null 2>&1") != 127, "midicsv is not installed");
    }
};

TEST_F(SmfWriteTest, CsvmidiSongRoundTripsThroughMidicsv) {
    ReadFixture("csv_song.mid");
    // The project takes the file's division as its timebase, and the file is written in it: the
    // times come back as csvmidi had them.
    const auto csv = Midicsv(Save(1));
    ASSERT_FALSE(csv.empty());
    // Format 1, three track chunks, division 120. The conductor counts as track 1, so the bass is
    // track 2 and the drums track 3 in the lines below.
    EXPECT_EQ(Grep(csv, "Header"), (std::vector<std::string>{"0, 0, Header, 1, 3, 120"}));
    EXPECT_EQ(Grep(csv, "Title_t"), (std::vector<std::string>{"1, 0, Title_t, \"Csv Song\"", "2, 0, Title_t, \"Bass\""}));
    EXPECT_EQ(Grep(csv, "Copyright_t"), (std::vector<std::string>{"1, 0, Copyright_t, \"(c) Nobody\""}));
    // Microseconds per quarter note: 60,000,000 / 750,000 = 80 BPM.
    EXPECT_EQ(Grep(csv, "Tempo"), (std::vector<std::string>{"1, 0, Tempo, 750000"}));
    // The denominator is a power of two, so 2, 1 is 2/2. The click of 48 MIDI clocks is a half
    // note at 24 clocks per quarter.
    EXPECT_EQ(Grep(csv, "Time_signature"), (std::vector<std::string>{"1, 0, Time_signature, 2, 1, 48, 8"}));
    EXPECT_EQ(Grep(csv, "Key_signature"), (std::vector<std::string>{"1, 0, Key_signature, 2, \"major\""}));
    EXPECT_EQ(Grep(csv, "Marker_t"), (std::vector<std::string>{"1, 240, Marker_t, \"Chorus\""}));
    EXPECT_EQ(Grep(csv, "Cue_point_t"), (std::vector<std::string>{"1, 240, Cue_point_t, \"Door\""}));
    EXPECT_EQ(Grep(csv, "Sequence_number"), (std::vector<std::string>{"1, 240, Sequence_number, 7"}));
    EXPECT_EQ(Grep(csv, "Lyric_t"), (std::vector<std::string>{"2, 180, Lyric_t, \"Hey\""}));
    // rfind with position 0 is a prefix test for track 2. The "_c," in the names of channel events
    // keeps notes and controllers and leaves out the title, the lyric and the end of the track.
    std::vector<std::string> bass;
    for (const std::string& l : csv)
        if (l.rfind("2, ", 0) == 0 && l.find("_c,") != std::string::npos) bass.push_back(l);
    // The whole list is compared, so order counts too. Bank 3 splits into 3 / 128 = 0 on
    // controller 0 and 3 % 128 = 3 on controller 32, and both must precede the program change,
    // because a bank select takes effect with the next program change.
    EXPECT_EQ(bass, (std::vector<std::string>{
                        "2, 0, Control_c, 1, 0, 0",  // the strip's bank 3 and patch 33
                        "2, 0, Control_c, 1, 32, 3",
                        "2, 0, Program_c, 1, 33",
                        "2, 0, Note_on_c, 1, 40, 90",
                        "2, 60, Note_on_c, 1, 40, 0",  // note-offs go out as note-on 0 with running status
                        "2, 60, Note_on_c, 1, 43, 91",
                        "2, 120, Note_on_c, 1, 43, 0",
                        "2, 120, Control_c, 1, 74, 50",
                        "2, 120, Channel_aftertouch_c, 1, 20",
                        "2, 130, Poly_aftertouch_c, 1, 43, 30",
                        "2, 140, Pitch_bend_c, 1, 9000",
                    }));
    std::vector<std::string> drums;
    for (const std::string& l : csv)
        if (l.rfind("3, ", 0) == 0) drums.push_back(l);
    // At tick 30 the off of key 36 must come before the on of key 38, and comparing the full list
    // pins that order.
    EXPECT_EQ(Grep(drums, "_c,"), (std::vector<std::string>{"3, 0, Note_on_c, 9, 36, 100", "3, 30, Note_on_c, 9, 36, 0",
                                                             "3, 30, Note_on_c, 9, 38, 100", "3, 60, Note_on_c, 9, 38, 0"}));
}

TEST_F(SmfWriteTest, WrittenFilesReadBackInOurReader) {
    ReadFixture("mido_song.mid");
    for (LONG format : {0, 1}) {
        for (BOOL riff : {FALSE, TRUE}) {
            const std::string path = Save(format, riff);
            CSeq* again = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
            SmfReadInfo back;
            LONG status = -1;
            ReadMidiFileAt(path.c_str(), again, &status, &back);
            EXPECT_EQ(status, 22);
            // The reader numbers plain files from 2 and RIFF files from 5, then adds the format:
            // format 1 gives 3 plain and 6 in RIFF.
            EXPECT_EQ(back.fileType, (riff ? 5 : 2) + format);
            EXPECT_EQ(back.title, u"Mido Song");
            EXPECT_EQ(again->GetTempoMap()->GetCount(), 2);
            EXPECT_EQ(again->GetTempoMap()->GetEntry(1).tick, 2880);
            EXPECT_EQ(again->GetMarkerMap()->GetCount(), 1);
            // Negative keys count flats, so -3 is three flats.
            EXPECT_EQ(again->GetMeterMap()->GetEntry(0)->key, -3);
            CSeq::Close(again);
        }
    }
    // Format 0 merges everything into one chunk, so the lines below carry track number 1 whatever
    // track they came from.
    const auto csv = Midicsv(Save(0));  // in the file's own division, 480
    EXPECT_EQ(Grep(csv, "Lyric_t"), (std::vector<std::string>{"1, 480, Lyric_t, \"La\""}));
    // Note-offs are written as note-ons with velocity 0, so 8 notes give 16 lines; the 8 lines on
    // channel 9 below are 4 notes.
    EXPECT_EQ(Grep(csv, "Note_on_c, 0").size(), 16u);  // ons and offs (velocity 0)
    EXPECT_EQ(Grep(csv, "Note_on_c, 9").size(), 8u);
    // Bends run from 0 to 16383 with the centre at 8192, so 12288 is 4096 above it, half of the
    // upward range.
    EXPECT_EQ(Grep(csv, "Pitch_bend_c"), (std::vector<std::string>{"1, 2040, Pitch_bend_c, 0, 12288"}));
    EXPECT_EQ(Grep(csv, "Program_c"), (std::vector<std::string>{"1, 0, Program_c, 0, 10"}));
    EXPECT_EQ(Grep(csv, "Control_c, 0, 7,"), (std::vector<std::string>{"1, 0, Control_c, 0, 7, 90"}));
}

TEST_F(SmfWriteTest, AFailedSaveLeavesTheOldFile) {
    const std::string path = dir.file("keep.mid");
    { std::ofstream(path) << "old"; }
    LONG status = -1;
    // The status starts at -1, so the 0 expected next must have been set by the call. No path is
    // passed here; the save below is the one that is given the old file's path.
    SaveSmfToBytes(seq, 2, FALSE, nullptr, &status);  // no such format
    EXPECT_EQ(status, 0);
    // The document's safe save of a type that is not written.
    EXPECT_EQ(SaveProjectToPath(seq, kFileTypeOmf, CString(AnsiToUtf16(path, CP_UTF8).c_str())), 2);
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
    // Returns the new clip, not the track; tests reach the track through GetTrack(). With channel
    // -1 the tests expect the events' own channel 0 (status 0x90), while a strip channel of 2 puts
    // the notes on channel 2.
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
    // Returns the events of the first music track without the 8-byte chunk head, so index 0 is the
    // first delta. Times carry 16 fraction bits, hence the factor 65536: each clip is opened to
    // 1,000,000 ticks, and a test event beyond that would be lost.
    Bytes Track1(LONG format = 1) {
        // Only what lies in a clip's window is written: these clips are wide open.
        for (CTrack* t : Tracks())
            if (CStream* c = Clip(t)) c->SetLength(CXTime(c->GetAbsoluteStart().PeekConverter(), 1000000LL * 65536), 0);
        Bytes out;
        LONG status = -1;
        SaveSmfToBytes(seq, format, FALSE, &out, &status);
        EXPECT_EQ(status, 22);
        // Skip the header chunk and the conductor chunk.
        size_t p = 14;
        // Reads the big-endian length of the chunk whose four-letter tag starts at the given
        // offset.
        auto len = [&](size_t at) {
            return static_cast<size_t>(out[at + 4]) << 24 | static_cast<size_t>(out[at + 5]) << 16 |
                   static_cast<size_t>(out[at + 6]) << 8 | out[at + 7];
        };
        // Only format 1 has a conductor chunk to step over. With a conductor body of 46 bytes p
        // moves from 14 to 14 + 8 + 46 = 68; in format 0 the first chunk after the header is
        // already the one wanted.
        if (format == 1) p += 8 + len(p);
        return Bytes(out.begin() + static_cast<std::ptrdiff_t>(p + 8), out.begin() + static_cast<std::ptrdiff_t>(p + 8 + len(p)));
    }
};

TEST_F(SmfWriteBytesTest, RunningStatusNoteOffsFirstKeyFoldAndRpn) {
    // With this option on the track chunk opens with a port event (0xFF 0x21), which would shift
    // the bytes compared below.
    Option(u"UseCableMetaEvents", 0);
    CStream* c = NewTrack(0, -1);
    ASSERT_NE(c, nullptr);
    c->AppendEvent(Note(0, 60, 100, 960));
    c->AppendEvent(Note(960, 62, 90, 10));  // at the first note's end: its off goes first
    CEvent rpn(EventKind::RPN, 0, 2 * 128);   // pitch-bend range, 2 semitones
    rpn.SetTicks(1000);
    c->AppendEvent(rpn);
    // The variable-length delta 0x87 0x40 is 7 * 128 + 64 = 960. The RPN at tick 1000 becomes four
    // controllers one tick apart that end on its own tick: 997, 998, 999, 1000. Hence the delta
    // 0x1B = 27 after the note-off at 970. The value 2 * 128 splits into 2 on controller 6 and 0
    // on controller 38.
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
    // The second case needs a project with no other clip. NewTrack and Track1 both work through
    // seq, so it must point to the new project, and c must be fetched again because the old clip
    // belonged to the closed one.
    CSeq::Close(seq);
    seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    c = NewTrack(0, -1);
    c->GetTrack()->GetStrip().SetKeyOffset(12);
    c->AppendEvent(Note(0, 120, 100, 1));
    // 120 + 12 = 132 is above 127. The key keeps its note name and drops two octaves to 108; it is
    // neither clamped to 127 nor moved down just one octave to 120.
    EXPECT_EQ(Track1()[2], 108);
}

TEST_F(SmfWriteBytesTest, LyricsSplitIntoSyllablesAndLineBreaks) {
    CStream* c = NewTrack(0, -1);
    const char16_t* texts[] = {u"Hel-", u"lo", u"world\r\n"};
    LONG tick = 0;
    // The tick is raised before use, so the events lie at 10, 20 and 30 and each text starts with
    // a delta of 0x0A.
    for (const char16_t* t : texts) {
        CEvent e(EventKind::LYRIC, t);
        e.SetTicks(tick += 10);
        c->AppendEvent(e);
    }
    // A trailing hyphen joins syllables: it is dropped and no space follows "Hel". A text without
    // one ends a word and gets a space, so "lo" has length 3. The carriage return and the line
    // feed leave the text and become events of their own at the same tick.
    EXPECT_EQ(Track1(), (Bytes{0x0A, 0xFF, 0x05, 3, 'H', 'e', 'l',
                               0x0A, 0xFF, 0x05, 3, 'l', 'o', ' ',
                               0x0A, 0xFF, 0x05, 6, 'w', 'o', 'r', 'l', 'd', ' ',
                               0x00, 0xFF, 0x05, 1, '\r',
                               0x00, 0xFF, 0x05, 1, '\n',
                               0x00, 0xFF, 0x2F, 0x00}));
}

TEST_F(SmfWriteBytesTest, ConductorOrdersMeterBeforeTempoAndWritesTheNotesByLine) {
    // The leading @ does not reach the file. Each line becomes a text event that ends in a line
    // feed, also the last one, which has none here.
    seq->m_notes = u"@First\r\nSecond";
    TempoEntry tempo;
    // Tempos are in hundredths of a BPM: 12000 is 120 BPM, or 500,000 microseconds per quarter,
    // 0x07A120 below. Set at tick 0 it takes the place of the new project's tempo, so just one
    // tempo event is expected.
    MakeTempoEntry(&tempo, 0, 12000);
    LONG index = -1;
    ASSERT_TRUE(seq->GetTempoMap()->SetTempoEntry(seq, tempo, &index));
    Bytes out;
    LONG status = -1;
    SaveSmfToBytes(seq, 1, FALSE, &out, &status);
    ASSERT_EQ(status, 22);
    // The length 46 is the sum of the events with their deltas: 10 + 11 for the texts, 8 for the
    // meter, 6 for the key, 7 for the tempo and 4 for the end of the track.
    const Bytes expected = {'M', 'T', 'r', 'k', 0, 0, 0, 46,
                            0x00, 0xFF, 0x01, 6, 'F', 'i', 'r', 's', 't', '\n',
                            0x00, 0xFF, 0x01, 7, 'S', 'e', 'c', 'o', 'n', 'd', '\n',
                            0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,
                            0x00, 0xFF, 0x59, 0x02, 0, 0,  // the default meter: 4/4, no key
                            0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                            0x00, 0xFF, 0x2F, 0x00};
    // The project has no tracks, so the file must end with the conductor. The assertion also
    // ensures there are 14 bytes to step over before the iterators below are formed.
    ASSERT_EQ(out.size(), 14 + expected.size());
    EXPECT_EQ(Bytes(out.begin() + 14, out.end()), expected);
}

}  // namespace

namespace {

using B = SmfBuilder;

TEST_F(SmfTest, SmpteOffsetMarkersAndTheIdMarkRoundTrip) {
    Bytes t;
    // The hour byte also carries the frame rate: 0x61 >> 5 = 3 is 30 frames per second and 0x61 &
    // 0x1F = 1 is the hour. With 10 frames that makes 3600 * 30 + 10 = 108010, the offset expected
    // below.
    B::Ev(&t, 0, {0xFF, 0x54, 0x05, 0x61, 0, 0, 10, 0});
    B::Ev(&t, 0, {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41});
    B::Meta(&t, 960, 0x06, "Bridge");
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 10, {0x80, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 960, {t})), 22);
    Bytes out;
    LONG status = -1;
    SaveSmfToBytes(seq, 1, FALSE, &out, &status);
    ASSERT_EQ(status, 22);
    CSeq* again = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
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

namespace {

// The chunks of a written file: each chunk's body, the header chunk first.
std::vector<Bytes> Chunks(const Bytes& file) {
    // Entry 0 is the header body, 1 the conductor in format 1, and 2 the first music track. It
    // suits plain files only, since RIFF sizes are little-endian.
    std::vector<Bytes> out;
    size_t p = 0;
    while (p + 8 <= file.size()) {
        const size_t n = static_cast<size_t>(file[p + 4]) << 24 | static_cast<size_t>(file[p + 5]) << 16 |
                         static_cast<size_t>(file[p + 6]) << 8 | file[p + 7];
        // A length that runs past the end stops the walk, so a cut or wrongly sized file gives
        // fewer chunks and fails the count the caller asserts.
        if (p + 8 + n > file.size()) break;
        out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(p + 8), file.begin() + static_cast<std::ptrdiff_t>(p + 8 + n));
        p += 8 + n;
    }
    return out;
}

class SmfWriteRulesTest : public SmfWriteBytesTest {
protected:
    CSysxBank* Bank(LONG number, const Bytes& data, BOOL autoSend, LONG port) {
        CSysxBank* b = CSysxBank::Create(seq, number);
        EXPECT_NE(b, nullptr);
        b->AppendData(data.data(), static_cast<DWORD>(data.size()));
        b->SetAutoSend(autoSend);
        b->SetPort(port);
        return b;
    }
    // Takes the event by value, so the caller's own event keeps its tick.
    static CEvent At(CEvent e, LONG tick) {
        e.SetTicks(tick);
        return e;
    }
    Bytes Save(LONG format = 1) {
        for (CTrack* t : Tracks())
            if (CStream* c = Clip(t)) c->SetLength(CXTime(c->GetAbsoluteStart().PeekConverter(), 1000000LL * 65536), 0);
        Bytes out;
        LONG status = -1;
        SaveSmfToBytes(seq, format, FALSE, &out, &status);
        EXPECT_EQ(status, 22);
        return out;
    }
    // MidoDump takes a path, so the bytes pass through a file in the test's directory. A note
    // comes back as one line with its length, for example "1 0 note 2 60 100 480": track, tick,
    // channel, key, velocity, ticks.
    std::vector<std::string> SaveAndReadInMido() {
        const Bytes bytes = Save(1);
        const std::string path = dir.file("rules.mid");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return MidoDump(path);
    }
    const Bytes kGsReset{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
};

// Banks that go out by themselves open the conductor chunk, a tick apart, with port events where
// the port changes; a bank reference in a clip writes the bank framed by its port; a reference
// to a bank that is not there writes nothing. The header deltas count in the clock.
TEST_F(SmfWriteRulesTest, SysxBanksInTheConductorAndBankReferences) {
    Option(u"GeneralMidiSMFs", 0);
    Option(u"UseCableMetaEvents", 1);
    Bank(0, kGsReset, TRUE, 0);
    // One bank with two messages of 9 and 6 bytes. They must go out as two events on the same
    // tick, since the one-tick gap is between banks.
    Bank(1, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, TRUE, 2);
    // Not sent by itself, so its bytes may appear only where the clip refers to it.
    Bank(2, {0xF0, 0x01, 0x02, 0xF7}, FALSE, 1);
    CStream* c = NewTrack(0, -1);
    c->AppendEvent(At(CEvent(EventKind::SYSX, 2), 100));
    c->AppendEvent(At(CEvent(EventKind::SYSX, 7), 200));  // no such bank
    c->AppendEvent(Note(300, 60, 100, 10));
    const auto chunks = Chunks(Save());
    ASSERT_EQ(chunks.size(), 3u);
    // A message's length leaves out the 0xF0, so the 11-byte reset has length 0x0A. Bank 0 lies at
    // tick 0 and bank 1 at tick 1; the port returns to 0 at tick 2, where the meter and tempo
    // follow.
    EXPECT_EQ(chunks[1], (Bytes{0x00, 0xFF, 0x21, 0x01, 0x00,
                                0x00, 0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7,
                                0x01, 0xFF, 0x21, 0x01, 0x02,
                                0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7,
                                0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,
                                0x01, 0xFF, 0x21, 0x01, 0x00,
                                0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8,
                                0x00, 0xFF, 0x59, 0x02, 0, 0,
                                0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0,  // the new project's 100 BPM
                                0x00, 0xFF, 0x2F, 0x00}));
    // 0x81 0x47 is 128 + 71 = 199, which leads from tick 101 to the note at 300. The reference at
    // tick 200 to bank 7 leaves no trace.
    EXPECT_EQ(chunks[2], (Bytes{0x00, 0xFF, 0x21, 0x01, 0x00,  // the track's port
                                0x64, 0xFF, 0x21, 0x01, 0x01,
                                0x00, 0xF0, 0x03, 0x01, 0x02, 0xF7,
                                0x01, 0xFF, 0x21, 0x01, 0x00,  // tick 101
                                0x81, 0x47, 0x90, 60, 100,     // 300
                                0x0A, 60, 0,
                                0x00, 0xFF, 0x2F, 0x00}));
}

// A patch change in a clip brings its bank selects; two RPNs close together do not interleave;
// an RPN at the start shares the clock's tick instead of pushing the music later.
TEST_F(SmfWriteRulesTest, PatchBanksAndRpnsKeepTheirMessagesTogether) {
    Option(u"GeneralMidiSMFs", 0);
    CStream* c = NewTrack(0, -1);
    CEvent rpn0(EventKind::RPN, 0, 2 * 128);
    c->AppendEvent(At(rpn0, 0));
    c->AppendEvent(Note(0, 60, 100, 5));
    CEvent patch(EventKind::PATCH);
    SetPatchFields(patch, 33, 0, 3 * 128 + 5);
    c->AppendEvent(At(patch, 50));
    CEvent a(EventKind::RPN, 1, 64 * 128);
    CEvent b(EventKind::RPN, 2, 65 * 128);
    c->AppendEvent(At(a, 100));
    c->AppendEvent(At(b, 101));
    // The first RPN has no room before tick 0, so its four messages share that tick. Bank 3 * 128
    // + 5 gives 3 and 5 on controllers 0 and 32. The RPN at 101 would begin at 98, inside the one
    // before it that runs from 97 to 100; it waits until 100 and still ends on 101.
    EXPECT_EQ(Track1(), (Bytes{0x00, 0xB0, 101, 0, 0x00, 100, 0, 0x00, 6, 2, 0x00, 38, 0,
                               0x00, 0x90, 60, 100,
                               0x05, 60, 0,
                               0x2D, 0xB0, 0, 3, 0x00, 32, 5, 0x00, 0xC0, 33,  // tick 50
                               0x2F, 0xB0, 101, 0, 0x01, 100, 1, 0x01, 6, 64, 0x01, 38, 0,  // 97 .. 100
                               0x00, 101, 0, 0x00, 100, 2, 0x00, 6, 65, 0x01, 38, 0,        // 100, 100, 100, 101
                               0x00, 0xFF, 0x2F, 0x00}));
}

// Thousands of notes that all overlap keep every note-off.
TEST_F(SmfWriteRulesTest, ManyOverlappingNotesKeepEveryNoteOff) {
    Option(u"GeneralMidiSMFs", 0);
    CStream* c = NewTrack(0, -1);
    // The keys repeat every 100 ticks while a note lasts 100000, so each of the 100 keys has 30
    // notes sounding at once. The last note ends at 2999 + 100000, well inside the opened clip
    // window.
    for (LONG i = 0; i < 3000; ++i) c->AppendEvent(Note(i, 20 + i % 100, 100, 100000));
    const auto lines = SaveAndReadInMido();
    size_t notes = 0, full = 0;
    for (const std::string& l : lines) {
        if (l.find(" note ") == std::string::npos) continue;
        ++notes;
        // Notes of one key overlap too: oldest-first pairing gives every one its full length.
        if (l.size() > 7 && l.compare(l.size() - 7, 7, " 100000") == 0) ++full;
    }
    EXPECT_EQ(notes, 3000u);
    EXPECT_EQ(full, 3000u);
}

// With "GeneralMidiSMFs" on, a reset bank sent at the start and the first note at tick 0, one
// empty 4/4 measure goes in front: tempo changes after the first, markers and every event move by
// it, and a channel 2 track's setup lands on the second beat, 5 ticks apart per channel.
TEST_F(SmfWriteRulesTest, SetupLeadInMakesRoomForTheResetAndSetup) {
    Bank(0, kGsReset, TRUE, 0);
    CStream* c = NewTrack(0, 2);
    c->GetTrack()->GetStrip().SetPatch(5);
    c->AppendEvent(Note(0, 60, 100, 480));
    TempoEntry tempo;
    // 9000 is 90 BPM, 60,000,000 / 90 = 666667 microseconds when rounded.
    MakeTempoEntry(&tempo, 1920, 9000);
    LONG index = -1;
    ASSERT_TRUE(seq->GetTempoMap()->SetTempoEntry(seq, tempo, &index));
    MarkerEntry marker;
    InitMarkerEntry(&marker);
    seq->GetMarkerMap()->SetMarkerTime(&marker, 960LL * 65536);
    marker.name = u"Verse";
    ASSERT_TRUE(seq->GetMarkerMap()->InsertMarker(marker));
    CStrip& strip = c->GetTrack()->GetStrip();
    // The strip holds controllers as 0..1, so 100 goes in as 100 / 127 and must come out as 100
    // again. The 0 for controller 93 counts as set and is written.
    for (const auto& [number, value] : {std::pair{7, 100}, {10, 64}, {91, 40}, {93, 0}})
        ASSERT_TRUE(strip.SetStartingController(number, value / 127.0)) << number;
    auto on = SaveAndReadInMido();
    ASSERT_FALSE(on.empty());
    auto has = [](const std::vector<std::string>& l, const std::string& x) { return std::find(l.begin(), l.end(), x) != l.end(); };
    // The lead-in is 4 * 960 = 3840 ticks: the note moves from 0 to 3840, the marker from 960 to
    // 4800 and the tempo change from 1920 to 5760. The first tempo stays at 0, so it covers the
    // added measure too.
    for (const char* line : {"1 972 program 2 5", "1 973 cc 2 7 100", "1 973 cc 2 10 64", "1 973 cc 2 91 40", "1 973 cc 2 93 0",
                             "1 3840 note 2 60 100 480", "0 5760 tempo 666667", "0 4800 marker Verse", "0 0 tempo 600000"})
        EXPECT_TRUE(has(on, line)) << line;
    // The same project is saved again. Finding the original times also shows that the first save
    // shifted only what it wrote, not the project.
    Option(u"GeneralMidiSMFs", 0);
    auto off = SaveAndReadInMido();
    for (const char* line : {"1 0 program 2 5", "1 0 cc 2 7 100", "1 0 note 2 60 100 480", "0 1920 tempo 666667", "0 960 marker Verse"})
        EXPECT_TRUE(has(off, line)) << line;
}

// The loop information goes out only for the file type that asks for it.
TEST_F(SmfTest, LoopInformationIsWrittenForFileTypeFour) {
    Bytes t;
    B::Ev(&t, 0, {0xFF, 0x7F, 0x09, 0x00, 0x01, 0x21, 0x10, 0x03, 0x00, 0x10, 0x01, 0x03});
    B::Ev(&t, 0, {0x90, 60, 100});
    B::Ev(&t, 100, {0x80, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 960, {t})), 22);
    // The event without its delta time, so the search finds it wherever in the track it is
    // written.
    const Bytes loop{0xFF, 0x7F, 0x09, 0x00, 0x01, 0x21, 0x10, 0x03, 0x00, 0x10, 0x01, 0x03};
    for (LONG type : {3, 4, 6}) {
        Bytes out;
        LONG status = -1;
        SaveSmfFileType(seq, type, &out, &status);
        ASSERT_EQ(status, 22);
        // Searches the raw bytes of the whole file, so the same check works for the RIFF type 6,
        // where the chunks sit inside a wrapper.
        const bool found = std::search(out.begin(), out.end(), loop.begin(), loop.end()) != out.end();
        EXPECT_EQ(found, type == 4) << type;
    }
}

}  // namespace
