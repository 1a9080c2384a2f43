// The tracks of a Standard MIDI File run through a chain holding the transpose effect, as the
// playback pump will run them: every note comes out 12 keys up at its own time and length, against
// the Note_on/Note_off rows midicsv reads from the same file, and every other record passes as it
// came; written out again, midicsv finds only the note keys changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/events/MidiFxChain.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "tests/midiplugins/TestFxStore.h"
#include "tests/midiplugins_smf/SmfProject.h"
#include "projectfiles/SmfWriter.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

const char* const kProbeFile = "/usr/share/games/openttd/baseset/openmsx/midnight_snow_run.mid";

// (tick, key, on) of every note edge; a Note_on with velocity 0 is an off.
using Edge = std::tuple<long, int, bool>;

std::vector<Edge> CsvEdges(long* division) {
    std::vector<Edge> edges;
    for (const std::vector<std::string>& f : MidicsvRows(std::string(kProbeFile))) {
        if (f.size() > 5 && f[2] == "Header") *division = std::stol(f[5]);
        if (f.size() < 3) continue;
        if (f[2] == "Note_on_c" || f[2] == "Note_off_c") {
            const bool on = f[2] == "Note_on_c" && std::stol(f[5]) > 0;
            edges.emplace_back(std::stol(f[1]), std::stoi(f[4]), on);
        }
    }
    return edges;
}

struct Pump : IMfxEventReceiver {
    STDMETHOD(ProcessEvents)(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }
};

// One block of a track through the chain's effects, the output of one the input of the next.
CMidiEventQueue* RunChain(CMidiFxChain& chain, CMidiEventQueue* in, LONG first, LONG last) {
    for (int i = 0; i < chain.GetCount(); ++i) {
        if (chain.GetPlugInBypass(i)) continue;
        IMfxEventFilter* filter = nullptr;
        EXPECT_EQ(chain.GetAt(i)->GetPlugIn()->QueryInterface(IID_IMfxEventFilter, reinterpret_cast<void**>(&filter)),
                  S_OK);
        CMidiEventQueue* out = new CMidiEventQueue(nullptr, 128);
        EXPECT_EQ(filter->ProcessEvents(first, last, in, out), S_OK);
        filter->Release();
        in->Release();
        in = out;
    }
    return in;
}

}  // namespace

TEST(ChainProbeSmf, TransposeMovesEveryNoteAndNothingElse) {
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::vector<BYTE> bytes = ReadSmfBytes(kProbeFile);
    TALVO_REQUIRE_TOOL(!bytes.empty(), "openttd-openmsx is not installed");
    ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, u"" TALVO_TRANSPOSE_FX, u"Transpose"));
    SmfProjectEngine engine;
    LONG status = -1;
    CSeq* project = ReadSmfProject(bytes, &engine, &status);
    ASSERT_TRUE(status == 0 || status == 22) << status;

    long division = 0;
    std::vector<Edge> want = CsvEdges(&division);
    ASSERT_GT(division, 0);
    ASSERT_GT(want.size(), 100u);
    for (Edge& e : want) {
        std::get<0>(e) = std::get<0>(e) * 960 / division;
        std::get<1>(e) += 12;
    }

    CMidiFxChain chain(project, {});
    FxPlugInInfo fx;
    fx.classId = kTransposeFxClass;
    ASSERT_EQ(chain.InsertPlugIn(0, &fx, 0), S_OK);
    ASSERT_EQ(chain.GetCount(), 1);

    std::vector<Edge> got;
    // Every record that is not a note, before and after the chain: they pass unchanged.
    std::vector<std::string> othersIn, othersOut;
    auto other = [](const MfxEvent& e) { return std::string(reinterpret_cast<const char*>(&e), sizeof e); };
    // One queue per track, as the pump fills it.
    std::vector<std::pair<CTrack*, CMidiEventQueue*>> queues;
    ForEachTrackEvent(project, [&queues](CTrack* track, const CEvent& e) {
        if (queues.empty() || queues.back().first != track) queues.emplace_back(track, new CMidiEventQueue(nullptr, 128));
        queues.back().second->AddEvent(&e, 0);
    });
    for (const auto& entry : queues) {
        CMidiEventQueue* queue = entry.second;
        for (int i = 0; i < queue->GetCount(); ++i)
            if (queue->GetSlot(i)->event.kind != kMfxNote) othersIn.push_back(other(queue->GetSlot(i)->event));
        queue = RunChain(chain, queue, 0, 0x7FFFFFFF);
        for (int i = 0; i < queue->GetCount(); ++i) {
            const MfxEvent& e = queue->GetSlot(i)->event;
            if (e.kind == kMfxNote) {
                got.emplace_back(e.time, e.data[0], true);
                got.emplace_back(e.time + static_cast<LONG>(e.Dword(3)), e.data[0], false);
            } else {
                othersOut.push_back(other(e));
            }
        }
        queue->Release();
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the transposed notes differ from the file's, moved 12 up";
    EXPECT_GT(othersIn.size(), 100u);
    EXPECT_TRUE(othersIn == othersOut) << othersIn.size() << " records in, " << othersOut.size() << " out";
    chain.RemoveAll();
    EXPECT_EQ(CSeq::Close(project), S_OK);
}

