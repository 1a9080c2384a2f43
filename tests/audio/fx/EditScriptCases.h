// The edit script the live-editing tests play while the engine streams a project of three tracks
// (a gain of one half on the first): solo, bypass, a bus made with a plug-in and a track routed
// into it, the bus removed again, each inside the graph's edit guard. The references are renders
// of the same project set up from the start with the routing of the first k edits; the stream
// null-tests against reference k from the frame where edit k landed to the next landing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "tests/audio/fx/PlayingBins.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace editscript {

constexpr DWORD kBlock = 500;
constexpr LONG kClip = 48000;

struct Project {
    std::vector<LONG> tracks;
    LONG bus = -1;  // the bus the script makes
};

struct Edit {
    size_t at;  // a buffer's first frame
    const char* what;
    std::function<void(playingbins::Session&, Project&)> apply;
    // The edit reaches the render thread as soon as it is made (a plug-in's bypass), not only
    // with the plan the guard's last leave publishes.
    bool direct = false;
};

// Three stereo float sources made by sox; empty when sox fails.
inline std::vector<std::string> MakeSources(talvotest::TempDir& dir) {
    std::vector<std::string> sources = {dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav")};
    const char* synth[] = {"sine 440 vol 0.3", "sine 660 vol 0.2", "whitenoise vol 0.1"};
    for (size_t i = 0; i < sources.size(); ++i)
        if (!talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + sources[i] + " synth 1.2 " +
                                synth[i] + " 2>&1")
                 .Ok())
            return {};
    return sources;
}

inline std::vector<Edit> Script() {
    return {
        {8000, "solo the second track",
         [](playingbins::Session& s, Project& p) { ASSERT_EQ(s.Manager().SetSolo(p.tracks[1], TRUE), S_OK); }},
        {16000, "solo off",
         [](playingbins::Session& s, Project& p) { ASSERT_EQ(s.Manager().SetSolo(p.tracks[1], FALSE), S_OK); }},
        {24000, "bypass the first track's plug-in",
         [](playingbins::Session& s, Project&) { ASSERT_EQ(s.Bin(0)->SetPlugInBypass(0, TRUE), S_OK); }, true},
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
}

// The project as made, before any edit.
inline void Make(playingbins::Session& s, Project& p, const std::vector<std::string>& sources) {
    for (const std::string& f : sources) p.tracks.push_back(s.AddTrack(f, kClip));
    for (LONG id : p.tracks) ASSERT_NE(id, -1);
    ASSERT_EQ(s.Bin(0)->InsertPlugIn(-1, kGainFilterClass, 0), S_OK);
}

inline void Guarded(playingbins::Session& s, Project& p, const Edit& e) {
    TopologyEditGuard guard(&s.Manager(), kEditRebuild);
    e.apply(s, p);
}

// Reference k (0 .. script size): the project with the first k edits made before it starts,
// rendered whole on the calling thread.
inline std::vector<std::vector<float>> References(talvotest::TempDir& dir, const std::vector<std::string>& sources,
                                                  const std::vector<Edit>& script) {
    std::vector<std::vector<float>> out;
    for (size_t k = 0; k <= script.size(); ++k) {
        playingbins::Session s(dir.file("cache" + std::to_string(k)), kBlock);
        Project p;
        Make(s, p, sources);
        for (size_t i = 0; i < k; ++i) Guarded(s, p, script[i]);
        s.Start();
        s.Render(size_t(kClip));
        out.push_back(s.Output(size_t(kClip)));
    }
    return out;
}

// Frames [from, to) of the stream equal reference k's, sample by sample.
inline bool SameFrames(const std::vector<float>& streamed, const std::vector<float>& reference, size_t from, size_t to,
                       size_t* wrong = nullptr, size_t* first = nullptr) {
    size_t n = 0, f = to;
    for (size_t i = from * 2; i < to * 2 && i < streamed.size(); ++i)
        if (reference[i] != streamed[i]) {
            ++n;
            f = std::min(f, i / 2);
        }
    if (wrong) *wrong = n;
    if (first) *first = f;
    return n == 0;
}

// The null test: landings[k] is the first frame edit k plays in. Each segment equals its
// reference, each edit changes what its segment plays (else the test would show nothing), and
// sox reads a maximum of 0 in the difference between the stream and the references joined.
inline void NullTest(talvotest::TempDir& dir, const std::vector<float>& streamed,
                     const std::vector<std::vector<float>>& references, const std::vector<Edit>& script,
                     const std::vector<size_t>& landings) {
    ASSERT_EQ(landings.size(), script.size());
    ASSERT_EQ(references.size(), script.size() + 1);
    std::vector<float> joined(streamed.size(), 0.0f);
    for (size_t k = 0; k <= script.size(); ++k) {
        SCOPED_TRACE(k ? script[k - 1].what : "as made");
        const std::vector<float>& out = references[k];
        const size_t from = k ? landings[k - 1] : 0, to = k < script.size() ? landings[k] : size_t(kClip);
        ASSERT_LE(from, to);
        std::copy(out.begin() + long(from * 2), out.begin() + long(to * 2), joined.begin() + long(from * 2));
        size_t wrong = 0, first = 0;
        SameFrames(streamed, out, from, to, &wrong, &first);
        EXPECT_EQ(wrong, 0u) << "from frame " << first << " (" << streamed[std::min(first, to - 1) * 2] << " where "
                             << out[std::min(first, to - 1) * 2] << " belongs)";
        if (k > 0) {
            size_t changed = 0;
            for (size_t i = from * 2; i < to * 2; ++i) changed += out[i] != references[k - 1][i];
            EXPECT_GT(changed, (to - from) / 2);
        }
    }
    const std::string a = dir.file("streamed.wav"), b = dir.file("reference.wav"), d = dir.file("difference.wav");
    const std::vector<float>* joinedData = &joined;
    for (auto [path, data] : {std::pair{a, &streamed}, std::pair{b, joinedData}}) {
        probewav::Wav w = probewav::FloatWav(*data, 2);
        w.rate = 44100;
        ASSERT_TRUE(probewav::Write(path, w));
    }
    ASSERT_TRUE(talvotest::RunTool("sox -m -v 1 " + a + " -v -1 " + b + " " + d + " 2>&1").Ok());
    EXPECT_EQ(playingbins::SoxMaximum(d), 0.0);
    EXPECT_GT(playingbins::SoxMaximum(a), 0.1);  // something played
}

}  // namespace editscript
