// A console MIDI strip's controller sliders on a project opened from a MIDI file, the engine's: a slider whose
// assignment stays keeps its one binding over any number of rebuilds, whether it names a channel
// or none (-1); changing only the channel binds that slider again, and it alone.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/console/MixerControlBinding.h"
#include "app/views/console/MixerMidiTrackStrip.h"
#include "app/views/console/MixerPanes.h"
#include "app/views/console/MixerViewFrame.h"
#include "model/Seq.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWGradient.h"

namespace mixer_midi_strip_bindings_test {

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 2, 60, 100\n"
    "1, 480, Note_off_c, 2, 60, 0\n"
    "1, 1920, End_track\n"
    "0, 0, End_of_file\n";

// A track pane of a console with no window of its own: its strips read the console's settings.
class BindingTestPane : public CMixerTrackView {
public:
    explicit BindingTestPane(CMixerViewFrame* frame) { m_frame = frame; }
    BOOL Open(CWnd* parent) { return Create(nullptr, u"trackpane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 700}, parent, 0); }
};

class MixerMidiStripBindings : public doctest::ProgramWindowsTest {};

TEST_F(MixerMidiStripBindings, ASliderWhoseAssignmentStaysIsBoundOnceAndAChannelChangeRebindsItAlone) {
    std::unique_ptr<CFenwirthMFCDoc> doc = OpenCsvSong(kSongCsv);
    ASSERT_NE(doc, nullptr);
    ASSERT_GE(doc->GetTrackCount(FALSE), 1);
    const int key = int(doc->GetSeq()->TrackIndexToId(0));
    nwtest::Host host;
    ASSERT_TRUE(host.Make(0, 0, 400, 700));
    CMixerViewFrame console(nullptr);
    // A view frees itself when its window goes.
    auto* pane = new BindingTestPane(&console);
    ASSERT_TRUE(pane->Open(&host));

    // Controller 7 on no channel, controller 74 on channel 3, the wheel on no channel.
    std::vector<MixerStripItem> items = {{0xB0, 7, -1}, {0xB0, 74, 3}, {0xE0, 0, -1}};
    MixerMeterRecord meter;
    meter.stripClass = 1;
    ASSERT_EQ(console.GetManager().RegisterStrip(key, MixerStripEntry{1, 1, 1, 0}, meter, nullptr, &items), S_OK);
    auto* strip = new CMixerMidiTrackStrip(pane, doc.get(), key);
    ASSERT_TRUE(strip->Create(nullptr, u"miditrackstrip", WS_CHILD | WS_VISIBLE, RECT{0, 0, 92, 700}, pane, 0));

    const std::vector<CNWHorizGradientCtrl*>& sliders = strip->GetControllerSliders();
    ASSERT_EQ(sliders.size(), items.size());
    auto bindings = [&] {
        std::vector<CMixerControlBinding*> b;
        for (CNWHorizGradientCtrl* s : sliders) b.push_back(strip->FindBinding(s));
        return b;
    };
    const std::vector<CMixerControlBinding*> made = bindings();
    for (CMixerControlBinding* b : made) ASSERT_NE(b, nullptr);
    EXPECT_EQ(made[0]->GetParameterNumber(), 0xFF000007u);
    EXPECT_EQ(made[1]->GetParameterNumber(), 0x0300004Au);
    EXPECT_EQ(strip->GetControllerBindCount(), int(items.size())) << "each slider bound once when made";
    const size_t allBindings = strip->GetBindingCount();

    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        SCOPED_TRACE(rebuild);
        EXPECT_EQ(strip->RebuildControllerControls(), S_OK);
        EXPECT_EQ(strip->GetControllerBindCount(), int(items.size())) << "no slider bound again";
        EXPECT_EQ(bindings(), made) << "each slider keeps its binding";
        EXPECT_EQ(strip->GetBindingCount(), allBindings);
    }

    // Only the channel of the first assignment changes, to channel 5 and back to none.
    struct Step {
        LONG channel;
        DWORD number;
    };
    int bound = int(items.size());
    for (const Step& step : {Step{5, 0x05000007u}, Step{-1, 0xFF000007u}}) {
        SCOPED_TRACE(step.channel);
        items[0].extra = step.channel;
        ASSERT_EQ(console.GetManager().SetStripItem(key, 0, items[0]), S_OK);
        EXPECT_EQ(strip->RebuildControllerControls(), S_OK);
        ++bound;
        EXPECT_EQ(strip->GetControllerBindCount(), bound) << "the changed slider alone bound again";
        ASSERT_NE(strip->FindBinding(sliders[0]), nullptr);
        EXPECT_EQ(strip->FindBinding(sliders[0])->GetParameterNumber(), step.number);
        EXPECT_EQ(strip->FindBinding(sliders[1]), made[1]);
        EXPECT_EQ(strip->FindBinding(sliders[2]), made[2]);
        EXPECT_EQ(strip->GetBindingCount(), allBindings) << "the old binding went with the new one made";
        EXPECT_EQ(strip->RebuildControllerControls(), S_OK);
        EXPECT_EQ(strip->GetControllerBindCount(), bound) << "and it is bound once on the new channel";
    }

    strip->DestroyWindow();
    delete strip;
    pane->DestroyWindow();
    host.DestroyWindow();
    nwtest::Pump();
    CWnd::DeleteTempMap();
}

}  // namespace mixer_midi_strip_bindings_test
