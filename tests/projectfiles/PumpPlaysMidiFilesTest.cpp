// MIDI files that a Debian package ships (openttd-openmsx) opened as projects and pumped window
// by window: the notes, program changes and wheel moves that reach the play blocks are the ones
// python3-mido reads from the files.
#include <dirent.h>

#include <algorithm>
#include <map>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "platform/win/Text.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/PumpQueues.h"
#include "tests/projectfiles/SmfFixture.h"
#include "tests/seqengine/PumpFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using PumpItem = std::tuple<std::string, int, long, int, int, long>;  // kind, channel, tick, a, b, duration

// Turns the dump's text lines into sorted items. sscanf stops at the first word that differs, so a
// program line read as a note yields 2 fields, not 6, and falls through to the next form. "1 960
// note 0 60 40 100" becomes note, channel 0, tick 960, 60, 40, 100; the track number is dropped,
// as the collected items have none.
std::vector<PumpItem> MidoPumpItems(const std::vector<std::string>& dump) {
    std::vector<PumpItem> out;
    for (const std::string& l : dump) {
        int track = 0, channel = 0, a = 0, b = 0;
        long tick = 0, duration = 0;
        if (std::sscanf(l.c_str(), "%d %ld note %d %d %d %ld", &track, &tick, &channel, &a, &b, &duration) == 6)
            out.emplace_back("note", channel, tick, a, std::max(b, 1), duration);  // velocity 0 plays as 1
        else if (std::sscanf(l.c_str(), "%d %ld program %d %d", &track, &tick, &channel, &a) == 4 && tick > 0)
            out.emplace_back("program", channel, tick, a, 0, 0);  // at 0 it is the track's patch, sent before
        else if (std::sscanf(l.c_str(), "%d %ld wheel %d %d", &track, &tick, &channel, &a) == 4)
            out.emplace_back("wheel", channel, tick, a, 0, 0);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Appends one block's items to the list, leaving earlier windows' items in place. The top four
// bits of kindMsg select the kind, and the low three bytes hold the status and two data bytes.
// Only entries below writeIndex count, since the block is reused. Programs at tick 0 are left out
// here as in MidoPumpItems, or they would show up as extra.
void CollectPumpBlock(const SeqPlayBuffer& block, std::vector<PumpItem>* out) {
    for (int i = 0; i < block.writeIndex.load(); ++i) {
        const SeqPlayEntry& e = block.entries[i];
        if ((e.kindMsg >> 28) != kPlayShortMsg) continue;
        const int status = e.kindMsg & 0xFF, d1 = e.kindMsg >> 8 & 0x7F, d2 = e.kindMsg >> 16 & 0x7F;
        const int channel = status & 0x0F;
        switch (status & 0xF0) {
        case 0x90: out->emplace_back("note", channel, e.tick, d1, d2, e.duration); break;
        case 0xC0:
            if (e.tick > 0) out->emplace_back("program", channel, e.tick, d1, 0, 0);
            break;
        // The two 7-bit halves join low part first, and the centre is moved to 0 to match mido: 0
        // and 0x40 give 8192 - 8192 = 0, and 0x7F twice gives 8191.
        case 0xE0: out->emplace_back("wheel", channel, e.tick, (d1 | d2 << 7) - 8192, 0, 0); break;
        default: break;
        }
    }
}

class PumpMidiFileTest : public SmfTest {};

TEST_F(PumpMidiFileTest, PackagedFilesPlayTheirNotesProgramsAndWheels) {
    TALVO_REQUIRE_TOOL(std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0, "python3-mido is not installed");
    std::vector<std::string> files;
    // A missing directory just leaves the list empty, which the check after the loop reports.
    if (DIR* d = opendir("/usr/share/games/openttd/baseset/openmsx")) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mid") == 0)
                files.push_back("/usr/share/games/openttd/baseset/openmsx/" + n);
        }
        closedir(d);
    }
    TALVO_REQUIRE_TOOL(!files.empty(), "openttd-openmsx is not installed");
    // readdir promises no order; sorting makes each run take the files in the same sequence.
    std::sort(files.begin(), files.end());
    pumptest::ScriptedPorts ports;
    pumptest::RecordingCore core;
    CAbsentPumpPlugIns plugIns;
    pumptest::RecordingSysx sysx;
    // The services hold only pointers to the objects above, so those are declared outside the loop
    // and outlive each pump made in it.
    PumpServices services;
    services.core = &core;
    services.ports = &ports;
    services.plugIns = &plugIns;
    services.pendingSysx = &sysx;
    auto block = std::make_unique<SeqPlayBuffer>();
    for (const std::string& path : files) {
        CSeq* project = nullptr;
        LONG type = -1;
        const CString wide(AnsiToUtf16(path, CP_UTF8).c_str());
        ASSERT_EQ(OpenProjectAt(projectServices, wide, &project, &type), 22) << path;
        const std::vector<PumpItem> expected = MidoPumpItems(MidoDump(path));
        ASSERT_FALSE(expected.empty()) << path;
        // The stand-in graph keeps the display order: the tracks in the order the reader made them.
        eng.topology.order.clear();
        for (LONG id = 0; id < 4096; ++id)
            if (id != CSeq::kSystemTrackId && project->HasTrackId(id)) eng.topology.order.push_back(id);
        long lastTick = 0;
        // The items are sorted by kind first, so the last one need not be the latest and all ticks
        // have to be looked at.
        for (const PumpItem& i : expected) lastTick = std::max(lastTick, std::get<2>(i));
        CPlaybackPump pump(services);
        pump.SetProject(project);
        // What the transport's start does: the clips as the pump plays them.
        ASSERT_TRUE(pump.GetQueues().RefreshPlayedClips(project, TRUE)) << path;
        std::vector<PumpItem> played;
        LONG start = 0;
        bool first = true;
        // Each window starts where the one before ended. The test is <= because an event can fall
        // on a border: with a last tick of 960 the windows start at 0, 480 and 960, and the third
        // is needed to reach it.
        while (start <= lastTick) {
            block->startTick = start;
            block->endTick = start + 480;
            block->word1 = first ? 1 : 0;
            block->wrap = 0;
            block->word2 = 0;
            pump.PumpEvents(block.get(), FALSE);
            CollectPumpBlock(*block, &played);
            start = block->endTick;
            first = false;
        }
        std::sort(played.begin(), played.end());
        EXPECT_EQ(played.size(), expected.size()) << path;
        std::vector<PumpItem> missing, extra;
        // Both lists must be sorted for this. Repeats are counted, so a note expected twice and
        // played once is missing once, and a note with a wrong velocity appears both as missing
        // and as extra.
        std::set_difference(expected.begin(), expected.end(), played.begin(), played.end(), std::back_inserter(missing));
        std::set_difference(played.begin(), played.end(), expected.begin(), expected.end(), std::back_inserter(extra));
        std::map<std::string, int> missingKinds, extraKinds;
        for (const PumpItem& i : missing) ++missingKinds[std::get<0>(i)];
        for (const PumpItem& i : extra) ++extraKinds[std::get<0>(i)];
        for (auto& [k, n] : missingKinds) ADD_FAILURE() << path << " missing " << n << " " << k;
        for (auto& [k, n] : extraKinds) ADD_FAILURE() << path << " extra " << n << " " << k;
        // The counts per kind are given in full above; only the first five items are spelled out,
        // to keep the log readable.
        for (size_t k = 0; k < std::min<size_t>(missing.size(), 5); ++k)
            ADD_FAILURE() << path << " missing " << std::get<0>(missing[k]) << " ch" << std::get<1>(missing[k]) << " @"
                          << std::get<2>(missing[k]) << " " << std::get<3>(missing[k]) << " " << std::get<4>(missing[k])
                          << " +" << std::get<5>(missing[k]);
        for (size_t k = 0; k < std::min<size_t>(extra.size(), 5); ++k)
            ADD_FAILURE() << path << " extra " << std::get<0>(extra[k]) << " ch" << std::get<1>(extra[k]) << " @"
                          << std::get<2>(extra[k]) << " " << std::get<3>(extra[k]) << " " << std::get<4>(extra[k]) << " +"
                          << std::get<5>(extra[k]);
        CSeq::Close(project);
    }
}

}  // namespace