namespace {

// The file read into a project whose every clip went through the chain (as the pump runs a
// track's events) and was filled again from the chain's output, written as a format 1 file.
std::vector<BYTE> ThroughChain(const std::vector<BYTE>& bytes, SmfProjectEngine* engine, BOOL bypassed) {
    LONG status = -1;
    CSeq* project = ReadSmfProject(bytes, engine, &status);
    EXPECT_TRUE(status == 0 || status == 22) << status;
    CMidiFxChain chain(project, {});
    FxPlugInInfo fx;
    fx.classId = kTransposeFxClass;
    fx.bypass = bypassed;
    EXPECT_EQ(chain.InsertPlugIn(0, &fx, 0), S_OK);
    std::vector<CStream*> clips;
    ForEachTrackEvent(project, [&clips](CTrack* track, const CEvent&) {
        for (LONG c = 0; c < track->GetClipCount(); ++c)
            if (std::find(clips.begin(), clips.end(), track->GetClipAt(c)) == clips.end()) clips.push_back(track->GetClipAt(c));
    });
    for (CStream* clip : clips) {
        CMidiEventQueue* queue = new CMidiEventQueue(nullptr, 128);
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CEvent e;
            clip->GetAbsoluteEvent(&e, i);
            queue->AddEvent(&e, 0);
        }
        queue = RunChain(chain, queue, 0, 0x7FFFFFFF);
        clip->RemoveAllEvents();
        for (int i = 0; i < queue->GetCount(); ++i) {
            CEvent e;
            if (queue->GetCEvent(&e, i)) {
                EXPECT_TRUE(clip->AppendEvent(e));
            }
        }
        queue->Release();
    }
    chain.RemoveAll();
    std::vector<BYTE> out;
    SaveSmfFormat1(project, FALSE, &out, &status);
    EXPECT_EQ(status, 22);
    EXPECT_EQ(CSeq::Close(project), S_OK);
    return out;
}

std::vector<std::vector<std::string>> CsvRowsOf(const std::vector<BYTE>& file, const std::string& path) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return MidicsvRows(path);
}

}  // namespace

// Written out and read by midicsv, the file through the chain and the same file through the
// bypassed chain differ only in the keys of Note_on and Note_off rows, each 12 higher.
TEST(ChainProbeSmf, MidicsvOfInputAndOutputDifferOnlyInNoteKeys) {
    TALVO_REQUIRE_COMMAND("midicsv");
    const std::vector<BYTE> bytes = ReadSmfBytes(kProbeFile);
    TALVO_REQUIRE_TOOL(!bytes.empty(), "openttd-openmsx is not installed");
    ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, u"" TALVO_TRANSPOSE_FX, u"Transpose"));
    SmfProjectEngine engine;
    talvotest::TempDir dir;
    const auto in = CsvRowsOf(ThroughChain(bytes, &engine, TRUE), dir.file("in.mid"));
    const auto out = CsvRowsOf(ThroughChain(bytes, &engine, FALSE), dir.file("out.mid"));
    ASSERT_GT(in.size(), 2000u);
    ASSERT_EQ(in.size(), out.size());
    size_t notes = 0, others = 0;
    for (size_t r = 0; r < in.size(); ++r) {
        const auto& a = in[r];
        const auto& b = out[r];
        ASSERT_EQ(a.size(), b.size()) << r;
        const bool note = a.size() > 5 && (a[2] == "Note_on_c" || a[2] == "Note_off_c");
        for (size_t k = 0; k < a.size(); ++k) {
            if (note && k == 4) {
                EXPECT_EQ(std::stoi(b[k]), std::stoi(a[k]) + 12) << r;
            } else {
                EXPECT_EQ(b[k], a[k]) << r << " " << k;
            }
        }
        ++(note ? notes : others);
    }
    // Every note of the file made it through: midicsv's own count of the original's rows.
    long original = 0;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + std::string(kProbeFile) + "'"))
        if (line.find("Note_on_c") != std::string::npos || line.find("Note_off_c") != std::string::npos) ++original;
    EXPECT_EQ(long(notes), original);
    EXPECT_GT(others, 10u);
}
