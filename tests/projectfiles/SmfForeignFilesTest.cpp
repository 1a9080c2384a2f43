// Files written by independent tools (csvmidi of midicsv, and python3-mido: see
// tests/data/midi/make_fixtures.py and csv_song.csv); the figures are worked out by hand from the
// sources of those files.
#include <string>
#include <vector>

#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "platform/win/Text.h"
#include "tests/projectfiles/SmfFixture.h"

namespace {

// Reads MIDI fixtures from disk into the project that the base fixture sets up and compares the
// result with literal expectations. ReadFixture fills seq and info, Events walks the first clip of
// a track, and Describe turns one event into a short string, so a whole clip compares as a list
// and a mismatch prints readably. Channels count from 0, as in the status byte: 91@480 is a note
// on channel 1 at tick 480. The last test leaves the shared project alone and feeds altered copies
// of the same files to a new project in each round.
std::string Describe(const CEvent& e, LONG tick) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02X@%d", e.kind, tick);
    std::string s = buf;
    switch (e.GetKind()) {
    case EventKind::NOTE:
        // Only the low seven bits of data2 are shown as the velocity, so a set top bit does not
        // change the text.
        std::snprintf(buf, sizeof buf, " k%d v%d d%u", e.GetKey(), e.data2 & 0x7F, e.GetDurationTicks());
        break;
    case EventKind::CONTROL:
        std::snprintf(buf, sizeof buf, " c%d=%d", e.GetCtrlNum(), e.GetCtrlVal());
        break;
    case EventKind::WHEEL:
        std::snprintf(buf, sizeof buf, " w%d", e.GetValue14());
        break;
    case EventKind::KEYAFT:
        std::snprintf(buf, sizeof buf, " k%d p%d", e.GetKey(), e.data2);
        break;
    case EventKind::CHANAFT:
        std::snprintf(buf, sizeof buf, " p%d", e.data1);
        break;
    case EventKind::LYRIC:
    case EventKind::TEXT:
        std::snprintf(buf, sizeof buf, " '%s'", Utf16ToAnsi(e.GetText().GetString()).c_str());
        break;
    default:
        // buf still holds the kind and tick here; without clearing it they would appear twice, as
        // in F0@1200F0@1200.
        buf[0] = 0;
    }
    return s + buf;
}

class SmfForeignTest : public SmfTest {
protected:
    LONG ReadFixture(const char* name) {
        // No check accepts -1, so a read that leaves the status untouched fails the test.
        LONG status = -1;
        ReadMidiFileAt((std::string(TALVO_TEST_DATA) + "/midi/" + name).c_str(), seq, &status, &info);
        return status;
    }
    // The track must have a clip, since Clip gives null for one without.
    std::vector<std::string> Events(CTrack* t) {
        std::vector<std::string> out;
        for (LONG i = 0; i < Clip(t)->GetEventCount(); ++i) {
            LONG tick = 0;
            CEvent e = At(t, i, &tick);
            out.push_back(Describe(e, tick));
        }
        return out;
    }
};

TEST_F(SmfForeignTest, CsvmidiSongReadsEveryKind) {
    // 22 is the success status. The checks below need a filled project, so the test stops here on
    // anything else.
    ASSERT_EQ(ReadFixture("csv_song.mid"), 22);
    EXPECT_EQ(info.fileType, 3);
    EXPECT_EQ(info.timebase, 120);
    EXPECT_EQ(info.title, u"Csv Song");
    EXPECT_EQ(info.copyright, u"(c) Nobody");
    EXPECT_EQ(info.notes, u"first note line");
    // The kept event has a header in front of its raw bytes: the big-endian 5 is the length of FF
    // 00 02 00 07, a sequence number event.
    EXPECT_EQ(info.unhandledBag, (Bytes{0, 0, 0x07, 0x80, 0, 0, 0, 5, 0xFF, 0x00, 0x02, 0x00, 0x07}));
    EXPECT_EQ(seq->GetTempoMap()->GetEntry(0).tempo, 8000);
    const MeterEntry* m = seq->GetMeterMap()->GetEntry(0);
    EXPECT_EQ(m->beats, 2);
    EXPECT_EQ(m->beatUnit, 1);
    EXPECT_EQ(m->key, 2);
    CMarkerMap* markers = seq->GetMarkerMap();
    ASSERT_EQ(markers->GetCount(), 2);
    EXPECT_EQ(std::u16string(markers->GetMarker(0).name.GetString()), u"Chorus");
    // Marker positions are fixed-point with 16 fraction bits, so tick 1920 is 125829120.
    EXPECT_EQ(markers->GetMarkerTicks(markers->GetMarker(0)), 1920LL * 65536);
    EXPECT_EQ(markers->GetMarker(1).timeKind, static_cast<DWORD>(MARKER_SMPTE));

    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(std::u16string(tracks[0]->GetName()), u"Bass");
    CStrip& bass = tracks[0]->GetStrip();
    EXPECT_EQ(bass.GetChannel(), 1);
    // Bank and patch end up on the strip, which is why the event list below has neither a bank
    // select nor a program change.
    EXPECT_EQ(bass.GetBank(), 3);
    EXPECT_EQ(bass.GetPatch(), 33);
    EXPECT_EQ(Events(tracks[0]), (std::vector<std::string>{
                                     "91@0 k40 v90 d480",
                                     "91@480 k43 v91 d480",
                                     "B1@960 c74=50",
                                     "D1@960 p20",
                                     "A1@1040 k43 p30",
                                     "E1@1120 w9000",
                                     "F0@1200",
                                     "02@1440 'Hey-'",
                                 }));
    EXPECT_EQ(seq->GetSysxBankCount(), 1);
    EXPECT_EQ(tracks[1]->GetStrip().GetChannel(), 9);
    EXPECT_EQ(Events(tracks[1]), (std::vector<std::string>{"99@0 k36 v100 d240", "99@240 k38 v100 d240"}));
}

