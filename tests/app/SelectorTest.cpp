// The strips' drop-down selectors: the menu opens from the arrow zone and a double click, not from
// the value text; a menu closed without a choice applies nothing; the step keys are the kind's and
// are consumed; an audio input choice applies only what the menu offered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/strips/controls/TVComboControl.h"
#include "app/views/strips/controls/TVIoSelectors.h"
#include "app/views/track/choices/TrackInputChoices.h"
#include "platform/mfc/Menu.h"
#include "platform/win/Errors.h"
#include "tests/app/WindowlessSite.h"
#include "ui/controls/NWControlSite.h"

namespace {

using SelectorSite = WindowlessSite;

// A selector whose menu answers with a scripted choice and which records what it was told.
struct Selector : CTVComboControl {
    explicit Selector(CNWControlSite* site) : CTVComboControl(site, nullptr) {}
    UINT answer = 0;
    int opened = 0, items = 0;
    std::vector<UINT> applied;
    std::string steps;
    void FillMenu(CMenu* menu) override {
        menu->AppendMenu(MF_STRING, 1, u"One");
        menu->AppendMenu(MF_STRING, 2, u"Two");
    }
    UINT TrackMenu(CMenu* menu) override {
        ++opened;
        items = menu->GetMenuItemCount();
        return answer;
    }
    void OnMenuCommand(UINT id) override {
        applied.push_back(id);
        CTVComboControl::OnMenuCommand(id);
    }
    void SelectNext() override { steps += "+"; }
    void SelectPrevious() override { steps += "-"; }
};

TEST(Selector, TheMenuOpensFromTheArrowZoneOrADoubleClickAndADismissalAppliesNothing) {
    SelectorSite site;
    Selector s(&site);
    s.SetSize(SIZE{120, 14}, FALSE);
    s.MoveTo(POINT{10, 20}, FALSE);
    EXPECT_EQ(CTVGenericCombo::ArrowWidth(), 8);
    EXPECT_EQ(CTVGenericCombo::ArrowHeight(), 7);
    // The arrow zone is the right 8 + 2 pixels.
    struct Press {
        int x;
        bool opens;
    };
    const Press presses[] = {{60, false}, {119, false}, {120, true}, {129, true}, {130, false}};
    for (const Press& p : presses) {
        SCOPED_TRACE(p.x);
        const int before = s.opened;
        const POINT at{p.x, 25};
        s.OnLButtonDown(0, &at);
        s.OnLButtonUp(0, &at);
        EXPECT_EQ(s.opened - before, p.opens ? 1 : 0);
        EXPECT_FALSE(s.IsPressed());
    }
    EXPECT_TRUE(s.applied.empty()) << "every menu was closed without a choice";
    EXPECT_EQ(s.items, 2);
    // A double click in the value text opens it too; a choice is applied once.
    s.answer = 2;
    const POINT text{40, 25};
    s.OnLButtonDblClk(0, &text);
    EXPECT_EQ(s.applied, std::vector<UINT>{2});
    EXPECT_FALSE(s.IsPressed());
    // Enter opens it; the step keys go to the kind and are consumed.
    s.answer = 0;
    const int before = s.opened;
    EXPECT_TRUE(s.OnAction(NWA_COMMAND));
    EXPECT_EQ(s.opened, before + 1);
    for (int code : {NWA_STEPDOWN, NWA_STEPUP, NWA_PAGEDOWN, NWA_PAGEUP}) EXPECT_TRUE(s.OnAction(code));
    EXPECT_EQ(s.steps, "-+-+");
    EXPECT_EQ(s.applied.size(), 1u);
    // A selector never opens a value edit.
    EXPECT_EQ(s.BeginEdit(), 0);
    EXPECT_EQ(s.GetEditDepth(), 0);
}

TEST(Selector, TheLabelTakesFiveCharactersAndTheArrowTheRightEnd) {
    SelectorSite site;
    Selector s(&site);
    s.SetSize(SIZE{120, 14}, FALSE);
    s.MoveTo(POINT{10, 20}, FALSE);
    const int c = CNWControl::CharsToPixels(1);
    EXPECT_EQ(s.GetLabelPart().left, 12);
    EXPECT_EQ(s.GetLabelPart().right, 10 + 5 * c - 2);
    EXPECT_EQ(s.GetValuePart().left, 10 + 5 * c - 2 + 4);
    EXPECT_EQ(s.GetValuePart().right, 130 - 8);
    EXPECT_EQ(s.GetArrowPart().right, 129);
    EXPECT_EQ(s.GetArrowPart().bottom - s.GetArrowPart().top, 7);
}

TEST(Selector, AnAudioInputChoiceAppliesOnlyWhatTheMenuOffered) {
    // No project: no inputs beyond "none".
    struct Case {
        UINT id;
        BOOL recording;
        HRESULT result;
        LONG stored;
    };
    const Case cases[] = {
        {kAudioInputNone, FALSE, S_OK, -1},
        {0, FALSE, S_FALSE, 7},                  // dismissed
        {kAudioInputFirst, FALSE, S_FALSE, 7},   // an input the menu did not hold
        {kAudioInputFirst + 500, FALSE, S_FALSE, 7},
        {kAudioInputNone, TRUE, S_FALSE, 7},     // locked while recording
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        LONG stored = 7;
        EXPECT_EQ(ApplyAudioInputMenuChoice(c.id, &stored, nullptr, c.recording), c.result);
        EXPECT_EQ(stored, c.stored);
    }
    EXPECT_EQ(ApplyAudioInputMenuChoice(1, nullptr, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(FormatTrackInputName(nullptr, nullptr), E_POINTER);
    // The menu without a track: "none", checked.
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    EXPECT_EQ(BuildAudioInputMenu(&menu, nullptr, TRUE), S_OK);
    ASSERT_EQ(menu.GetMenuItemCount(), 1);
    EXPECT_EQ(menu.GetMenuItemID(0), UINT(kAudioInputNone));
    const UINT state = menu.GetMenuState(kAudioInputNone, MF_BYCOMMAND);
    EXPECT_TRUE(state & MF_CHECKED);
    EXPECT_TRUE(state & MF_GRAYED) << "disabled while recording";
    EXPECT_EQ(BuildAudioInputMenu(nullptr, nullptr, FALSE), E_POINTER);
}

// An output selector before its menu is filled holds no item: a stale id routes nothing.
TEST(Selector, AnOutputSelectorKnowsOnlyTheItemsOfItsLastMenu) {
    SelectorSite site;
    CTVAudioBusOutputCtrl out(&site, nullptr, 3);
    LONG destination = 99;
    EXPECT_FALSE(out.DestinationOfItem(1, &destination));
    EXPECT_EQ(destination, 99);
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    out.FillMenu(&menu);  // no project graph: nothing offered
    EXPECT_EQ(menu.GetMenuItemCount(), 0);
    out.OnMenuCommand(1);
    EXPECT_FALSE(out.DestinationOfItem(1, &destination));
}

}  // namespace
