// What the MIDI import's dialog reads of a file before importing it: format and tracks against
// midicsv's header line for csvmidi-made files, the sequencer record and where the search for it
// stops, a 128-byte block in front of the header, and damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/MidiFileInfo.h"
#include "platform/mfc/MemFile.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each char becomes one UTF-16 unit, which is right for ASCII text only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The library is loaded once for the whole suite, while the resource handle is set and put back
// around each test. The record texts checked below are read with that handle in place.
class MidiFileInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(s_library, nullptr);
    }
    void SetUp() override {
        m_saved = AfxGetResourceHandle();
        AfxSetResourceHandle(s_library);
    }
    void TearDown() override { AfxSetResourceHandle(m_saved); }

    // Reads straight from memory and returns the detailed status, where the call that takes a path
    // answers only yes or no. The file object works on the caller's buffer, so the bytes must
    // outlive it; the cast is there because its constructor takes a non-const pointer.
    static LONG Read(const Bytes& bytes, MidiFileInfo* info) {
        CMemFile file(const_cast<BYTE*>(bytes.data()), UINT(bytes.size()));
        return ReadMidiFileInfoFrom(&file, info);
    }

    static HINSTANCE s_library;
    HINSTANCE m_saved = nullptr;
};
HINSTANCE MidiFileInfoTest::s_library = nullptr;

// MIDI files store numbers high byte first: 24 is written as 00 00 00 18.
void Be32(Bytes& b, unsigned v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}

// By default the length field gives the body's true size. Passing declared writes another length
// while the body stays whole, which is how the tests make a track that claims to end too early.
Bytes Chunk(const char* id, const Bytes& body, long declared = -1) {
    Bytes b(id, id + 4);
    Be32(b, declared < 0 ? unsigned(body.size()) : unsigned(declared));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The format and track count fill only the low byte of their 16-bit words, so both must stay below
// 256. The last word is a division of 96 ticks per quarter note.
Bytes Header(int format, int tracks) {
    return Chunk("MThd", {0, static_cast<unsigned char>(format), 0, static_cast<unsigned char>(tracks), 0, 96});
}

// The record's event: delta 0, FF 7F 09, 00 01 21 10 03, the value's two 7-bit bytes, flag, note.
Bytes Record(int value, int flag, int note, int length = 9, unsigned char id = 0x21) {
    // A value is split into two 7-bit halves: 300 gives 300 >> 7 = 2 and 300 & 0x7F = 44, since 2
    // * 128 + 44 = 300. Two halves hold at most 16383.
    Bytes b = {0, 0xFF, 0x7F, static_cast<unsigned char>(length), 0x00, 0x01, id, 0x10, 0x03,
               static_cast<unsigned char>(value >> 7), static_cast<unsigned char>(value & 0x7F),
               static_cast<unsigned char>(flag), static_cast<unsigned char>(note)};
    // Four bytes stand before the data: delta, FF, 7F and the length. A length of 9 keeps all 13
    // bytes, while 8 cuts off the note byte, so the event stays well formed but is one byte short
    // of a record.
    b.resize(4 + size_t(length));
    return b;
}

// Note 60 goes on at once and off 48 ticks later.
const Bytes kNote = {0, 0x90, 60, 100, 48, 0x80, 60, 0};
// The data bytes 07 A1 20 are 500000 microseconds per quarter note. The whole event is 7 bytes
// long, a length the tests of wrong track sizes count on.
const Bytes kTempo = {0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20};
const Bytes kEnd = {0, 0xFF, 0x2F, 0};

// No end-of-track event is added here; a caller that wants one passes kEnd last.
Bytes Track(std::initializer_list<Bytes> events) {
    Bytes body;
    for (const Bytes& e : events) body.insert(body.end(), e.begin(), e.end());
    return Chunk("MTrk", body);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(MidiFileInfoTest, FormatAndTracksFollowMidicsvsHeaderForCsvmidiFiles) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir dir;
    const struct {
        int format, tracks;
    } cases[] = {{0, 1}, {1, 1}, {1, 2}, {1, 5}, {2, 3}};
    // The tracks are numbered from 1 in the CSV, and each holds one note, so no file here has a
    // sequencer record to find.
    for (const auto& c : cases) {
        std::ostringstream csv;
        csv << "0, 0, Header, " << c.format << ", " << c.tracks << ", 480\n";
        for (int t = 1; t <= c.tracks; ++t) {
            csv << t << ", 0, Start_track\n";
            csv << t << ", 0, Note_on_c, 0, " << 59 + t << ", 90\n";
            csv << t << ", 240, Note_off_c, 0, " << 59 + t << ", 0\n";
            csv << t << ", 480, End_track\n";
        }
        csv << "0, 0, End_of_file\n";
        const std::string name = "f" + std::to_string(c.format) + "t" + std::to_string(c.tracks);
        std::ofstream(dir.file(name + ".csv")) << csv.str();
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + dir.file(name + ".csv") + "' '" + dir.file(name + ".mid") + "'").Ok());
        // midicsv's own reading of the header: "0, 0, Header, format, tracks, division".
        int format = -1, tracks = -1;
        const std::string header = talvotest::ToolFirstLine("midicsv '" + dir.file(name + ".mid") + "'");
        // Both numbers must be read, or the comparison below would run against the -1 they start
        // with.
        ASSERT_EQ(std::sscanf(header.c_str(), "0, 0, Header, %d, %d", &format, &tracks), 2) << header;
        MidiFileInfo info;
        ASSERT_TRUE(ReadMidiFileInfo(Wide(dir.file(name + ".mid")).c_str(), &info)) << name;
        EXPECT_EQ(info.format, format) << name;
        // Outside format 0 the first track is not counted: a format 1 file of five tracks reports
        // 4, and one of a single track reports 0.
        EXPECT_EQ(info.trackCount, format == 0 ? 1 : tracks - 1) << name;
        EXPECT_EQ(info.hasSeqRecord, 0) << name;
    }
}

