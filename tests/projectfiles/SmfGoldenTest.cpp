// Stored outputs of the MIDI file reader and writer: a fixed project written in every MIDI file
// type must give the stored files byte for byte, and fixed files read into a project must give
// the stored dump of what the project holds. The stored files were made by the code as it stood
// before the reader and writer were reworked; set TALVO_WRITE_GOLDEN=1 to make them anew (only
// when a change of the file form is meant).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "platform/mfc/File.h"
#include "platform/win/Text.h"
#include "projectfiles/SmfWriter.h"
#include "tests/projectfiles/SmfGoldenIo.h"
#include "tests/projectfiles/SmfFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using B = SmfBuilder;

// A file with a bit of everything the reader converts: project texts, tempo, meter and key
// changes, markers, an SMPTE offset, the identification mark, raw-kept meta events, banks and
// inline system exclusive, notes (overlapping ones of the same key too), controllers that become
// strip settings, RPN and bank-select folding, patches, aftertouch, wheel, lyrics and texts.
Bytes RichFile() {
    Bytes conductor;
    B::Meta(&conductor, 0, 0x03, "Golden Song");
    B::Meta(&conductor, 0, 0x03, "Second Title");
    B::Meta(&conductor, 0, 0x02, "(c) Nobody");
    B::Meta(&conductor, 0, 0x01, "Notes line one");
    B::Meta(&conductor, 0, 0x01, "line two\rline three");
    B::Ev(&conductor, 0, {0xFF, 0x54, 0x05, 0x61, 0x00, 0x01, 0x0A, 0x00});
    B::Ev(&conductor, 0, {0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41});
    B::Ev(&conductor, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    B::Ev(&conductor, 0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    B::Ev(&conductor, 0, {0xFF, 0x59, 0x02, 0xFD, 0x00});
    B::Ev(&conductor, 0, {0xFF, 0x00, 0x02, 0x00, 0x01});  // sequence number, kept raw
    B::Ev(&conductor, 0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});  // GM on, sent at start
    B::Meta(&conductor, 480, 0x06, "Verse");
    B::Meta(&conductor, 480, 0x07, "Cue");
    B::Ev(&conductor, 960, {0xFF, 0x51, 0x03, 0x05, 0x16, 0x15});
    B::Ev(&conductor, 0, {0xFF, 0x58, 0x04, 0x06, 0x03, 0x0C, 0x08});
    B::Meta(&conductor, 100, 0x01, "a marker text");
    B::Ev(&conductor, 1000, {0xFF, 0x59, 0x02, 0x02, 0x00});
    B::Ev(&conductor, 10, {0xFF, 0x7F, 0x04, 0x00, 0x20, 0x01, 0x02});  // unknown sequencer event
    B::End(&conductor);

    Bytes piano;
    B::Meta(&piano, 0, 0x03, "Piano");
    B::Ev(&piano, 0, {0xFF, 0x21, 0x01, 0x02});
    B::Ev(&piano, 0, {0xB0, 0x07, 0x64});  // volume: strip setting
    B::Ev(&piano, 0, {0x0A, 0x30});        // pan by running status
    B::Ev(&piano, 0, {0x5B, 0x20});        // reverb
    B::Ev(&piano, 0, {0x5D, 0x10});        // chorus
    B::Ev(&piano, 0, {0x00, 0x01});        // bank select MSB
    B::Ev(&piano, 0, {0x20, 0x02});        // and LSB
    B::Ev(&piano, 0, {0xC0, 0x05});
    B::Meta(&piano, 0, 0x01, "piano text at zero");
    B::Ev(&piano, 10, {0x90, 60, 100});
    B::Ev(&piano, 0, {0x90, 64, 90});
    B::Ev(&piano, 0, {0x90, 60, 80});  // the same key again, before the first is off
    B::Meta(&piano, 0, 0x05, "Hel");
    B::Ev(&piano, 120, {0x80, 60, 40});
    B::Ev(&piano, 0, {0x90, 64, 0});
    B::Meta(&piano, 0, 0x05, "lo ");
    B::Meta(&piano, 0, 0x05, "\r");
    B::Ev(&piano, 60, {0x80, 60, 0});
    B::Ev(&piano, 0, {0x80, 61, 0});  // an off that closes nothing
    B::Ev(&piano, 30, {0xA0, 62, 33});
    B::Ev(&piano, 30, {0xD0, 44});
    B::Ev(&piano, 30, {0xE0, 0x11, 0x40});
    B::Ev(&piano, 30, {0xB0, 0x40, 0x7F});
    B::Ev(&piano, 0, {0xB0, 0x07, 0x50});  // a second volume: an event
    B::Ev(&piano, 30, {0xB0, 101, 0});     // RPN 0 (pitch bend range) = 2 semitones
    B::Ev(&piano, 0, {0xB0, 100, 0});
    B::Ev(&piano, 0, {0xB0, 6, 2});
    B::Ev(&piano, 0, {0xB0, 38, 0});
    B::Ev(&piano, 30, {0xB0, 99, 1});      // NRPN 1/8
    B::Ev(&piano, 0, {0xB0, 98, 8});
    B::Ev(&piano, 0, {0xB0, 6, 64});
    B::Ev(&piano, 30, {0xF0, 0x07, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0xF7});
    B::Ev(&piano, 0, {0xF0, 0x03, 0x41, 0x10, 0xF7});  // same tick: grouped with the one before
    B::Ev(&piano, 10, {0xF7, 0x02, 0x01, 0x02});       // escape packet, not kept
    B::Ev(&piano, 30, {0xFF, 0x7F, 0x03, 0x00, 0x20, 0x05});  // kept raw in the track
    B::Meta(&piano, 0, 0x04, "Grand");
    B::Ev(&piano, 30, {0xC0, 0x06});
    B::Ev(&piano, 30, {0x90, 72, 127});
    B::End(&piano);  // 72 stays open: it ends with the chunk

    Bytes bass;
    B::Meta(&bass, 0, 0x03, "Bass");
    B::Ev(&bass, 0, {0xC1, 0x21});
    for (int i = 0; i < 16; ++i) {
        B::Ev(&bass, i == 0 ? 0 : 50, {0x91, static_cast<BYTE>(36 + i % 5), static_cast<BYTE>(60 + i)});
        B::Ev(&bass, 100, {0x81, static_cast<BYTE>(36 + i % 5), 0x40});
    }
    B::Ev(&bass, 7, {0xE1, 0x00, 0x20});
    B::End(&bass);

    Bytes drums;  // two channels in one chunk
    B::Meta(&drums, 0, 0x03, "Drums");
    for (int i = 0; i < 12; ++i) {
        B::Ev(&drums, i == 0 ? 5 : 240, {0x99, static_cast<BYTE>(i % 2 ? 38 : 36), 110});
        B::Ev(&drums, 0, {0x89, static_cast<BYTE>(i % 2 ? 38 : 36), 0});
        if (i % 4 == 0) B::Ev(&drums, 0, {0x92, 70, 50});
        if (i % 4 == 3) B::Ev(&drums, 0, {0x82, 70, 0});
    }
    B::End(&drums);

    Bytes empty;
    B::Meta(&empty, 0, 0x03, "Empty");
    B::End(&empty);
    return B::File(1, 480, {conductor, piano, bass, drums, empty});
}

// The same kinds of events in a format 0 file at another division.
Bytes RichFormat0() {
    Bytes t;
    B::Meta(&t, 0, 0x03, "Single");
    B::Ev(&t, 0, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0});
    B::Ev(&t, 0, {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08});
    B::Ev(&t, 0, {0xC0, 0x10});
    B::Ev(&t, 0, {0xC3, 0x11});
    B::Ev(&t, 0, {0xB3, 0x07, 0x22});
    for (int i = 0; i < 20; ++i) {
        const BYTE ch = static_cast<BYTE>(i % 3 == 0 ? 0 : (i % 3 == 1 ? 3 : 9));
        B::Ev(&t, i == 0 ? 0 : 17, {static_cast<BYTE>(0x90 | ch), static_cast<BYTE>(50 + i), 99});
        B::Ev(&t, 13, {static_cast<BYTE>(0x80 | ch), static_cast<BYTE>(50 + i), 0});
        if (i == 5) B::Meta(&t, 0, 0x05, "la");
        if (i == 7) B::Meta(&t, 0, 0x06, "mark");
        if (i == 9) B::Ev(&t, 0, {0xF0, 0x04, 0x01, 0x02, 0x03, 0xF7});
    }
    B::End(&t);
    return B::File(0, 96, {t});
}

