// The event filter page in its sheet, driven by clicks and typed text: OK writes what the fields
// show into the slot; a kind's box turns its range controls on and off; No Kinds and Reset write
// the slot at once, so Cancel keeps what they wrote; the target slot of Interpolate offers
// neither kinds, nor outside boxes, nor beats and ticks, and its Reset keeps the kinds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/documents/EvtFiltPropPage.h"
#include "commands/filter/EventFilterCriteria.h"
#include "commands/filter/EventFilterSlots.h"
#include "foundation/props/Property.h"
#include "platform/com/Stream.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/app/SheetPageControls.h"
#include "tests/support/ModalScript.h"
#include "tests/support/RequireTool.h"

namespace evt_filt_page_test {

using talvotest::HaveMidicsv;

HWND PageOf(HWND sheet) { return talvotest::SheetPageHolding(sheet, 1506); }
using namespace talvotest::pagecontrols;

// A project in 4/4 that turns to 3/4: a measure holds at most four beats.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, Time_signature, 3, 2, 24, 8\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 7680, End_track\n"
    "0, 0, End_of_file\n";

class EvtFiltPropPage : public talvotest::MidiDocFixture {
protected:
    EvtFiltPropPage() : MidiDocFixture(kSongCsv) {}
    void SetUp() override {
        MidiDocFixture::SetUp();
        ASSERT_TRUE(ResetEventFilterSlots(-1, 1, nullptr));
        if (HaveMidicsv()) {
            ASSERT_NO_FATAL_FAILURE(Open());
        }
    }
    void TearDown() override {
        ResetEventFilterSlots(-1, 1, nullptr);
        MidiDocFixture::TearDown();
    }
    // The sheet for the slot with the step run on its page, closed by the button; whether it
    // answered OK.
    BOOL Run(int slot, const std::function<void(HWND page)>& step, int button) {
        talvotest::ModalScript script;
        bool found = false;
        script.steps = {[&] {
            HWND sheet = GetActiveWindow();
            HWND page = PageOf(sheet);
            found = page != nullptr;
            if (page) step(page);
            SendMessageW(GetDlgItem(sheet, button), BM_CLICK, 0, 0);
        }};
        const BOOL ok = script.Run([&] { return RunEventFilterSheet(doc->GetSeq(), slot, 27790); });
        EXPECT_TRUE(found);
        return ok;
    }
};

TEST_F(EvtFiltPropPage, OkWritesTheFieldsAndTheKindBoxesGovernTheirRanges) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    EXPECT_TRUE(Run(
        0,
        [](HWND page) {
            EXPECT_TRUE(Checked(page, 1506));
            EXPECT_TRUE(Enabled(page, 1508));
            EXPECT_TRUE(Enabled(page, 1507));
            EXPECT_TRUE(Enabled(page, 1330));
            // The largest meter's beats; a duration in beats and display ticks.
            WCHAR text[32] = {};
            GetDlgItemTextW(page, 1571, text, 32);
            EXPECT_EQ(std::u16string(text), u"4");
            GetDlgItemTextW(page, 1508, text, 32);
            EXPECT_EQ(std::u16string(text), u"C 0");
            SetDlgItemTextW(page, 1515, u"1:480");
            SetDlgItemTextW(page, 1508, u"C5");
            SetDlgItemTextW(page, 1509, u"G5");
            SetDlgItemTextW(page, 1553, u"30");
            SetDlgItemTextW(page, 1546, u"-1");
            SetDlgItemTextW(page, 1547, u"3");
            SetDlgItemTextW(page, 1568, u"10");
            Click(page, 1556);  // the wheel's outside box
            Click(page, 1523);  // controllers off: their ranges go dark
            EXPECT_FALSE(Enabled(page, 1525));
            EXPECT_FALSE(Enabled(page, 1524));
            EXPECT_TRUE(Enabled(page, 1508));
            Click(page, 1523);
            EXPECT_TRUE(Enabled(page, 1525));
            Click(page, 1562);  // text off
        },
        IDOK));
    const EventFilterSlot* s = GetEventFilterSlot(0);
    EXPECT_EQ(s->ranges[kRangeDuration].high, 1440u);
    EXPECT_EQ(s->ranges[kRangeBeat].high, 4u);
    EXPECT_EQ(s->ranges[kRangeKey].low, 60u);
    EXPECT_EQ(s->ranges[kRangeKey].high, 67u);
    EXPECT_EQ(s->ranges[kRangeChanPressure].low, 30u);
    EXPECT_EQ(s->ranges[kRangeBank].low, 0u);
    EXPECT_EQ(s->ranges[kRangeBank].high, 4u);
    EXPECT_EQ(s->ranges[kRangeChannel].low, 9u);
    EXPECT_TRUE(s->ranges[kRangeWheel].outside);
    EXPECT_TRUE(s->include[kFilterControl]);
    EXPECT_FALSE(s->include[kFilterText]);
    // The criteria keep the last page's values: the next page shows them.
    Run(
        0,
        [](HWND page) {
            WCHAR text[32] = {};
            GetDlgItemTextW(page, 1553, text, 32);
            EXPECT_EQ(std::u16string(text), u"30");
            EXPECT_FALSE(Checked(page, 1562));
        },
        IDCANCEL);
}