// The record is written here by csvmidi rather than by this file's own helpers, so the byte layout
// that Record assumes is checked independently. In the CSV, 33 and 16 are the bytes 0x21 and 0x10.
TEST_F(MidiFileInfoTest, TheRecordCsvmidiWritesBeforeTheFirstNoteIsShown) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir dir;
    // The value 300 as 7-bit halves: 2, 44.
    std::ofstream(dir.file("r.csv")) << "0, 0, Header, 1, 2, 480\n"
                                        "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                                        "2, 0, Start_track\n2, 0, Sequencer_specific, 9, 0, 1, 33, 16, 3, 2, 44, 1, 3\n"
                                        "2, 0, Note_on_c, 0, 60, 90\n2, 96, Note_off_c, 0, 60, 0\n2, 96, End_track\n"
                                        "0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + dir.file("r.csv") + "' '" + dir.file("r.mid") + "'").Ok());
    MidiFileInfo info;
    ASSERT_TRUE(ReadMidiFileInfo(Wide(dir.file("r.mid")).c_str(), &info));
    EXPECT_EQ(info.format, 1);
    EXPECT_EQ(info.trackCount, 1);
    EXPECT_EQ(info.hasSeqRecord, 1);
    EXPECT_EQ(info.seqValue, 300);
    EXPECT_EQ(info.seqFlag, 1);
    EXPECT_EQ(info.seqNote, 3);
    // Note names count up from A, so 3 passes A#, B and arrives at C.
    EXPECT_EQ(std::u16string(MidiSeqRecordText(info).GetString()), u"Sequencer record: 300, root note set, root note C");
}

