// Song Position Pointer out, read back by mido from the capture of the clock outputs.
#include "seqengine/SongPosition.h"

#include <sstream>

#include "seqengine/OpenMidiOutputs.h"
#include "tests/seqengine/Mido.h"
#include "tests/seqengine/SeqFixture.h"
#include "tests/support/RequireTool.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

TEST_F(SeqDeviceTest, SongPositionToTheClockPortsReadByMido) {
    TALVO_REQUIRE_TOOL(HaveMido(), "python3-mido is not installed");
    OpenBothOutputs();
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    struct Case {
        LONG tick;
        BOOL round;
        LONG position, tickAfter;
    };
    const Case cases[] = {
        {1000, FALSE, 4, 1000},
        {1000, TRUE, 4, 960},
        {240 * 300 + 239, TRUE, 300, 72000},
        {-5, TRUE, 0, 0},
        {240 * 16384 + 100, TRUE, 16383, 240 * 16383},  // past the last position: the last
    };
    const int ports[] = {1, 0};
    COpenMidiOutputs* opened = CSeqPortList(nullptr).GetOpenOutputs();
    for (const Case& c : cases) {
        LONG tick = c.tick;
        EXPECT_EQ(SendSongPositionToPorts(opened, &tick, c.round, ports, 2), c.position) << c.tick;
        EXPECT_EQ(tick, c.tickAfter) << c.tick;
    }
    // The ports number the outputs handed in: a list of the second output alone has it at both.
    COpenMidiOutputs second;
    second.Append(GetMidiOutDev(1));
    LONG tick = 240 * 7;
    SendSongPositionToPorts(&second, &tick, FALSE, ports, 2);
    ASSERT_TRUE(TalvoMmWaitIdle());
    for (UINT id : {0u, 1u}) {
        const std::string path = dir.file("spp" + std::to_string(id) + ".mid");
        ASSERT_EQ(TalvoMidiOutWriteSmf(id, path, 960, 500000, true), MMSYSERR_NOERROR);
        std::istringstream lines(Mido(path, "  if m.type=='songpos': print(m.pos)\n"));
        std::vector<LONG> positions;
        for (LONG p; lines >> p;) positions.push_back(p);
        const std::vector<LONG> expected =
            id == 0 ? std::vector<LONG>{4, 4, 300, 0, 16383} : std::vector<LONG>{4, 4, 300, 0, 16383, 7, 7};
        EXPECT_EQ(positions, expected) << id;
    }
}

}  // namespace