// Many events of every common kind, with running status throughout: notes that overlap on the
// same key, controllers, wheel sweeps, aftertouch, patch changes, lyrics, texts, inline system
// exclusive, and tempo and meter changes in the conductor. Format 0 puts every channel in one
// chunk; format 1 gives each channel a chunk of its own.
Bytes ManyEventsFile(int format) {
    const int kChannels = 4;
    const int kSteps = 3000;
    Bytes conductor;
    B::Meta(&conductor, 0, 0x03, "Many");
    for (int i = 0; i < 40; ++i) {
        const DWORD us = 400000 + 7919u * static_cast<DWORD>(i);
        B::Ev(&conductor, i == 0 ? 0 : 600, {0xFF, 0x51, 0x03, static_cast<BYTE>(us >> 16), static_cast<BYTE>(us >> 8), static_cast<BYTE>(us)});
        if (i % 7 == 3) B::Ev(&conductor, 0, {0xFF, 0x58, 0x04, static_cast<BYTE>(2 + i % 5), 0x02, 0x18, 0x08});
        if (i % 11 == 5) B::Meta(&conductor, 0, 0x06, "m" + std::to_string(i));
    }
    B::End(&conductor);
    // One track body per channel, as (tick, bytes) so that format 0 can merge them.
    struct Timed {
        DWORD tick;
        Bytes bytes;
    };
    std::vector<std::vector<Timed>> perChannel(kChannels);
    for (int ch = 0; ch < kChannels; ++ch) {
        std::vector<Timed>& v = perChannel[static_cast<size_t>(ch)];
        const BYTE on = static_cast<BYTE>(0x90 | ch), off = static_cast<BYTE>(0x80 | ch);
        v.push_back({0, {static_cast<BYTE>(0xC0 | ch), static_cast<BYTE>(ch * 9)}});
        for (int i = 0; i < kSteps; ++i) {
            const DWORD t = static_cast<DWORD>(i) * 40 + static_cast<DWORD>(ch) * 3;
            const BYTE key = static_cast<BYTE>(36 + (i * 5 + ch * 7) % 48);
            v.push_back({t, {on, key, static_cast<BYTE>(1 + (i * 13) % 127)}});
            // Every fifth note is struck again before it ends.
            if (i % 5 == 0) v.push_back({t + 10, {on, key, 64}});
            if (i % 5 == 0) v.push_back({t + 20, {off, key, 0}});
            v.push_back({t + 35 + static_cast<DWORD>(i % 3) * 40, {on, key, 0}});
            if (i % 3 == 0) v.push_back({t + 5, {static_cast<BYTE>(0xB0 | ch), static_cast<BYTE>(1 + i % 20), static_cast<BYTE>(i % 128)}});
            if (i % 4 == 1) v.push_back({t + 7, {static_cast<BYTE>(0xE0 | ch), static_cast<BYTE>(i % 128), static_cast<BYTE>((i / 3) % 128)}});
            if (i % 50 == 7) v.push_back({t + 9, {static_cast<BYTE>(0xD0 | ch), static_cast<BYTE>(i % 100)}});
            if (i % 90 == 11) v.push_back({t + 9, {static_cast<BYTE>(0xA0 | ch), key, 50}});
            if (i % 200 == 17) v.push_back({t + 11, {static_cast<BYTE>(0xC0 | ch), static_cast<BYTE>(i % 128)}});
            if (i % 150 == 3) v.push_back({t + 12, {0xF0, 0x05, 0x43, 0x10, static_cast<BYTE>(ch), static_cast<BYTE>(i % 128), 0xF7}});
            if (ch == 1 && i % 25 == 0) {
                Bytes lyric{0xFF, 0x05, 0x03, 'l', 'a', static_cast<BYTE>(i % 2 ? ' ' : '-')};
                v.push_back({t, lyric});
            }
            if (ch == 2 && i % 400 == 9) {
                Bytes text{0xFF, 0x01, 0x04, 't', 'e', 'x', 't'};
                v.push_back({t, text});
            }
        }
        std::stable_sort(v.begin(), v.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    }
    // Channel messages drop a status byte that repeats the one before.
    auto body = [](const std::vector<Timed>& v) {
        Bytes out;
        DWORD last = 0;
        BYTE running = 0;
        for (const Timed& e : v) {
            Bytes b = e.bytes;
            if (b[0] >= 0x80 && b[0] <= 0xEF) {
                if (b[0] == running) b.erase(b.begin());
                else running = b[0];
            } else {
                running = 0;
            }
            B::Ev(&out, e.tick - last, b);
            last = e.tick;
        }
        B::End(&out);
        return out;
    };
    if (format == 0) {
        std::vector<Timed> all;
        for (const auto& v : perChannel) all.insert(all.end(), v.begin(), v.end());
        std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
        Bytes t = body(all);
        t.erase(t.end() - 4, t.end());  // the conductor's events go in front of the end
        Bytes merged;
        B::Meta(&merged, 0, 0x03, "Many");
        B::Ev(&merged, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
        merged.insert(merged.end(), t.begin(), t.end());
        B::End(&merged);
        return B::File(0, 192, {merged});
    }
    std::vector<Bytes> chunks{conductor};
    for (const auto& v : perChannel) chunks.push_back(body(v));
    return B::File(1, 480, chunks);
}

class SmfGoldenTest : public SmfTest {
protected:
    static std::string Dir() { return std::string(TALVO_TEST_DATA) + "/smf_golden/"; }
    static bool Regenerate() {
        const char* v = std::getenv("TALVO_WRITE_GOLDEN");
        return v && *v == '1';
    }
    // Compares with the stored file, or stores it when asked to.
    void Check(const std::string& name, const Bytes& got) {
        const std::string path = Dir() + name;
        if (Regenerate()) {
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(got.data()), static_cast<std::streamsize>(got.size()));
            return;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in.good()) << path;
        const Bytes want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << name << " differs at byte " << i;
    }
    void CheckText(const std::string& name, const std::string& got) { Check(name, Bytes(got.begin(), got.end())); }
    static Bytes FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Settings on the tracks that the writer applies: transposition (with the fold at both
    // ends), velocity and time offsets, a forced channel.
    void TouchTracks() {
        std::vector<CTrack*> t = Tracks();
        ASSERT_GE(t.size(), 3u);
        t[0]->GetStrip().SetKeyOffset(70);
        t[0]->GetStrip().SetVelocityOffset(-30);
        t[1]->GetStrip().SetKeyOffset(-50);
        t[1]->GetStrip().SetVelocityOffset(100);
        const LONG offset = 25;
        t[1]->GetStrip().SetTimeOffset(&offset);
        t[2]->GetStrip().SetChannel(5);
    }
    // Reads the rich file and writes it in every MIDI file type.
    void WriteAll(const std::string& prefix) {
        ASSERT_EQ(Read(RichFile()), 22);
        TouchTracks();
        static const char* kNames[] = {"type2.mid", "type3.mid", "type4.mid", "type5.rmi", "type6.rmi"};
        for (LONG type = 2; type <= 6; ++type) {
            Bytes out;
            LONG status = -1;
            SaveSmfFileType(seq, type, &out, &status);
            ASSERT_EQ(status, 22) << type;
            Check(prefix + kNames[type - 2], out);
        }
    }
};

TEST_F(SmfGoldenTest, WriterGivesTheStoredFilesWithDefaultOptions) { WriteAll("write_default_"); }

TEST_F(SmfGoldenTest, WriterGivesTheStoredFilesWithEveryOptionOn) {
    Option(u"UseCableMetaEvents", 1);
    Option(u"GeneralMidiSMFs", 1);
    Option(u"RolandStyleLyrics", 1);
    WriteAll("write_options_");
}

TEST_F(SmfGoldenTest, WriterGivesTheStoredFilesWithLyricsAsTheyStand) {
    Option(u"RolandStyleLyrics", 0);
    Option(u"AlwaysUseSysxBanks", 0);
    WriteAll("write_plain_");
}

// The project's own save into an open file gives the same stored bytes, and the project's own
// read of that file gives back the type and, written again, the same bytes as the read from memory.
TEST_F(SmfGoldenTest, ProjectSaveAndReadThroughAFileGiveTheStoredBytes) {
    ASSERT_EQ(Read(RichFile()), 22);
    TouchTracks();
    static const char* kNames[] = {"type2.mid", "type3.mid", "type4.mid", "type5.rmi", "type6.rmi"};
    for (LONG type = 2; type <= 6; ++type) {
        SCOPED_TRACE(type);
        const std::string path = dir.file(std::string("through_file_") + kNames[type - 2]);
        const std::u16string wide = AnsiToUtf16(path, CP_UTF8);
        {
            CFile file;
            ASSERT_TRUE(file.Open(wide.c_str(), CFile::modeCreate | CFile::modeWrite));
            seq->SetFileType(type);
            ASSERT_EQ(seq->SaveFile(&file), 22);
            ASSERT_TRUE(file.Close());
        }
        const Bytes saved = FileBytes(path);
        Check(std::string("write_default_") + kNames[type - 2], saved);

        CSeq* back = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(back, nullptr);
        CFile in;
        ASSERT_TRUE(in.Open(wide.c_str(), CFile::modeRead));
        EXPECT_EQ(back->ReadFile(&in, wide.c_str(), FALSE), 22);
        in.Close();
        // The reader tells format 1 from the file, not the loop information.
        EXPECT_EQ(back->GetFileType(), type == 4 ? 3 : type);
        Bytes again, fromMemory;
        LONG status = -1;
        SaveSmfFileType(back, 3, &again, &status);
        EXPECT_EQ(status, 22);
        CSeq::Close(back);

        CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        if (type >= 5) ReadRiffMidiFile(saved.data(), saved.size(), seq, &status, &info, u"song");
        else ReadStandardMidiFile(saved.data(), saved.size(), seq, &status, &info, u"song");
        ASSERT_EQ(status, 22);
        SaveSmfFileType(seq, 3, &fromMemory, &status);
        EXPECT_EQ(status, 22);
        EXPECT_TRUE(again == fromMemory);
        CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        ASSERT_EQ(Read(RichFile()), 22);
        TouchTracks();
    }
}

TEST_F(SmfGoldenTest, WriterGivesTheStoredFileFromFormat0) {
    ASSERT_EQ(Read(RichFormat0()), 22);
    for (LONG type : {2, 3}) {
        Bytes out;
        LONG status = -1;
        SaveSmfFileType(seq, type, &out, &status);
        ASSERT_EQ(status, 22);
        Check("write_format0_type" + std::to_string(type) + ".mid", out);
    }
}

TEST_F(SmfGoldenTest, ReaderGivesTheStoredProjects) {
    struct Case {
        const char* name;
        Bytes bytes;
        int options;  // 0 defaults, 1 every option on, 2 lyrics as they stand and inline sysx
    };
    std::vector<Case> cases = {
        {"rich", RichFile(), 0},
        {"rich_options", RichFile(), 1},
        {"rich_plain", RichFile(), 2},
        {"format0", RichFormat0(), 0},
        {"mido_song", FileBytes(std::string(TALVO_TEST_DATA) + "/midi/mido_song.mid"), 0},
        {"mido_format0", FileBytes(std::string(TALVO_TEST_DATA) + "/midi/mido_format0.mid"), 0},
        {"csv_song", FileBytes(std::string(TALVO_TEST_DATA) + "/midi/csv_song.mid"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        CSeq::Close(seq);
        ReloadMidiFileOptions();
        SetSeqOptionInt(u"UseCableMetaEvents", c.options == 1);
        SetSeqOptionInt(u"GeneralMidiSMFs", c.options == 1);
        SetSeqOptionInt(u"BankSysxInSameBeat", c.options == 1);
        SetSeqOptionInt(u"RolandStyleLyrics", c.options != 2);
        SetSeqOptionInt(u"AlwaysUseSysxBanks", c.options != 2);
        ReloadMidiFileOptions();
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        ASSERT_EQ(Read(c.bytes), 22);
        CheckText(std::string("read_") + c.name + ".txt", DumpSmfProject(seq, info));
    }
}

// Larger files, from a Debian package and made here, each read into a project (the project's
// dump, every clip's events as their count and digest) and written in every MIDI file type (the
// size and digest of each file).
TEST_F(SmfGoldenTest, LargerFilesGiveTheStoredDigests) {
    struct Case {
        std::string name;
        Bytes bytes;
    };
    std::vector<Case> cases = {{"many_format0", ManyEventsFile(0)}, {"many_format1", ManyEventsFile(1)}};
    const std::string package = "/usr/share/games/openttd/baseset/openmsx/";
    for (const char* n : {"5432gone_redfarn", "be_sharp_bw_redfarn", "busy_schedule"}) {
        Bytes b = FileBytes(package + n + ".mid");
        TALVO_REQUIRE_TOOL(!b.empty(), "openttd-openmsx is not installed");
        cases.push_back({std::string("openmsx_") + n, std::move(b)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSeq::Close(seq);
        seq = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(seq, nullptr);
        ASSERT_EQ(Read(c.bytes), 22);
        std::string text = DumpSmfProject(seq, info, true);
        for (LONG type = 2; type <= 6; ++type) {
            Bytes out;
            LONG status = -1;
            SaveSmfFileType(seq, type, &out, &status);
            ASSERT_EQ(status, 22) << type;
            char line[80];
            std::snprintf(line, sizeof line, "written type %d size %zu digest %016llX\n", type, out.size(), SmfDigest(out.data(), out.size()));
            text += line;
        }
        CheckText("digest_" + c.name + ".txt", text);
    }
}

}  // namespace