// The rows fix the limits of the search: it is made in format 1 files of two tracks, passes on to
// the second track when the first has no notes, and gives up at the first note. A file without a
// record still reads as OK. Only the last row comes short, as its text event claims 20 bytes and
// has one.
TEST_F(MidiFileInfoTest, WhereTheSearchForTheRecordStops) {
    const Bytes record = Record(5, 1, 0);
    // The running status row leaves out the status byte of its second controller event, so the
    // reader must reuse 0xB0 to stay in step and reach the record.
    const struct {
        const char* what;
        Bytes file;
        LONG status;
        LONG found;
    } cases[] = {
        {"first track, before a note", Join({Header(1, 2), Track({record, kNote, kEnd}), Track({kEnd})}), kMidiInfoOk, 1},
        {"second track, the first without notes",
         Join({Header(1, 2), Track({kTempo, kEnd}), Track({record, kNote, kEnd})}), kMidiInfoOk, 1},
        {"after a note of the same track", Join({Header(1, 2), Track({kNote, record, kEnd}), Track({kEnd})}), kMidiInfoOk, 0},
        {"second track, the first holding a note",
         Join({Header(1, 2), Track({kNote, kEnd}), Track({record, kEnd})}), kMidiInfoOk, 0},
        {"format 1 of three tracks", Join({Header(1, 3), Track({record, kEnd}), Track({kEnd}), Track({kEnd})}), kMidiInfoOk, 0},
        {"format 0", Join({Header(0, 1), Track({record, kEnd})}), kMidiInfoOk, 0},
        {"length 8", Join({Header(1, 2), Track({Record(5, 1, 0, 8), kEnd}), Track({kEnd})}), kMidiInfoOk, 0},
        {"other id bytes", Join({Header(1, 2), Track({Record(5, 1, 0, 9, 0x22), kEnd}), Track({kEnd})}), kMidiInfoOk, 0},
        {"behind other chunks and a system-exclusive event",
         Join({Header(1, 2), Chunk("XFIH", {1, 2, 3}), Track({{0, 0xF0, 3, 0x7E, 0x09, 0xF7}, record, kEnd}), Track({kEnd})}),
         kMidiInfoOk, 1},
        {"running status over controllers and a wheel",
         Join({Header(1, 2), Track({{0, 0xB0, 7, 100, 0, 10, 64, 0, 0xE0, 0, 64}, record, kEnd}), Track({kEnd})}), kMidiInfoOk, 1},
        {"a track cut short", Join({Header(1, 2), Chunk("MTrk", {0, 0xFF, 0x01, 20, 'a'})}), kMidiInfoShort, 0},
    };
    for (const auto& c : cases) {
        MidiFileInfo info;
        EXPECT_EQ(Read(c.file, &info), c.status) << c.what;
        EXPECT_EQ(info.hasSeqRecord, c.found) << c.what;
        // The value is compared only when a record is expected, as nothing is laid down here for
        // it otherwise.
        if (c.found) {
            EXPECT_EQ(info.seqValue, 5) << c.what;
        }
    }
}

TEST_F(MidiFileInfoTest, ABlockOf128BytesInFrontReadsAsTheFileWithoutIt) {
    const Bytes song = Join({Header(1, 2), Track({Record(1000, 0, 7), kEnd}), Track({kNote, kEnd})});
    // Zero bytes hold no chunk name, so the header can only be found by looking again at offset
    // 128.
    Bytes prefixed(128, 0);
    prefixed.insert(prefixed.end(), song.begin(), song.end());
    MidiFileInfo plain, shifted;
    ASSERT_EQ(Read(song, &plain), kMidiInfoOk);
    ASSERT_EQ(Read(prefixed, &shifted), kMidiInfoOk);
    EXPECT_EQ(shifted.format, plain.format);
    EXPECT_EQ(shifted.trackCount, plain.trackCount);
    EXPECT_EQ(shifted.hasSeqRecord, 1);
    EXPECT_EQ(shifted.seqValue, 1000);
    EXPECT_EQ(shifted.seqFlag, 0);
    EXPECT_EQ(shifted.seqNote, 7);
    // A header at neither place is no MIDI file; one cut inside its words comes short.
    Bytes elsewhere(64, 0);
    // Behind 64 bytes the header stands at neither offset 0 nor 128, the two places that are
    // accepted.
    elsewhere.insert(elsewhere.end(), song.begin(), song.end());
    MidiFileInfo none;
    EXPECT_EQ(Read(elsewhere, &none), kMidiInfoNotMidi);
    // Both files are 11 bytes long but fail differently. This one declares 6 header bytes and ends
    // after 3, so it is short; the next declares just 3, too few for the three header words, and
    // is not taken as MIDI at all.
    EXPECT_EQ(Read(Bytes(song.begin(), song.begin() + 11), &none), kMidiInfoShort);
    EXPECT_EQ(Read(Chunk("MThd", {0, 1, 0}), &none), kMidiInfoNotMidi);
}

