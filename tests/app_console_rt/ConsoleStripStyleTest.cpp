// Styles of the console strips that show nothing on screen of their own: how far a name is cut at
// each width mode, one the program does not know among them, and the surround panner's record.
#include <gtest/gtest.h>

#include "app/views/console/MixerBusStrip.h"
#include "app/views/console/MixerStripSurround.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWBitmapSurroundCtrl.h"
#include "ui/controls/NWEdit.h"

namespace {

// A bus strip without a project or controls: it makes the shared records as every strip does.
class StyleTestStrip : public CMixerBusStrip {
public:
    explicit StyleTestStrip(CMixerBaseView* pane) : CMixerBusStrip(pane, nullptr, 5) {}
    void CreateControls() override {}
};

class ConsoleStripStyle : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Make(0, 0, 300, 200)); }
    void TearDown() override {
        host.DestroyWindow();
        nwtest::Pump();
    }
    nwtest::Host host;
};

// A bus name cut as the strip's width mode says: 6 characters when narrow, 10 when wide; a mode
// the program does not know cuts as the nearest one it knows, whose width the strip is drawn at.
TEST_F(ConsoleStripStyle, ANameIsCutForTheNearestKnownWidthMode) {
    StyleTestStrip strip(nullptr);
    CNWBitmapEditControl name(&host, 0, 0);
    name.SetName(u"Drums and Percussion Bus");
    struct Case {
        int mode;
        int kept;
    };
    const Case cases[] = {{-4, 6}, {-1, 6}, {0, 6}, {1, 10}, {2, 10}, {3, 10}, {40, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const CNWControlColors style = CMixerBaseStrip::NameStyle(c.mode, 6, 10);
        name.SetColors(&style);
        EXPECT_EQ(name.GetShortName().GetLength(), c.kept);
        CNWControlColors applied{};
        name.GetColors(&applied);
        // Cut only past one and a half times that.
        EXPECT_EQ(int(applied.secondNameLength), c.kept * 3 / 2);
        EXPECT_EQ(applied.text, MixerScreenColor(99)) << "the names' colour";
        EXPECT_EQ(applied.alignment, DWORD(DT_CENTER));
    }
}

// The surround panner takes the knobs' record (colour 100, no hover frame) with its drag tip on,
// where a control is made without: both the bus strip's and the send rows' panners.
TEST_F(ConsoleStripStyle, TheSurroundPannerTakesTheKnobsRecordWithItsDragTip) {
    StyleTestStrip strip(nullptr);
    CMixerStripSurround surround(&strip);
    surround.Create();
    ASSERT_NE(surround.GetDisplay(), nullptr);
    CNWControlColors applied{};
    surround.GetDisplay()->GetColors(&applied);
    EXPECT_EQ(applied.text, MixerScreenColor(100));
    EXPECT_EQ(applied.style >> NWS_HOVER & 3, 0u) << "no hover frame";
    EXPECT_EQ(applied.style >> NWS_MOUSETIP & 3, 1u) << "the drag tip on";
    EXPECT_EQ(applied.margin, 4u);
    // Its LFE slider: the bars' record, in bar colour 101.
    CNWControlColors lfe{};
    surround.GetLfeSlider()->GetColors(&lfe);
    EXPECT_EQ(lfe.text, MixerScreenColor(100));
    EXPECT_EQ(lfe.style >> NWS_VALUETEXT & 3, 1u);
}

}  // namespace