TEST_F(SmfForeignTest, MidoSongWithRunningStatus) {
    ASSERT_EQ(ReadFixture("mido_song.mid"), 22);
    EXPECT_EQ(info.title, u"Mido Song");
    CTempoMap* tm = seq->GetTempoMap();
    ASSERT_EQ(tm->GetCount(), 2);
    EXPECT_EQ(tm->GetEntry(0).tempo, 15000);
    EXPECT_EQ(tm->GetEntry(1).tempo, 10000);
    // Tempo entries hold whole ticks, unlike marker positions. 2880 is 6 * 480, where the seventh
    // piano note starts.
    EXPECT_EQ(tm->GetEntry(1).tick, 2880);
    EXPECT_EQ(seq->GetMeterMap()->GetEntry(0)->beats, 3);
    EXPECT_EQ(seq->GetMeterMap()->GetEntry(0)->key, -3);
    ASSERT_EQ(seq->GetMarkerMap()->GetCount(), 1);
    auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]->GetStrip().GetPatch(), 10);
    ASSERT_FALSE(info.strips.empty());
    // The starting volume is reported in info.strips and not as an event, so no controller 7 is
    // expected in the piano list.
    EXPECT_EQ(info.strips[0].volume, 90);
    std::vector<std::string> piano;
    const int keys[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; i < 8; ++i) {
        piano.push_back("90@" + std::to_string(480 * i) + " k" + std::to_string(keys[i]) + " v" + std::to_string(80 + i) + " d480");
        // The comparison depends on order: the lyric shares tick 960 with the third note and must
        // come right after it.
        if (i == 2) piano.push_back("02@960 'La-'");
    }
    piano.push_back("B0@3840 c64=127");
    // The wheel is an unsigned 14-bit value with its centre at 8192, so 12288 is 4096 above the
    // centre.
    piano.push_back("E0@4080 w12288");
    EXPECT_EQ(Events(tracks[0]), piano);
    EXPECT_EQ(Events(tracks[1]), (std::vector<std::string>{"99@0 k36 v100 d240", "99@960 k38 v100 d240",
                                                           "99@1920 k36 v100 d240", "99@2880 k38 v100 d240"}));
}

TEST_F(SmfForeignTest, MidoFormat0SplitsChannels) {
    ASSERT_EQ(ReadFixture("mido_format0.mid"), 22);
    EXPECT_EQ(info.fileType, 2);
    auto tracks = Tracks();
    // Notes are expected on channels 0 and 3 only, yet there are four tracks: the track index
    // follows the channel, and fillers take the places between.
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(Events(tracks[0]), (std::vector<std::string>{"90@0 k60 v100 d960"}));
    EXPECT_EQ(Events(tracks[3]), (std::vector<std::string>{"93@0 k64 v100 d1920", "F0@1920"}));
    EXPECT_EQ(tracks[1]->GetStrip().GetMuteBits() & 1, 1);  // a filler track is muted
    EXPECT_EQ(seq->GetSysxBankCount(), 1);
}

}  // namespace

namespace {

// Random damage to the foreign files: every read either succeeds or fails with a status, and a
// failed read leaves its project empty (the sanitizers watch the bounds).
TEST_F(SmfForeignTest, RandomlyDamagedFilesNeverHalfLoad) {
    // The fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    // The sequence runs on across files and rounds.
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (const char* name : {"csv_song.mid", "mido_song.mid", "mido_format0.mid"}) {
        FILE* f = std::fopen((std::string(TALVO_TEST_DATA) + "/midi/" + name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        Bytes good;
        // c is an int so that a 0xFF byte in the file is not mistaken for EOF.
        for (int c; (c = std::fgetc(f)) != EOF;) good.push_back(static_cast<BYTE>(c));
        std::fclose(f);
        for (int round = 0; round < 150; ++round) {
            Bytes bad = good;
            // One to three bytes are overwritten. n is drawn once, before the loop. A byte may be
            // hit twice or get its old value back, so a round can leave the file readable.
            for (unsigned k = 0, n = 1 + next() % 3; k < n; ++k) bad[next() % bad.size()] = static_cast<BYTE>(next());
            // A new project for each round means that tracks or banks found after a failed read
            // can only come from that read.
            CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
            ASSERT_NE(scratch, nullptr);
            LONG status = -1;
            SmfReadInfo scratchInfo;
            ReadStandardMidiFile(bad.data(), bad.size(), scratch, &status, &scratchInfo);
            // The starting -1 is not in this list, so the reader has to set a status even for
            // badly broken input.
            EXPECT_TRUE(status == 22 || status == 2 || status == 4 || status == 0) << status;
            if (status != 22) {
                EXPECT_EQ(scratch->GetTrackCount(FALSE), 0) << name << " " << round;
                EXPECT_EQ(scratch->GetSysxBankCount(), 0);
            }
            // The checks since the project was made are EXPECT and not ASSERT, because an ASSERT
            // would return early and skip this close.
            CSeq::Close(scratch);
        }
    }
}

}  // namespace
