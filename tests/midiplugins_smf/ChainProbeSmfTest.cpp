// The tracks of a Standard MIDI File run through a chain holding the transpose effect, as the
// playback pump will run them: every note comes out 12 keys up at its own time and length, against
// the Note_on/Note_off rows midicsv reads from the same file, and every other record passes as it
// came.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "tests/support/RunTool.h"

namespace {

const char* const kProbeFile = "/usr/share/games/openttd/baseset/openmsx/midnight_snow_run.mid";

// (tick, key, on) of every note edge; a Note_on with velocity 0 is an off.
using Edge = std::tuple<long, int, bool>;

std::vector<Edge> CsvEdges(long* division) {
    std::vector<Edge> edges;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + std::string(kProbeFile) + "'")) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, ',');) f.push_back(cell.substr(cell.find_first_not_of(' ')));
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