TEST_F(EvtFiltPropPage, NoKindsAndResetWriteAtOnceAndCancelKeepsThatOnly) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    EXPECT_FALSE(Run(
        0,
        [](HWND page) {
            SetDlgItemTextW(page, 1511, u"64");
            Click(page, 1330);
            EXPECT_FALSE(Checked(page, 1506));
            EXPECT_FALSE(Enabled(page, 1508));
            EXPECT_FALSE(Checked(page, 1575));
            // The typed velocity went with the reset.
            WCHAR text[32] = {};
            GetDlgItemTextW(page, 1511, text, 32);
            EXPECT_EQ(std::u16string(text), u"0");
            Click(page, 1551);
        },
        IDCANCEL));
    const EventFilterSlot* s = GetEventFilterSlot(0);
    for (int k = 0; k < kFilterKinds; ++k) EXPECT_EQ(s->include[k], k == kFilterChanAft) << k;
    EXPECT_FALSE(Run(0, [](HWND page) { Click(page, 1574); }, IDCANCEL));
    for (int k = 0; k < kFilterKinds; ++k) EXPECT_TRUE(s->include[k]) << k;
}

TEST_F(EvtFiltPropPage, TheTargetSlotOffersNoKindsOutsideBoxesBeatsOrTicks) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    EventFilterSlot* target = GetEventFilterSlot(2);
    target->include[kFilterWheel] = FALSE;
    target->ranges[kRangeVelocity] = {10, 20, FALSE};
    EXPECT_TRUE(Run(
        2,
        [](HWND page) {
            for (int id : {1506, 1516, 1523, 1544, 1551, 1555, 1530, 1537, 1560, 1575, 1330, 1570, 1571, 1572, 1573,
                           1507, 1510, 1524})
                EXPECT_FALSE(Enabled(page, id)) << id;
            for (int id : {1508, 1511, 1512, 1525, 1568, 1569, 1574}) EXPECT_TRUE(Enabled(page, id)) << id;
            EXPECT_FALSE(Enabled(page, 1557));  // the wheel is left out
            EXPECT_EQ(GetFocus(), GetDlgItem(page, 1508));
            Click(page, 1574);
        },
        IDOK));
    EXPECT_FALSE(target->include[kFilterWheel]);
    EXPECT_EQ(target->ranges[kRangeVelocity].low, 0u);
    EXPECT_EQ(target->ranges[kRangeVelocity].high, 127u);
}

// A preset is the page's values saved one by one and loaded back; a pitch class and a typed
// spelling are values of the key fields like any other.
TEST_F(EvtFiltPropPage, APresetBringsBackEveryValueItWasSavedWith) {
    CEventFilterCriteria& criteria = GetEventFilterCriteria();
    CProperty* low = criteria.GetAt(CEventFilterCriteria::IndexOfControl(1508));
    CProperty* high = criteria.GetAt(CEventFilterCriteria::IndexOfControl(1509));
    CProperty* velocity = criteria.GetAt(CEventFilterCriteria::IndexOfControl(1511));
    ASSERT_TRUE(low->Parse(u"E?"));
    ASSERT_TRUE(high->Parse(u"Db5"));
    ASSERT_TRUE(velocity->Parse(u"33"));
    const auto text = [](const CProperty* p) {
        CString t;
        p->FormatRaw(t);
        return std::u16string(t.GetString());
    };
    const std::u16string lowText = text(low), highText = text(high);
    CEvtFiltPropPage page(nullptr, &criteria, 0);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(page.Save(stream, TRUE), S_OK);
    ASSERT_TRUE(low->Parse(u"C5"));
    ASSERT_TRUE(high->Parse(u"C6"));
    ASSERT_TRUE(velocity->Parse(u"1"));
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(page.Load(stream), S_OK);
    stream->Release();
    EXPECT_EQ(text(low), lowText);
    EXPECT_EQ(text(high), highText);
    EXPECT_EQ(text(velocity), u"33");
}

}  // namespace evt_filt_page_test
