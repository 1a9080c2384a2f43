// The transport panel's buttons, enabled and checked by the transport's state: one row a state,
// the fifteen buttons in the panel's order (stop and rewind, stop, play, to the end, record,
// automation record, auto punch, audio engine, panic, record mode, punch to selection, loop,
// loop to selection, tempo, metronome), "x" where a button is enabled or checked.
#include "app/TransportBar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* name;
    TransportPanelState state;
    const char* enabled;
    const char* checked;
};

std::string Marks(const TransportButtonState* b, bool checked) {
    std::string out;
    for (int i = 0; i < kTransportPanelButtons; ++i) out += (checked ? b[i].checked : b[i].enabled) ? 'x' : '.';
    return out;
}

TransportPanelState State(BOOL project, BOOL playing, BOOL recording) {
    TransportPanelState s;
    s.project = project;
    s.playing = playing;
    s.recording = recording;
    s.canPlay = project;
    return s;
}

TEST(TransportPanelStates, EachButtonFollowsTheTransport) {
    TransportPanelState playList = State(FALSE, FALSE, FALSE);
    playList.canPlay = TRUE;
    TransportPanelState stoppedWithAll = State(TRUE, FALSE, FALSE);
    stoppedWithAll.engineStreaming = stoppedWithAll.looping = stoppedWithAll.autoPunch = TRUE;
    TransportPanelState playing = State(TRUE, TRUE, FALSE);
    playing.canRecord = playing.looping = playing.engineStreaming = TRUE;
    TransportPanelState recording = State(TRUE, TRUE, TRUE);
    recording.canRecord = recording.looping = recording.autoPunch = TRUE;
    TransportPanelState automation = State(TRUE, TRUE, FALSE);
    automation.canRecordAutomation = automation.automationRecording = TRUE;
    TransportPanelState armedAutomation = State(TRUE, FALSE, FALSE);
    armedAutomation.automationRecording = TRUE;  // while nothing can record it: not shown checked

    const Row rows[] = {
        {"no project", State(FALSE, FALSE, FALSE), "...............", "..............."},
        {"a play list with entries, no project", playList, "..x............", "..............."},
        {"stopped", State(TRUE, FALSE, FALSE), "x.xx..xxxxxxxxx", "..............."},
        {"stopped, engine streaming, looping, auto punch", stoppedWithAll, "x.xx..xxxxxxxxx", "......xx...x..."},
        // The engine cannot be switched while playing, nor shown as running.
        {"playing", playing, "xxxxx.x.xxxxxxx", "..x........x..."},
        // Recording keeps the transport and panic; the loop stays checked though disabled.
        {"recording", recording, "xxxxx...x......", "..x.x.x....x..."},
        // Automation recording holds the loop switch.
        {"recording automation", automation, "xxxx.xx.xxx.xxx", "..x..x........."},
        {"automation recording that cannot be switched", armedAutomation, "x.xx..xxxxx.xxx", "..............."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TransportButtonState b[kTransportPanelButtons];
        TransportPanelButtonStates(r.state, b);
        EXPECT_EQ(r.enabled, Marks(b, false));
        EXPECT_EQ(r.checked, Marks(b, true));
        const UINT order[kTransportPanelButtons] = {32798, 32799, 32797, 32909, 32796, 33549, 34087, 33614,
                                                    32822, 32901, 32976, 32953, 33022, 32893, 33149};
        for (int i = 0; i < kTransportPanelButtons; ++i) EXPECT_EQ(order[i], b[i].command) << i;
    }
}

}  // namespace
