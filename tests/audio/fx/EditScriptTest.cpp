// An edit script while the engine streams a project: solo, bypass, a bus made with a plug-in and
// a track routed into it, the bus removed again, each at a given buffer inside the graph's edit guard. The
// stream null-tests, segment by segment, against renders of the same project set up from the
// start with the routing each segment plays (sox reads a maximum of 0 in the difference).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "tests/audio/fx/PlayingBins.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

constexpr DWORD kBlock = 500;

struct Project {
    std::vector<LONG> tracks;
    LONG bus = -1;  // the bus the script makes
};

struct Edit {
    size_t at;  // a buffer's first frame
    const char* what;
    std::function<void(playingbins::Session&, Project&)> apply;
};

TEST(EditScript, AStreamEditedAtGivenBuffersNullTestsAgainstRendersSetUpWithEachSegmentsRouting) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::vector<std::string> sources = {dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav")};
    const char* synth[] = {"sine 440 vol 0.3", "sine 660 vol 0.2", "whitenoise vol 0.1"};
    for (size_t i = 0; i < sources.size(); ++i)
        ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + sources[i] + " synth 1.2 " +
                                       synth[i] + " 2>&1")
                        .Ok());
    constexpr LONG kClip = 48000;
    const std::vector<Edit> script = {
        {8000, "solo the second track",
         [](playingbins::Session& s, Project& p) { ASSERT_EQ(s.Manager().SetSolo(p.tracks[1], TRUE), S_OK); }},
        {16000, "solo off",
         [](playingbins::Session& s, Project& p) { ASSERT_EQ(s.Manager().SetSolo(p.tracks[1], FALSE), S_OK); }},
        {24000, "bypass the first track's plug-in",
         [](playingbins::Session& s, Project&) { ASSERT_EQ(s.Bin(0)->SetPlugInBypass(0, TRUE), S_OK); }},
        {32000, "a new bus with a gain of one half, the third track routed into it",
         [](playingbins::Session& s, Project& p) {
             CTopologyManager& m = s.Manager();
             ASSERT_EQ(CreateAndRouteBus(&m, 0, 0, FALSE, &p.bus, nullptr), S_OK);
             auto* bin = dynamic_cast<CEffectsBin*>(m.BusObject(p.bus)->GetBusEffectsBin());
             ASSERT_NE(bin, nullptr);
             ASSERT_EQ(bin->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
             ASSERT_EQ(RouteStripOutput(&m, p.tracks[2], topotest::MainOutputId(m, p.tracks[2]), p.bus, nullptr), S_OK);
         }},
        {40000, "the bus removed, its source back on the main output",
         [](playingbins::Session& s, Project& p) { ASSERT_EQ(RemoveBus(&s.Manager(), p.bus), S_OK); }},
    };
    // A project of three tracks, a gain of one half on the first.
    auto make = [&](playingbins::Session& s, Project& p) {
        for (const std::string& f : sources) p.tracks.push_back(s.AddTrack(f, kClip));
        for (LONG id : p.tracks) ASSERT_NE(id, -1);
        ASSERT_EQ(s.Bin(0)->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
    };
    auto guarded = [](playingbins::Session& s, Project& p, const Edit& e) {
        TopologyEditGuard guard(&s.Manager(), kEditRebuild);
        e.apply(s, p);
    };

    std::vector<float> streamed;
    {
        playingbins::Session s(dir.file("cache"), kBlock);
        Project p;
        make(s, p);
        s.Start();
        size_t next = 0;
        s.Render(size_t(kClip), [&](size_t at) {
            while (next < script.size() && script[next].at == at) guarded(s, p, script[next++]);
        });
        EXPECT_EQ(next, script.size());
        streamed = s.Output(size_t(kClip));
    }
    // Segment k plays the routing of the first k edits, set up before the render starts.
    std::vector<float> reference(streamed.size(), 0.0f), before;
    for (size_t k = 0; k <= script.size(); ++k) {
        SCOPED_TRACE(k ? script[k - 1].what : "as made");
        playingbins::Session s(dir.file("cache" + std::to_string(k)), kBlock);
        Project p;
        make(s, p);
        for (size_t i = 0; i < k; ++i) guarded(s, p, script[i]);
        s.Start();
        s.Render(size_t(kClip));
        const std::vector<float> out = s.Output(size_t(kClip));
        const size_t from = k ? script[k - 1].at : 0, to = k < script.size() ? script[k].at : size_t(kClip);
        size_t wrong = 0, first = to;
        for (size_t i = from * 2; i < to * 2; ++i) {
            reference[i] = out[i];
            if (out[i] != streamed[i]) {
                ++wrong;
                first = std::min(first, i / 2);
            }
        }
        EXPECT_EQ(wrong, 0u) << "from frame " << first;
        // Each edit changes what its segment plays (else the null test would show nothing).
        if (k > 0) {
            size_t changed = 0;
            for (size_t i = from * 2; i < to * 2; ++i) changed += out[i] != before[i];
            EXPECT_GT(changed, (to - from) / 2);
        }
        before = out;
    }
    const std::string a = dir.file("streamed.wav"), b = dir.file("reference.wav"), d = dir.file("difference.wav");
    for (auto [path, data] : {std::pair{a, &streamed}, std::pair{b, &reference}}) {
        probewav::Wav w = probewav::FloatWav(*data, 2);
        w.rate = 44100;
        ASSERT_TRUE(probewav::Write(path, w));
    }
    ASSERT_TRUE(talvotest::RunTool("sox -m -v 1 " + a + " -v -1 " + b + " " + d + " 2>&1").Ok());
    EXPECT_EQ(playingbins::SoxMaximum(d), 0.0);
    EXPECT_GT(playingbins::SoxMaximum(a), 0.1);  // something played
}

}  // namespace
