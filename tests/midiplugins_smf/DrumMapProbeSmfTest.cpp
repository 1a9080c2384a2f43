// A drum map on a Standard MIDI File that csvmidi made: row 36 goes to note 35 on channel 9 with
// scale 1.5 and offset 10, row 38 is muted, row 42 plays as it is. What the map plays is written
// out as a MIDI file again and read back by midicsv: velocities min(127, trunc(v x 1.5) + 10) on
// channel 9, no note 38, the controllers as they came.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "midiplugins/events/MidiEventQueue.h"
#include "model/Event.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/midiplugins/DrumMapHost.h"
#include "tests/midiplugins_smf/SmfProject.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace drum_probe {

// Each pair tries one rule: 100 runs into the velocity ceiling, 50 stays under it, 7 gives a
// fraction to cut off, and 38 and 42 are the muted and the plain row. Releases come both as
// Note_off and as Note_on with velocity 0. The division is 480, so these ticks double in the
// 960-tick project.
const char* const kInputCsv =
    "0, 0, Header, 0, 1, 480\n"
    "1, 0, Start_track\n"
    "1, 0, Note_on_c, 0, 36, 100\n"
    "1, 10, Control_c, 0, 1, 100\n"
    "1, 120, Note_off_c, 0, 36, 64\n"
    "1, 240, Note_on_c, 0, 38, 90\n"
    "1, 360, Note_on_c, 0, 38, 0\n"
    "1, 480, Note_on_c, 0, 36, 50\n"
    "1, 480, Control_c, 0, 10, 64\n"
    "1, 600, Note_on_c, 0, 36, 0\n"
    "1, 720, Note_on_c, 0, 42, 80\n"
    "1, 840, Note_off_c, 0, 42, 0\n"
    "1, 960, Note_on_c, 0, 36, 7\n"
    "1, 1080, Note_off_c, 0, 36, 0\n"
    "1, 1200, Control_c, 0, 64, 127\n"
    "1, 1200, End_track\n"
    "0, 0, End_of_file\n";

// (tick, channel, note or controller, value) of the rows of one kind, with the file's division.
using CsvRow = std::tuple<long, int, int, int>;
// Rescales ticks so that files of different divisions compare: tick 120 at 480 becomes 120 * 960 /
// 480 = 240. The Header row has to come before the rows of the wanted kind, because the division
// is 0 until it is read.
std::vector<CsvRow> Rows(const std::vector<std::vector<std::string>>& csv, const std::string& kind, long toDivision) {
    long division = 0;
    std::vector<CsvRow> out;
    for (const auto& f : csv) {
        if (f.size() > 5 && f[2] == "Header") division = std::stol(f[5]);
        if (f.size() > 5 && f[2] == kind)
            out.emplace_back(std::stol(f[1]) * toDivision / division, std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]));
    }
    // Sorting by the whole tuple makes the comparison independent of the order in which rows of
    // one tick were written.
    std::sort(out.begin(), out.end());
    return out;
}

