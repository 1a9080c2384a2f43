// An edit script while the engine streams a project: solo, bypass, a bus made with a plug-in and
// a track routed into it, the bus removed again, each at a given buffer inside the graph's edit
// guard, between buffers on the rendering thread. The stream null-tests, segment by segment,
// against renders of the same project set up from the start with the routing each segment plays
// (sox reads a maximum of 0 in the difference).
#include <gtest/gtest.h>

#include "tests/audio/fx/EditScriptCases.h"
#include "tests/support/RequireTool.h"

namespace {

using namespace editscript;

TEST(EditScript, AStreamEditedAtGivenBuffersNullTestsAgainstRendersSetUpWithEachSegmentsRouting) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const std::vector<std::string> sources = MakeSources(dir);
    ASSERT_EQ(sources.size(), 3u);
    const std::vector<Edit> script = Script();
    std::vector<float> streamed;
    {
        playingbins::Session s(dir.file("cache"), kBlock);
        Project p;
        Make(s, p, sources);
        s.Start();
        size_t next = 0;
        s.Render(size_t(kClip), [&](size_t at) {
            while (next < script.size() && script[next].at == at) Guarded(s, p, script[next++]);
        });
        EXPECT_EQ(next, script.size());
        streamed = s.Output(size_t(kClip));
    }
    std::vector<size_t> landings;
    for (const Edit& e : script) landings.push_back(e.at);
    NullTest(dir, streamed, References(dir, sources, script), script, landings);
}

}  // namespace