TEST_F(MidiFileInfoTest, ATrackWhoseLengthIsTooSmallIsReadOnUnlessAWholeChunkFollows) {
    const Bytes record = Record(9, 1, 1);
    // The first track claims 4 bytes: the tempo event runs past them, the record comes after.
    Bytes body = Join({kTempo, record, kEnd});
    // The body is 7 + 13 + 4 = 24 bytes, while the chunk claims 4.
    const Bytes past = Join({Header(1, 2), Chunk("MTrk", body, 4), Track({kEnd})});
    MidiFileInfo info;
    // Its declared end falls inside the tempo event, not on an event's start: the scan goes on.
    EXPECT_EQ(Read(past, &info), kMidiInfoOk);
    EXPECT_EQ(info.hasSeqRecord, 1);
    // Declared to end after the tempo with a complete track chunk next: the scan ends there, and
    // the second track is scanned as the next one.
    const Bytes whole = Join({Header(1, 2), Chunk("MTrk", kTempo, 7), Track({kNote, kEnd}), Track({record, kEnd})});
    MidiFileInfo second;
    EXPECT_EQ(Read(whole, &second), kMidiInfoOk);
    // The only record is in a third chunk, beyond the two tracks the header declares, so it must
    // not be found.
    EXPECT_EQ(second.hasSeqRecord, 0);
    // Declared to end after the tempo, followed by a record that is no chunk: read on into it.
    const Bytes on = Join({Header(1, 2), Chunk("MTrk", kTempo, 7), record, kEnd, Track({kEnd})});
    MidiFileInfo third;
    EXPECT_EQ(Read(on, &third), kMidiInfoOk);
    EXPECT_EQ(third.hasSeqRecord, 1);
}

TEST_F(MidiFileInfoTest, FormatsOutsideTheThreeAndUnreadableFilesAreRefused) {
    talvotest::TempDir dir;
    const std::string path = dir.file("f3.mid");
    const Bytes three = Join({Header(3, 1), Track({kEnd})});
    // Written in binary mode so that no byte is changed as a line ending.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(three.data()), std::streamsize(three.size()));
    MidiFileInfo info;
    EXPECT_FALSE(ReadMidiFileInfo(Wide(path).c_str(), &info));
    // A refused format is still filled in, so the caller can see which number the file held.
    EXPECT_EQ(info.format, 3);
    EXPECT_FALSE(ReadMidiFileInfo(Wide(dir.file("missing.mid")).c_str(), &info));
    EXPECT_FALSE(ReadMidiFileInfo(nullptr, &info));
}

// The table has twelve names, from 0 for A to 11 for G#. A note byte past it drops the name but
// keeps the statement that a root note is set, and with the flag at 0 the note byte is ignored.
TEST_F(MidiFileInfoTest, RecordTextsAndNoteBytesPastTheTable) {
    const struct {
        LONG flag, note;
        const char16_t* text;
    } cases[] = {
        {0, 3, u"Sequencer record: 77, no root note"},
        {1, 0, u"Sequencer record: 77, root note set, root note A"},
        {1, 11, u"Sequencer record: 77, root note set, root note G#"},
        {1, 12, u"Sequencer record: 77, root note set"},
        {1, 255, u"Sequencer record: 77, root note set"},
    };
    for (const auto& c : cases) {
        MidiFileInfo info;
        info.hasSeqRecord = 1;
        info.seqValue = 77;
        info.seqFlag = c.flag;
        info.seqNote = c.note;
        EXPECT_EQ(std::u16string(MidiSeqRecordText(info).GetString()), c.text) << c.note;
    }
}

TEST_F(MidiFileInfoTest, FileKindsAndTheImportsExtensions) {
    const struct {
        const char16_t* path;
        LONG kind;
        BOOL imported;
    } cases[] = {
        {u"/a/song.mid", 1, TRUE},   {u"/a/SONG.MIDI", 1, TRUE}, {u"/a/x.Kar", 1, TRUE}, {u"/a/riff.RMI", 2, TRUE},
        {u"/a.rmi/song", 1, FALSE},  {u"/a/song.rmi.txt", 1, FALSE}, {u"/a/noext", 1, FALSE}
    };
    for (const auto& c : cases) {
        // The path is narrowed for the failure message one unit at a time, which its ASCII text
        // allows.
        EXPECT_EQ(GetMidiFileKind(c.path), c.kind) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
        EXPECT_EQ(IsMidiImportFile(c.path), c.imported);
    }
    EXPECT_EQ(GetMidiFileKind(nullptr), 0);
}

}  // namespace