// MIDI files store chunk lengths with the high byte first.
void Put32(std::vector<BYTE>& b, DWORD v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Variable-length number: seven bits a byte, high group first, the top bit set on all but the
// last. 240 is taken apart as 0x70, 0x01 and written as 0x81 0x70. Five bytes hold any 32-bit
// value, and the do loop gives 0 its one byte.
void PutVar(std::vector<BYTE>& b, DWORD v) {
    BYTE stack[5];
    int n = 0;
    do {
        stack[n++] = static_cast<BYTE>(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--) b.push_back(static_cast<BYTE>(stack[n] | (n ? 0x80 : 0)));
}

// The played records as a format-0 file at 960 ticks per quarter: notes as on/off pairs.
void WriteSmf(const std::vector<MfxEvent>& events, const std::string& path) {
    // Note ends are added out of time order. The multimap sorts them by tick and keeps entries of
    // one tick in the order they were added.
    std::multimap<LONG, std::vector<BYTE>> timed;
    for (const MfxEvent& e : events) {
        if (e.kind == kMfxNote) {
            timed.emplace(e.time, std::vector<BYTE>{static_cast<BYTE>(0x90 | e.channel), e.Byte(0), e.Byte(1)});
            // The record holds a duration, so the release is computed: start plus duration, with
            // byte 2 as its velocity.
            timed.emplace(e.time + static_cast<LONG>(e.Dword(3)),
                          std::vector<BYTE>{static_cast<BYTE>(0x80 | e.channel), e.Byte(0), e.Byte(2)});
        } else if (e.kind == kMfxController) {
            timed.emplace(e.time, std::vector<BYTE>{static_cast<BYTE>(0xB0 | e.channel), e.Byte(0), e.Byte(1)});
        }
    }
    std::vector<BYTE> track;
    LONG now = 0;
    for (const auto& [t, bytes] : timed) {
        // The file stores distances between events; the sorted map keeps them from going negative.
        PutVar(track, static_cast<DWORD>(t - now));
        now = t;
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    // Format 0, one track, and 0x03C0 = 960 ticks per quarter, the unit of the records' times.
    std::vector<BYTE> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k'};
    // The length covers the end-of-track event too, so it can be written only once the track is
    // complete.
    Put32(file, static_cast<DWORD>(track.size()));
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace drum_probe

using namespace drum_probe;

TEST(DrumMapProbeSmf, NotesAreRemappedMutedAndControllersPass) {
    TALVO_REQUIRE_COMMAND("midicsv");
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir dir;
    // The temporary stream closes at the end of this statement, so csvmidi finds the whole file on
    // disk.
    std::ofstream(dir.file("in.csv")) << kInputCsv;
    ASSERT_TRUE(talvotest::CheckPasses("csvmidi '" + dir.file("in.csv") + "' '" + dir.file("in.mid") + "'"));
    const std::vector<BYTE> bytes = ReadSmfBytes(dir.file("in.mid").c_str());
    ASSERT_FALSE(bytes.empty());
    SmfProjectEngine engine;
    LONG status = -1;
    CSeq* project = ReadSmfProject(bytes, &engine, &status);
    ASSERT_TRUE(status == 0 || status == 22) << status;

    FakeDrumMapHost host;
    host.SetHardwarePorts(2);
    DrumMapFaces map;
    ASSERT_EQ(map.router->AttachContext(host.Context()), S_OK);
    // Row 36 plays on port 1, channel 9, as note 35.
    ASSERT_EQ(map.Add(36, 1, 9, 35, 1.5f, 10), S_OK);
    ASSERT_EQ(map.Add(38, 1, 9, 38), S_OK);
    ASSERT_EQ(map.Add(42, 1, 9, 42), S_OK);
    ASSERT_EQ(map.map->SetMute(DrumMapKey{38}, TRUE), S_OK);

    CMidiEventQueue* in = new CMidiEventQueue(nullptr, 128);
    ForEachTrackEvent(project, [in](CTrack*, const CEvent& e) { in->AddEvent(&e, 0); });
    CMidiEventQueue* out = new CMidiEventQueue(nullptr, 128);
    // The range takes in the whole song as one block.
    ASSERT_EQ(map.router->ProcessEvents(0, 0x7FFFFFFF, in, out), S_OK);
    std::vector<MfxEvent> played;
    for (int i = 0; i < out->GetCount(); ++i) {
        played.push_back(out->GetSlot(i)->event);
        if (played.back().kind == kMfxNote) {
            EXPECT_EQ(played.back().port, 1);
        }
    }
    WriteSmf(played, dir.file("out.mid"));

    const auto inCsv = MidicsvRows(dir.file("in.mid"));
    const auto outCsv = MidicsvRows(dir.file("out.mid"));
    std::vector<CsvRow> want;
    // The expected rows are worked out from midicsv's reading of the input, not from the queue, so
    // an import error would show as well.
    for (const CsvRow& r : Rows(inCsv, "Note_on_c", 960)) {
        const auto [t, channel, note, v] = r;
        if (v == 0 || note == 38) continue;
        // The cast cuts the fraction before the offset is added. The remaining ticks 0, 960, 1440
        // and 1920 all differ, so the list stays sorted after the notes change.
        want.emplace_back(t, 9, note == 36 ? 35 : note, note == 36 ? std::min(127, static_cast<int>(v * 1.5) + 10) : v);
    }
    std::vector<CsvRow> got;
    for (const CsvRow& r : Rows(outCsv, "Note_on_c", 960))
        if (std::get<3>(r) > 0) got.push_back(r);
    EXPECT_EQ(got, want);
    // Guards the indexing below and rules out a match of two empty lists.
    ASSERT_EQ(want.size(), 4u);
    EXPECT_EQ(std::get<3>(want[0]), 127);  // 100 -> 160
    EXPECT_EQ(std::get<3>(want[1]), 85);   // 50 -> 85
    EXPECT_EQ(std::get<3>(want[3]), 20);   // 7 -> trunc(10.5) + 10
    for (const CsvRow& r : Rows(outCsv, "Note_off_c", 960)) EXPECT_NE(std::get<2>(r), 38);
    // The channel is part of the row, so this also shows that controllers keep channel 0 while the
    // notes move to 9.
    EXPECT_EQ(Rows(outCsv, "Control_c", 960), Rows(inCsv, "Control_c", 960));
    EXPECT_EQ(Rows(inCsv, "Control_c", 960).size(), 3u);

    in->Release();
    out->Release();
    map.router->DetachContext();
    EXPECT_EQ(CSeq::Close(project), S_OK);
}
