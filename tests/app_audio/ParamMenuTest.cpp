// The automation and gang entries of a bound control's menu over a project's automation document:
// the gang submenu numbers only the gangs the automation document knows, so an item joins the gang
// it shows also after a gang that has gone; leaving and dissolving the gang; a snapshot arms only
// its own parameter and gives every other parameter its arm state back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/documents/BusCommands.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "app/views/strips/TVBusStrip.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "foundation/AutomationTypeLib.h"
#include "model/AutomationIds.h"
#include "model/AutomationReparent.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/com/ComPtr.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/Window.h"
#include "app/gangs/GangsDialog.h"
#include "app/gangs/ManageGangDlg.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/support/ModalScript.h"
#include "app/RemoteControlInput.h"
#include "app/views/remote/RemoteControlView.h"
#include "app/views/strips/controls/RemoteControlDlg.h"
#include "surfaces/MidiInConnectionImpl.h"
#include "surfaces/MidiInConnectionMgr.h"

namespace {

// Runs the commands of a control's parameter menu against the automation document of a real
// project. Controls without a window are bound to parameters, AddParamMenuItems fills and grays a
// menu for such a connection, and HandleParamMenuCommand carries out an entry; the outcome is then
// read back from the gang, the connection group or the project. Where a command opens a dialog, a
// ModalScript holds the steps that work it, and each step posts its last click so that it returns
// before the dialog acts. SetUp must have made the project and its automation document before a
// control can be bound.
struct Control : CTVControl {
    // Connections carry values from 0 to 1, while the control shows them in this range: a
    // controller value of 64 arrives as 64/127 and reads 64.0 from the control.
    Control() : CTVControl(nullptr, nullptr) { SetRange(0.0, 127.0); }
    void Draw(CDC*) override {}
};

// GUID_NULL stands both for a parameter in no gang and for a gang that could not be read, so a
// comparison with it means "not ganged" only where the connection itself is valid.
GUID GangIdOf(CWidgetParamConnection* c) {
    ComPtr<IParamGang> gang;
    GUID id = GUID_NULL;
    if (SUCCEEDED(c->GetGang(&gang)) && gang) gang->GetID(&id);
    return id;
}

// Read by position, since the gang submenu is checked by the place of its entries. A position past
// the end leaves the buffer empty and gives an empty string.
std::u16string ItemText(HMENU menu, int position) {
    WCHAR text[64] = {};
    ::GetMenuStringW(menu, UINT(position), text, 63, MF_BYPOSITION);
    return text;
}

// Posted, not sent: a command that opens another dialog would otherwise keep the running step from
// returning until that dialog had closed. Only the notification is delivered, so the button's own
// check state does not change; a step that needs it sets it first.
void Click(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

class ParamMenu : public doctest::ProgramProjectTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProgramProjectTest::SetUp());
        project = NewDoc();
        ASSERT_TRUE(project->InitEmptyProject());
        // The engine is pointed at this project's sequence before any parameter is bound. A test
        // that opens another project and wants to work in it has to repeat the call for that one.
        engine->SetEngineSeq(project->GetSeq());
        // The interface comes with a reference that the fixture holds for the whole test and gives
        // back in TearDown.
        automation = project->GetSeq()->GetAudioDocumentInterface();
        ASSERT_NE(automation, nullptr);
    }
    void TearDown() override {
        // The order matters: the reference to the automation document goes first, then the
        // project, and the base class takes down its own set-up last. The null check covers a
        // SetUp that stopped early.
        if (automation) automation->Release();
        project.reset();
        ProgramProjectTest::TearDown();
    }
    HRESULT Bind(CTVControl& c, LONG track, const GUID& type = PARAM_TYPE_VOLUME) {
        // The parameter is fixed by container, track id, type and number together. Two controls
        // bound with the same four share one parameter and so one connection group; another track
        // id, such as 5 and 6, makes a separate parameter.
        return c.ConnectIn(automation, u"Volume", 0.5, -1.0, &GUID_WidgetConnection, &CONTAINER_TRACK, track, &type, 0);
    }
    // The member names Manage Gang lists for the connection's gang, sorted; the dialog is cancelled.
    std::vector<std::u16string> MemberNames(CWidgetParamConnection* c) {
        std::vector<std::u16string> rows;
        talvotest::ModalScript script;
        script.steps = {
            [&] {
                HWND d = FindWindowW(nullptr, u"Manage Gang");
                ASSERT_NE(d, nullptr);
                HWND list = GetDlgItem(d, kManageGangMembers);
                for (int i = 0; i < int(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
                    WCHAR text[128] = {};
                    SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
                    std::u16string row = text;
                    // A row is the member's name, then its range in tab-separated columns; only
                    // the part before the first tab is kept. Without a tab, find gives npos and
                    // the whole row stays.
                    rows.push_back(row.substr(0, row.find(u'\t')));
                }
                // Cancel, so that reading the names leaves the gang as it was.
                Click(d, IDCANCEL);
            },
        };
        BOOL handled = FALSE;
        script.Run([&] { return parammenu::HandleParamMenuCommand(parammenu::kManageGang, project.get(), c, &handled); });
        // Sorted so that the tests compare names and not the order in which the dialog happens to
        // list them.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::unique_ptr<CFenwirthMFCDoc> project;
    IUnknown* automation = nullptr;
};

TEST_F(ParamMenu, EachGangItemJoinsTheGangItShowsAlsoAfterOneThatHasGone) {
    Control volume;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    ASSERT_EQ(S_OK, project->DeleteAllGangs(automation));
    GUID ids[3] = {};
    const WCHAR* names[3] = {u"Drums", u"Gone", u"Keys"};
    // Created in a fixed order, since the menu's numbers follow the list: Drums, Gone, Keys.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(S_OK, project->CreateGang(automation, &ids[i], 0x112233, names[i]));
    // The middle gang leaves the automation document behind the project's back.
    {
        ComPtr<fwauto::IParamGangs> gangs;
        ASSERT_EQ(S_OK, automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs)));
        ComPtr<IParamGang> gone;
        ASSERT_EQ(S_OK, gangs->Find(&ids[1], &gone));
        // Deleted in the automation document directly, not through the project, so the project's
        // own list still holds three gangs while the document knows two. This is the state in
        // which a number taken from the project's list would point at the wrong gang.
        ASSERT_EQ(S_OK, gangs->Delete(gone.Get()));
    }
    HMENU menu = ::CreatePopupMenu();
    // The entries AddParamMenuItems is to gray or check have to be in the menu beforehand. Arm and
    // snapshot take positions 0 and 1, which is why the gang submenu is looked for at position 2.
    for (UINT id : {parammenu::kArmRecord, parammenu::kSnapshot, parammenu::kLeaveGang, parammenu::kDissolveGang})
        ::AppendMenuW(menu, MF_STRING, id, u"item");
    CWidgetParamConnection* c = volume.GetWidgetConnection();
    ASSERT_EQ(S_OK, parammenu::AddParamMenuItems(project.get(), c, menu));
    HMENU sub = ::GetSubMenu(menu, 2);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(5, ::GetMenuItemCount(sub));  // new, save quick gang, separator, two gangs
    EXPECT_EQ(u"Drums", ItemText(sub, 3));
    EXPECT_EQ(u"Keys", ItemText(sub, 4));
    // Keys is third in the project's list but second among the gangs that are left, so it carries
    // kFirstGang + 1. Counting the lost gang would have given + 2.
    EXPECT_EQ(parammenu::kFirstGang + 1, ::GetMenuItemID(sub, 4));
    EXPECT_EQ(UINT(MF_GRAYED), ::GetMenuState(menu, parammenu::kLeaveGang, MF_BYCOMMAND) & MF_GRAYED);
    ::DestroyMenu(menu);

    BOOL handled = FALSE;
    ASSERT_EQ(S_OK, parammenu::HandleParamMenuCommand(parammenu::kFirstGang + 1, project.get(), c, &handled));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(GangIdOf(c) == ids[2]) << "the item shown as Keys joins Keys";
    EXPECT_TRUE(project->IsModified());
    // Choosing Drums while in Keys moves the parameter across; it need not leave its gang first.
    ASSERT_EQ(S_OK, parammenu::HandleParamMenuCommand(parammenu::kFirstGang, project.get(), c, &handled));
    EXPECT_TRUE(GangIdOf(c) == ids[0]);
    // Ganged now: the menu says so and offers to leave.
    menu = ::CreatePopupMenu();
    for (UINT id : {parammenu::kArmRecord, parammenu::kSnapshot, parammenu::kLeaveGang, parammenu::kDissolveGang})
        ::AppendMenuW(menu, MF_STRING, id, u"item");
    ASSERT_EQ(S_OK, parammenu::AddParamMenuItems(project.get(), c, menu));
    EXPECT_EQ(0u, ::GetMenuState(menu, parammenu::kLeaveGang, MF_BYCOMMAND) & MF_GRAYED);
    // The first gang stands at position 3, behind the two commands and the separator, and is
    // checked because the parameter is in it now.
    EXPECT_EQ(UINT(MF_CHECKED), ::GetMenuState(::GetSubMenu(menu, 2), 3, MF_BYPOSITION) & MF_CHECKED);
    ::DestroyMenu(menu);
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kLeaveGang, project.get(), c, &handled)));
    EXPECT_TRUE(GangIdOf(c) == GUID_NULL);
    // An id past the gangs is not this menu's.
    EXPECT_EQ(S_OK, parammenu::HandleParamMenuCommand(parammenu::kFirstGang + 2, project.get(), c, &handled));
    // With two gangs left, the valid ids end at kFirstGang + 1. The call succeeds and leaves the
    // id to someone else, and since handled was still TRUE from the call before, FALSE here shows
    // that it is written each time.
    EXPECT_FALSE(handled);
}

TEST_F(ParamMenu, ASnapshotGivesEveryOtherParameterItsArmStateBack) {
    Control volume, pan;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    // A different track and a different type, so the two connections share no parameter and the
    // arm state of one can't be mistaken for that of the other.
    ASSERT_EQ(S_OK, Bind(pan, 6, PARAM_TYPE_KEY_OFFSET));
    CWidgetParamConnection* v = volume.GetWidgetConnection();
    CWidgetParamConnection* p = pan.GetWidgetConnection();
    // The bystander is armed and the parameter of the snapshot is not. Both states have to come
    // back, so neither "disarm all" nor "leave it armed" would pass.
    ASSERT_EQ(S_OK, p->EnableRecord(TRUE));
    EXPECT_TRUE(SUCCEEDED(parammenu::TakeSnapshot(project.get(), v)));
    EXPECT_EQ(S_OK, p->IsRecordEnabled());
    EXPECT_NE(S_OK, v->IsRecordEnabled());
    // The arm entry switches the parameter's own recording.
    BOOL handled = FALSE;
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kArmRecord, project.get(), v, &handled)));
    EXPECT_EQ(S_OK, v->IsRecordEnabled());
    // The second snapshot starts with both armed, which covers the other half: a parameter armed
    // beforehand must not end up disarmed by its own snapshot.
    EXPECT_TRUE(SUCCEEDED(parammenu::TakeSnapshot(project.get(), v)));
    EXPECT_EQ(S_OK, v->IsRecordEnabled()) << "its own arm state comes back too";
    EXPECT_EQ(S_OK, p->IsRecordEnabled());
    EXPECT_EQ(E_POINTER, parammenu::TakeSnapshot(project.get(), nullptr));
}

// Parameters in the quick gang move together: a gang chosen for one of them takes every member of
// the quick gang, and dissolving the quick gang lets all of them go.
TEST_F(ParamMenu, AGangChosenFromTheQuickGangTakesEveryMemberAndDissolvingItFreesThem) {
    // The quick gang and the numbered gangs used below exist only after this call; the test
    // creates none itself.
    ASSERT_EQ(S_OK, project->SyncGangs(automation, 0));
    IParamGang* quick = project->GetQuickGang();
    ASSERT_NE(quick, nullptr);
    Control volume, other, loose;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    ASSERT_EQ(S_OK, Bind(other, 6));
    ASSERT_EQ(S_OK, Bind(loose, 7));
    CWidgetParamConnection* v = volume.GetWidgetConnection();
    CWidgetParamConnection* o = other.GetWidgetConnection();
    ComPtr<fwauto::IAutomationDoc> doc;
    ASSERT_EQ(S_OK, automation->QueryInterface(fwauto::IID_IAutomationDoc, reinterpret_cast<void**>(&doc)));
    // Puts volume and other into the quick gang. The automation document takes the ids of their
    // connection groups, not the connections, so each id is fetched first. It is a lambda because
    // the test needs the quick gang a second time, after both have left their gang.
    auto engage = [&] {
        GUID groups[2] = {};
        for (int i = 0; i < 2; ++i) {
            ComPtr<IParamConnectionGroup> g;
            ASSERT_EQ(S_OK, (i == 0 ? v : o)->GetConnectionGroup(&g));
            ASSERT_EQ(S_OK, g->GetID(&groups[i]));
        }
        ASSERT_TRUE(SUCCEEDED(doc->QuickGangEngage(groups, 2)));
    };
    ASSERT_NO_FATAL_FAILURE(engage());
    const std::vector<GUID> gangs = parammenu::NumberedGangs(project.get());
    // kFirstGang + 1 is chosen further down, so there must be at least two numbered gangs.
    ASSERT_GE(gangs.size(), 2u);

    // Saving the quick gang as a gang is offered only to a member of it.
    HMENU menu = ::CreatePopupMenu();
    // A parameter outside the quick gang is offered New Gang but not the saving of a quick gang it
    // has no part in. The menu is then built again for a member, where saving is enabled.
    ASSERT_EQ(S_OK, parammenu::AddParamMenuItems(project.get(), loose.GetWidgetConnection(), menu));
    EXPECT_EQ(UINT(MF_GRAYED), ::GetMenuState(menu, parammenu::kSaveQuickGang, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(0u, ::GetMenuState(menu, parammenu::kNewGang, MF_BYCOMMAND) & MF_GRAYED);
    ::DestroyMenu(menu);
    menu = ::CreatePopupMenu();
    ASSERT_EQ(S_OK, parammenu::AddParamMenuItems(project.get(), v, menu));
    EXPECT_EQ(0u, ::GetMenuState(menu, parammenu::kSaveQuickGang, MF_BYCOMMAND) & MF_GRAYED);
    ::DestroyMenu(menu);

    BOOL handled = FALSE;
    // Sent for one member only. The other one has to follow, the parameter outside the quick gang
    // must stay without a gang, and the quick gang must be left without members.
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kFirstGang + 1, project.get(), v, &handled)));
    EXPECT_TRUE(GangIdOf(v) == gangs[1]);
    EXPECT_TRUE(GangIdOf(o) == gangs[1]) << "the quick gang's other member came along";
    EXPECT_TRUE(GangIdOf(loose.GetWidgetConnection()) == GUID_NULL);
    EXPECT_NE(S_OK, doc->IsQuickGanged()) << "the quick gang let go of them";

    // Both back in the quick gang, which is then dissolved.
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kLeaveGang, project.get(), v, &handled)));
    // Each leaves by itself: once they are in a normal gang, the command no longer takes the other
    // along as the quick gang did.
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kLeaveGang, project.get(), o, &handled)));
    ASSERT_NO_FATAL_FAILURE(engage());
    ASSERT_TRUE(GangIdOf(v) != GUID_NULL);
    // Given through the other member this time, so that volume going free shows the whole gang was
    // dissolved and not just the one asked for.
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kDissolveGang, project.get(), o, &handled)));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(GangIdOf(v) == GUID_NULL);
    EXPECT_TRUE(GangIdOf(o) == GUID_NULL);
    EXPECT_TRUE(project->GetQuickGang() != nullptr) << "the quick gang itself stays";
}

// The gang mapping's ends taken from the parameter's present value; in a gang, the gang's mapping
// becomes custom.
TEST_F(ParamMenu, TheMappingEndsTakeThePresentValue) {
    Control volume;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    CWidgetParamConnection* c = volume.GetWidgetConnection();
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(S_OK, c->GetConnectionGroup(&group));
    ASSERT_EQ(S_OK, project->SyncGangs(automation, 0));
    const std::vector<GUID> gangs = parammenu::NumberedGangs(project.get());
    ASSERT_FALSE(gangs.empty());
    BOOL handled = FALSE;
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kFirstGang, project.get(), c, &handled)));
    ComPtr<IParamGang> gang;
    ASSERT_EQ(S_OK, c->GetGang(&gang));
    // Starts from absolute mapping, so custom mode at the end can come only from the two commands.
    ASSERT_TRUE(SUCCEEDED(gang->SetMappingMode(fwauto::GANG_MAPPINGMODE_ABSOLUTE)));
    const struct {
        double value;
        UINT command;
    } steps[] = {{0.25, parammenu::kMappedMin}, {0.75, parammenu::kMappedMax}};
    for (const auto& step : steps) {
        // The value is set just before the command that picks it up: 0.25 becomes the lower end
        // and 0.75 the upper. Were the second command to use an old value, both ends would read
        // 0.25.
        ASSERT_EQ(S_OK, c->NotifyValue(step.value, TRUE));
        ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(step.command, project.get(), c, &handled)));
        EXPECT_TRUE(handled);
    }
    // -1 lies outside the range of 0 to 1, so an end that was never written can't pass for a real
    // one.
    double lo = -1, hi = -1;
    ASSERT_EQ(S_OK, group->GetMappedMin(&lo));
    ASSERT_EQ(S_OK, group->GetMappedMax(&hi));
    EXPECT_DOUBLE_EQ(0.25, lo);
    EXPECT_DOUBLE_EQ(0.75, hi);
    fwauto::GANG_MAPPINGMODE mode = fwauto::GANG_MAPPINGMODE_ABSOLUTE;
    ASSERT_EQ(S_OK, gang->GetMappingMode(&mode));
    EXPECT_EQ(fwauto::GANG_MAPPINGMODE_CUSTOM, mode);
}

// A MIDI parameter's menu offers to switch its automation off (checked while off); a ganged one
// leaves its gang for it, and joining a gang plays its automation again. Other parameters have no
// such item.
TEST_F(ParamMenu, AMidiParametersAutomationIsSwitchedOffAndJoiningAGangSwitchesItOn) {
    Control controller, volume;
    ASSERT_EQ(S_OK, Bind(controller, 5, PARAM_TYPE_CONTROLLER));
    ASSERT_EQ(S_OK, Bind(volume, 6));
    CWidgetParamConnection* c = controller.GetWidgetConnection();
    auto state = [&](CWidgetParamConnection* of) {
        HMENU menu = ::CreatePopupMenu();
        parammenu::AddParamMenuItems(project.get(), of, menu);
        // GetMenuState gives -1, all bits set, for an id that is not in the menu. The first check
        // on the audio parameter relies on that to see that the item is absent and not merely
        // unchecked.
        const UINT s = ::GetMenuState(menu, parammenu::kAutomationOff, MF_BYCOMMAND);
        ::DestroyMenu(menu);
        return s;
    };
    ASSERT_EQ(S_OK, project->SyncGangs(automation, 0));
    EXPECT_EQ(UINT(-1), state(volume.GetWidgetConnection())) << "no item for an audio parameter";
    // The item is checked while the automation is off, as a new controller's is.
    EXPECT_EQ(c->IsGroupEnabled() == S_OK ? 0u : UINT(MF_CHECKED), state(c) & MF_CHECKED);
    BOOL handled = FALSE;
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kFirstGang, project.get(), c, &handled)));
    EXPECT_EQ(S_OK, c->IsGroupEnabled()) << "joining a gang plays the automation";
    // Ganged and playing is the starting point for the switch below, which then has two effects to
    // show: the automation stops and the parameter is out of its gang.
    ASSERT_EQ(S_OK, c->IsGanged());
    EXPECT_EQ(0u, state(c) & MF_CHECKED);
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kAutomationOff, project.get(), c, &handled)));
    EXPECT_TRUE(handled);
    EXPECT_NE(S_OK, c->IsGroupEnabled());
    EXPECT_NE(S_OK, c->IsGanged()) << "it left its gang";
    EXPECT_EQ(UINT(MF_CHECKED), state(c) & MF_CHECKED);
    // The entry is a toggle, so the same command with no gang involved switches the automation on
    // again.
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kAutomationOff, project.get(), c, &handled)));
    EXPECT_EQ(S_OK, c->IsGroupEnabled()) << "a second toggle plays it again";
}

std::u16string GangNameOf(IUnknown* automation, const GUID& id) {
    ComPtr<fwauto::IParamGangs> gangs;
    ComPtr<IParamGang> gang;
    // Find takes a pointer to an id that can be modified, so the constant reference is copied
    // first.
    GUID key = id;
    LPWSTR name = nullptr;
    if (FAILED(automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs))) ||
        FAILED(gangs->Find(&key, &gang)) || !gang || FAILED(gang->GetName(&name)) || !name)
        return u"(none)";
    // Copied before the buffer is freed, as the name belongs to the caller and has to be given
    // back with CoTaskMemFree.
    std::u16string text = name;
    CoTaskMemFree(name);
    return text;
}

std::vector<std::u16string> ComboTexts(HWND combo) {
    std::vector<std::u16string> texts;
    // An invalid window gives a count of zero or less, the loop does not run and the list stays
    // empty.
    const int n = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        WCHAR text[64] = {};
        SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
    }
    return texts;
}

// The tool tips a dialog's tip window gives its controls, in the order asked.
std::vector<std::u16string> ToolTips(HWND dialog, std::initializer_list<int> ids) {
    std::vector<std::u16string> texts;
    HWND tip = nullptr;
    // Tip windows are top-level, and there can be several of the class, so the search goes on from
    // the last one found until it meets the one owned by this dialog. Running out of windows gives
    // null and an empty list.
    while ((tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) && GetWindow(tip, GW_OWNER) != dialog) {
    }
    if (!tip) return texts;
    for (int id : ids) {
        WCHAR text[80] = {};
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = dialog;
        // The tool is looked up by the control's window handle together with the dialog's, so both
        // have to match how the dialog registered it; otherwise the text stays empty.
        ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, id));
        ti.lpszText = text;
        SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
        texts.push_back(text);
    }
    return texts;
}

// The gang dialog: the name typed, then OK.
void AnswerName(const char16_t* caption, const char16_t* name) {
    HWND d = FindWindowW(nullptr, caption);
    // The caption is narrowed character by character for the message, which is enough for the
    // plain ASCII captions used here.
    ASSERT_NE(d, nullptr) << "no dialog \"" << std::string(caption, caption + std::char_traits<char16_t>::length(caption))
                          << "\"";
    SetWindowTextW(GetDlgItem(d, kGangsName), name);
    Click(d, IDOK);
}

// The manage-gang dialog from a ganged parameter's menu: it lists the project's gangs but the
// output gangs, the parameter's own selected; a rename, a new gang and a deletion take effect at
// once; the members' mapping chosen is set on the gang shown at OK. A parameter in no gang has
// the item grayed and gets no dialog.
TEST_F(ParamMenu, ManageGangListsMakesRenamesAndDeletesGangsAndSetsTheMapping) {
    Control volume;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    CWidgetParamConnection* c = volume.GetWidgetConnection();
    // Clears the gangs that are there from the start, so the combo box holds just the ones made
    // below and its positions can be foretold.
    ASSERT_EQ(S_OK, project->DeleteAllGangs(automation));
    GUID drums = GUID_NULL, keys = GUID_NULL;
    ASSERT_EQ(S_OK, project->CreateGang(automation, &drums, 0x0000FF, u"Drums"));
    ASSERT_EQ(S_OK, project->CreateGang(automation, &keys, 0x00FF00, u"Keys"));
    // Output gangs live in a list of their own. One is made here so that its absence from the
    // dialog's list means something.
    ASSERT_EQ(S_OK, project->MakeOutputGangs(automation, 2));  // one "LF" gang, the document's own
    ASSERT_EQ(1u, project->GetOutputGangList().size());

    auto manageState = [&] {
        HMENU menu = ::CreatePopupMenu();
        ::AppendMenuW(menu, MF_STRING, parammenu::kManageGang, u"item");
        parammenu::AddParamMenuItems(project.get(), c, menu);
        const UINT state = ::GetMenuState(menu, parammenu::kManageGang, MF_BYCOMMAND) & MF_GRAYED;
        ::DestroyMenu(menu);
        return state;
    };
    EXPECT_EQ(UINT(MF_GRAYED), manageState());
    BOOL handled = FALSE;
    // Called without a script: a parameter in no gang must give S_FALSE before any dialog opens,
    // as nothing would be there to close it.
    EXPECT_EQ(S_FALSE, parammenu::HandleParamMenuCommand(parammenu::kManageGang, project.get(), c, &handled));
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kFirstGang, project.get(), c, &handled)));
    ASSERT_TRUE(GangIdOf(c) == drums);
    EXPECT_EQ(0u, manageState());
    // Cleared after the gang was joined, so the flag found set at the end comes from the dialog.
    project->SetModifiedFlag(FALSE);

    std::vector<std::u16string> first, afterNew, afterDelete, tips;
    // CB_ERR is -1, so -2 tells a step that never ran from a combo box with no selection.
    int selectedFirst = -2, selectedAfterNew = -2, selectedAfterDelete = -2;
    BOOL deleteEnabled = FALSE;
    HWND d = nullptr;
    HWND combo = nullptr;
    MessageBoxClearLog();
    // Deleting asks first, and this answers yes. The length of the log afterwards shows that the
    // rename and the new gang asked nothing.
    MessageBoxScriptAnswer(IDYES);
    talvotest::ModalScript script;
    // The steps run in turn while the dialogs are up. The handles d and combo are found in the
    // first one and used by the later ones, which works because Manage Gang stays open beneath the
    // Gang Properties dialog. A click that opens that dialog ends its step, and the next step
    // answers it.
    script.steps = {
        [&] {
            d = FindWindowW(nullptr, u"Manage Gang");
            ASSERT_NE(d, nullptr);
            combo = GetDlgItem(d, kManageGangCombo);
            first = ComboTexts(combo);
            selectedFirst = int(SendMessageW(combo, CB_GETCURSEL, 0, 0));
            deleteEnabled = IsWindowEnabled(GetDlgItem(d, kManageGangDelete));
            tips = ToolTips(d, {kManageGangNew, kManageGangDelete});
            Click(d, kManageGangRename);
        },
        [&] { AnswerName(u"Gang Properties", u"Beats"); },
        [&] { Click(d, kManageGangNew); },
        [&] { AnswerName(u"Gang Properties", u"Brass"); },
        [&] {
            afterNew = ComboTexts(combo);
            selectedAfterNew = int(SendMessageW(combo, CB_GETCURSEL, 0, 0));
            Click(d, kManageGangDelete);  // Brass, the last: Keys is shown after it
        },
        [&] {
            afterDelete = ComboTexts(combo);
            selectedAfterDelete = int(SendMessageW(combo, CB_GETCURSEL, 0, 0));
            // Back to the parameter's own gang, whose members are to follow a custom mapping.
            SendMessageW(combo, CB_SETCURSEL, 0, 0);
            // CB_SETCURSEL sends no notification, so the dialog would go on showing Keys, and the
            // mapping would be set on that gang instead of the parameter's own.
            PostMessageW(d, WM_COMMAND, MAKEWPARAM(kManageGangCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        },
        [&] {
            // Checked by message first, because the posted click carries only the notification and
            // the dialog is to find the button checked when it reads it.
            SendMessageW(GetDlgItem(d, kManageGangCustom), BM_SETCHECK, BST_CHECKED, 0);
            Click(d, kManageGangCustom);
        },
        [&] { Click(d, IDOK); },
    };
    HRESULT hr = E_FAIL;
    script.Run([&] { return hr = parammenu::HandleParamMenuCommand(parammenu::kManageGang, project.get(), c, &handled); });
    EXPECT_EQ(S_OK, hr);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(script.quitLeft) << "the dialog ended by its own OK";
    // Drums is the parameter's own gang and carries the star. The star stays on that entry after
    // the rename, as "Beats*" below.
    EXPECT_EQ((std::vector<std::u16string>{u"Drums*", u"Keys"}), first) << "no output gang is listed";
    EXPECT_EQ(0, selectedFirst);
    EXPECT_TRUE(deleteEnabled);
    EXPECT_EQ((std::vector<std::u16string>{u"New Gang", u"Delete Gang"}), tips);
    EXPECT_EQ((std::vector<std::u16string>{u"Beats*", u"Keys", u"Brass"}), afterNew);
    EXPECT_EQ(2, selectedAfterNew) << "the new gang is shown";
    EXPECT_EQ((std::vector<std::u16string>{u"Beats*", u"Keys"}), afterDelete);
    // Brass was the last of three, so its place, 2, no longer exists and the selection falls back
    // to 1, Keys.
    EXPECT_EQ(1, selectedAfterDelete) << "the one before the deleted last gang is shown";
    ASSERT_EQ(1u, MessageBoxLog().size()) << "the deletion was asked for once";
    EXPECT_EQ(u"Delete Gang", MessageBoxLog()[0].caption);

    EXPECT_EQ(u"Beats", GangNameOf(automation, drums));
    // The ids are compared in order: a rename must keep the gang's identity, and the gang made and
    // deleted in between must leave nothing behind.
    EXPECT_EQ((std::vector<GUID>{drums, keys}), project->GetGangList());
    EXPECT_TRUE(GangIdOf(c) == drums) << "the parameter stays in its renamed gang";
    ComPtr<IParamGang> gang;
    ASSERT_EQ(S_OK, c->GetGang(&gang));
    fwauto::GANG_MAPPINGMODE mode = fwauto::GANG_MAPPINGMODE_ABSOLUTE;
    ASSERT_EQ(S_OK, gang->GetMappingMode(&mode));
    EXPECT_EQ(fwauto::GANG_MAPPINGMODE_CUSTOM, mode);
    EXPECT_TRUE(project->IsModified());
    MessageBoxClearScript();
}

// A member's range in custom mode: shown in its row and boxes in 0..127, inverted, typed past the
// top and held there, and written at OK; Cancel writes nothing.
TEST_F(ParamMenu, ManageGangEditsAMembersRangeAndWritesItAtOk) {
    Control volume;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    CWidgetParamConnection* c = volume.GetWidgetConnection();
    ASSERT_EQ(S_OK, project->DeleteAllGangs(automation));
    GUID drums = GUID_NULL;
    ASSERT_EQ(S_OK, project->CreateGang(automation, &drums, 0x0000FF, u"Drums"));
    BOOL handled = FALSE;
    ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kFirstGang, project.get(), c, &handled)));
    ComPtr<IParamGang> gang;
    ASSERT_EQ(S_OK, c->GetGang(&gang));
    ASSERT_TRUE(SUCCEEDED(gang->SetMappingMode(fwauto::GANG_MAPPINGMODE_CUSTOM)));
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(S_OK, c->GetConnectionGroup(&group));
    // The ends are kept between 0 and 1 and shown in the control's range, so 10/127 appears as 10
    // and 100/127 as 100.
    ASSERT_EQ(S_OK, group->SetMappedMin(10.0 / 127));
    ASSERT_EQ(S_OK, group->SetMappedMax(100.0 / 127));
    // The present value lies between the two ends and matches neither, so it can't be confused
    // with them in the row.
    ASSERT_EQ(S_OK, c->NotifyValue(30.0 / 127, TRUE));
    auto rowText = [](HWND d) {
        WCHAR text[128] = {};
        SendMessageW(GetDlgItem(d, kManageGangMembers), LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
        std::u16string row = text;
        // From the first tab on: the two ends without the name, so an unchanged row gives a tab,
        // 10, a tab and 100.
        return row.substr(row.find(u'\t'));
    };
    auto boxes = [](HWND d) {
        WCHAR lo[16] = {}, hi[16] = {};
        GetDlgItemTextW(d, kManageGangMin, lo, 16);
        GetDlgItemTextW(d, kManageGangMax, hi, 16);
        return std::u16string(lo) + u".." + hi;
    };
    // Cancel goes first, since it must leave 10 and 100 in place; the OK round can then expect the
    // same starting row. The other way round, the second round would begin with the ends that OK
    // had written.
    for (const int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer == IDOK ? "OK" : "Cancel");
        project->SetModifiedFlag(FALSE);
        std::u16string before, loaded, inverted, held;
        int rows = -1;
        HWND d = nullptr;
        talvotest::ModalScript script;
        script.steps = {
            [&] {
                d = FindWindowW(nullptr, u"Manage Gang");
                ASSERT_NE(d, nullptr);
                HWND list = GetDlgItem(d, kManageGangMembers);
                rows = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
                before = rowText(d);
                SendMessageW(list, LB_SETCURSEL, 0, 0);
                // The selection is set by message and reported by hand, as the boxes are filled
                // when the dialog hears of the change. They are read in the next step, after the
                // posted message has been handled.
                PostMessageW(d, WM_COMMAND, MAKEWPARAM(kManageGangMembers, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
            },
            [&] {
                loaded = boxes(d);
                Click(d, kManageGangInvert);
            },
            [&] {
                inverted = rowText(d) + u" " + boxes(d);
                // Typed after the inversion, so the lower box goes from 100 to 200 while the upper
                // keeps 10. At OK 200 is held to 127 and stored as 127/127 = 1.0, and the upper
                // end is stored as 10/127. On Cancel all of this is dropped.
                SetDlgItemTextW(d, kManageGangMin, u"200");
                Click(d, answer);
            },
        };
        HRESULT hr = E_FAIL;
        script.Run([&] { return hr = parammenu::HandleParamMenuCommand(parammenu::kManageGang, project.get(), c, &handled); });
        EXPECT_EQ(answer == IDOK ? S_OK : S_FALSE, hr);
        EXPECT_EQ(1, rows);
        EXPECT_EQ(u"\t10\t100", before);
        EXPECT_EQ(u"10..100", loaded);
        EXPECT_EQ(u"\t100\t10 100..10", inverted);
        double lo = -1, hi = -1;
        ASSERT_EQ(S_OK, group->GetMappedMin(&lo));
        ASSERT_EQ(S_OK, group->GetMappedMax(&hi));
        if (answer == IDOK) {
            EXPECT_DOUBLE_EQ(1.0, lo) << "200 is held to the top, 127";
            EXPECT_DOUBLE_EQ(10.0 / 127, hi);
            EXPECT_TRUE(project->IsModified());
        } else {
            EXPECT_DOUBLE_EQ(10.0 / 127, lo);
            EXPECT_DOUBLE_EQ(100.0 / 127, hi);
            EXPECT_FALSE(project->IsModified());
        }
    }
}

// A parameter driven by a remote-control connection offers to remove it: the connection leaves
// the parameter's group, and the item is grayed after. Assigning a message is offered throughout;
// a remote control of another kind is not the dialog's to change (E_FAIL, no dialog).
TEST_F(ParamMenu, TheRemoteControlOfAParameterIsRemovedFromItsMenu) {
    Control volume, remote;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    CWidgetParamConnection* c = volume.GetWidgetConnection();
    // Gives the gray state of the two entries as a pair, assigning first and removing second, from
    // a menu built anew each time. The pair {0, MF_GRAYED} thus means that a remote control can be
    // assigned but there is none to remove.
    auto states = [&] {
        HMENU menu = ::CreatePopupMenu();
        for (UINT id : {parammenu::kEditRemoteControl, parammenu::kRemoveRemoteControl}) ::AppendMenuW(menu, MF_STRING, id, u"item");
        parammenu::AddParamMenuItems(project.get(), c, menu);
        const UINT edit = ::GetMenuState(menu, parammenu::kEditRemoteControl, MF_BYCOMMAND) & MF_GRAYED;
        const UINT remove = ::GetMenuState(menu, parammenu::kRemoveRemoteControl, MF_BYCOMMAND) & MF_GRAYED;
        ::DestroyMenu(menu);
        return std::pair{edit, remove};
    };
    ComPtr<IParamConnection> found;
    EXPECT_EQ(S_FALSE, parammenu::FindRemoteControlConnection(c, &found));
    EXPECT_EQ((std::pair{0u, UINT(MF_GRAYED)}), states());
    // A second connection of the same parameter, of the remote-control kind.
    ASSERT_EQ(S_OK, remote.ConnectIn(automation, u"Volume", 0.5, -1.0, &CONN_TYPE_CONTAINED, &CONTAINER_TRACK, 5,
                                     &PARAM_TYPE_VOLUME, 0));
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(S_OK, c->GetConnectionGroup(&group));
    // Counted while both connections are in the group, so the count after removal must be exactly
    // one less: the remote one goes and the control's own stays.
    ULONG before = 0;
    ASSERT_EQ(S_OK, group->GetConnectionCount(&before));
    ASSERT_EQ(S_OK, parammenu::FindRemoteControlConnection(c, &found));
    ASSERT_NE(found.Get(), nullptr);
    EXPECT_EQ((std::pair{0u, 0u}), states());

    BOOL handled = FALSE;
    // What was found is another control's connection and not a MIDI one. The command still counts
    // as handled, since the entry is this menu's; only its result says that it could not be
    // edited.
    EXPECT_EQ(E_FAIL, parammenu::HandleParamMenuCommand(parammenu::kEditRemoteControl, project.get(), c, &handled));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kRemoveRemoteControl, project.get(), c, &handled)));
    ULONG after = 0;
    ASSERT_EQ(S_OK, group->GetConnectionCount(&after));
    EXPECT_EQ(before - 1, after);
    // Lets go of the removed connection before the search is repeated, so a null result is not
    // confused with the old pointer.
    found.Reset();
    EXPECT_EQ(S_FALSE, parammenu::FindRemoteControlConnection(c, &found));
    EXPECT_EQ((std::pair{0u, UINT(MF_GRAYED)}), states());
    // Removing when there is nothing left is no error; it reports S_FALSE.
    EXPECT_EQ(S_FALSE, parammenu::RemoveRemoteControl(project.get(), c));
}

// A bus strip's remove-all takes the remote control off its mute and its solo at once; another
// bus's mute keeps its own.
TEST_F(ParamMenu, ABusStripRemovesTheRemoteControlOfItsMuteAndSoloAtOnce) {
    // These ids have to name the same parameters the strip binds its mute and solo buttons to.
    // With others, the remote controls would land in other groups and the search in the loop below
    // would find none.
    constexpr GUID kMute = {0xB7BDD951, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
    constexpr GUID kSolo = {0xB7BDD952, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
    CTopologyManager* topology = &project->GetProjectGraph()->Manager();
    LONG a = -1, b = -1;
    // Two buses of the same kind, so the second can show that the command stays within its own
    // strip. The ids start at -1 and are filled in by the call.
    ASSERT_EQ(S_OK, AddProjectBus(topology, kPlainBusKind, 1, TRUE, &a, nullptr));
    ASSERT_EQ(S_OK, AddProjectBus(topology, kPlainBusKind, 1, TRUE, &b, nullptr));
    CTVAudioBusStrip strip(int(a), nullptr, project.get(), FALSE), other(int(b), nullptr, project.get(), FALSE);
    ASSERT_EQ(S_OK, strip.ConnectStripParameters());
    ASSERT_EQ(S_OK, other.ConnectStripParameters());
    // Each row ties a button's connection to the bus and the parameter a remote control is bound
    // to: rows 0 and 1 belong to the strip that gets the command, row 2 to the other bus.
    struct Bound {
        CWidgetParamConnection* connection;
        LONG bus;
        const GUID* parameter;
    } const bound[] = {{strip.GetBusMuteButton().GetWidgetConnection(), a, &kMute},
                       {strip.GetBusSoloButton().GetWidgetConnection(), a, &kSolo},
                       {other.GetBusMuteButton().GetWidgetConnection(), b, &kMute}};
    // Declared after the strips, so the remote controls are destroyed before the buttons whose
    // parameters they share.
    Control remotes[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(bound[i].connection, nullptr);
        ASSERT_EQ(S_OK, remotes[i].ConnectIn(automation, u"Switch", 0.0, 0.0, &CONN_TYPE_CONTAINED, &CONTAINER_BUS,
                                             bound[i].bus, bound[i].parameter, 0));
        ComPtr<IParamConnection> found;
        ASSERT_EQ(S_OK, parammenu::FindRemoteControlConnection(bound[i].connection, &found)) << i;
    }
    strip.ApplyParameterCommand();
    for (int i = 0; i < 3; ++i) {
        ComPtr<IParamConnection> found;
        // Rows 0 and 1 must have lost their remote control, while row 2, the mute of the other
        // bus, must still have it.
        EXPECT_EQ(i < 2 ? S_FALSE : S_OK, parammenu::FindRemoteControlConnection(bound[i].connection, &found)) << i;
    }
}

// Remote Control assigns controller 7 on channel 1 through the dialog: the parameter then follows
// that controller as it comes in (and nothing else), the project is marked modified without an
// undo step, the assignment is listed for saving, and Remove Remote Control stops the following.
TEST_F(ParamMenu, RemoteControlMakesTheParameterFollowItsController) {
    Control volume;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    CWidgetParamConnection* c = volume.GetWidgetConnection();
    CMidiInConnectionMgr* manager = GetRemoteInputManager(project->GetSeq());
    ASSERT_NE(manager, nullptr);
    CRemoteControlMgr* list = project->GetSeq()->GetPerProjectHost()->GetRemoteControlMgr();
    // Cleared here because binding may have set the flag; the rounds below tie it to the answer
    // given.
    project->SetModifiedFlag(FALSE);
    const int undoBefore = project->GetUndoHistory().GetCount();
    // Cancel goes first: it must leave an empty list and an unmodified project, which could no
    // longer be told once OK had made the assignment.
    for (const int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer == IDOK ? "OK" : "Cancel");
        talvotest::ModalScript script;
        // Each flag starts at the opposite of what is expected, so a step that never ran fails the
        // checks after the script.
        BOOL noteChecked = FALSE, controllerEnabled = TRUE;
        script.steps = {
            [&] {
                HWND d = FindWindowW(nullptr, u"Remote Control");
                ASSERT_NE(d, nullptr);
                // A fresh assignment is a toggling note; its controller box is off.
                noteChecked = IsDlgButtonChecked(d, 1603) == BST_CHECKED;
                controllerEnabled = IsWindowEnabled(GetDlgItem(d, kRemoteController));
                // This click makes the assignment a controller, which turns the controller box on.
                // The box can be used only in the next step, when the posted click has been
                // handled, and that step checks it first.
                Click(d, 1152);
            },
            [&] {
                HWND d = FindWindowW(nullptr, u"Remote Control");
                ASSERT_NE(d, nullptr);
                EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kRemoteController)));
                SetDlgItemTextW(d, kRemoteController, u"7");
                SendMessageW(GetDlgItem(d, kRemoteChannel), CB_SETCURSEL, 0, 0);
                Click(d, answer);
            },
        };
        BOOL handled = FALSE;
        HRESULT hr = E_FAIL;
        script.Run([&] { return hr = parammenu::HandleParamMenuCommand(parammenu::kEditRemoteControl, project.get(), c, &handled); });
        EXPECT_TRUE(noteChecked);
        EXPECT_FALSE(controllerEnabled);
        EXPECT_EQ(answer == IDOK ? S_OK : S_FALSE, hr);
        // The assignment marks the project as changed so that it gets saved, though it adds no
        // step to the undo history, as the count after the loop shows.
        EXPECT_EQ(answer == IDOK, project->IsModified());
        EXPECT_EQ(answer == IDOK ? 1 : 0, list->GetCount());
    }
    EXPECT_EQ(undoBefore, project->GetUndoHistory().GetCount());
    ComPtr<IParamConnection> found;
    ASSERT_EQ(S_OK, parammenu::FindRemoteControlConnection(c, &found));
    // A plain pointer into the object that found holds. It is good only until found is reset, and
    // it is not used after that.
    auto* remote = dynamic_cast<CMidiInConnectionImpl*>(found.Get());
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(DWORD(CBaseMidiConnection::MT_CONTROLLER), remote->GetMsgType());
    EXPECT_EQ(7, remote->GetCtrlNum());
    // Channels are stored from 0, so the first entry of the channel list, channel 1, is 0 here.
    EXPECT_EQ(0, remote->GetChannel());
    EXPECT_TRUE(remote->IsRegistered());

    // A short message packs the status in the lowest byte, then the controller number, then the
    // value: controller 7 at 64 on channel 1 is 0x4007B0. OnShortMsg takes the message in, and
    // Drain must follow before its effect can be read from the parameter.
    auto feed = [&](DWORD message) {
        LONG t = 0;
        manager->OnShortMsg(message, &t);
        manager->Drain();
        double v = -1;
        c->GetAutomationValue(&v);
        return v;
    };
    // The control shows its parameter in its own range, 0 to 127.
    EXPECT_DOUBLE_EQ(0.0, feed(0xB0 | 7 << 8 | 0 << 16));
    EXPECT_DOUBLE_EQ(64.0, feed(0xB0 | 7 << 8 | 64 << 16));
    // Status 0xB1 is a controller on channel 2. This message and the next carry 127, so if either
    // got through, the value would jump from 64 and show it.
    EXPECT_DOUBLE_EQ(64.0, feed(0xB1 | 7 << 8 | 127 << 16));  // another channel
    EXPECT_DOUBLE_EQ(64.0, feed(0xB0 | 8 << 8 | 127 << 16));  // another controller
    EXPECT_DOUBLE_EQ(127.0, feed(0xB0 | 7 << 8 | 127 << 16));

    found.Reset();
    ASSERT_EQ(S_OK, parammenu::RemoveRemoteControl(project.get(), c));
    EXPECT_EQ(0, list->GetCount());
    // After removal the value 0 must not arrive: the parameter stays at 127, where the last
    // message left it. The manager has no connection registered any more, so the assignment is
    // gone from the input side as well as from the project's list.
    EXPECT_DOUBLE_EQ(127.0, feed(0xB0 | 7 << 8 | 0 << 16));
    EXPECT_EQ(0, manager->GetRegisteredCount());
}

// Remote Control on the connection's menu, made a controller of that number on channel 1.
HRESULT AssignController(CFenwirthMFCDoc* doc, CWidgetParamConnection* c, int controller) {
    // Two steps are needed: the first switches the dialog to a controller, and its number can be
    // typed only after that click has been handled. The result is S_OK when the assignment was
    // made; E_FAIL remains if the command never ran.
    talvotest::ModalScript script;
    script.steps = {
        [&] {
            HWND d = FindWindowW(nullptr, u"Remote Control");
            ASSERT_NE(d, nullptr);
            Click(d, 1152);
        },
        [&] {
            HWND d = FindWindowW(nullptr, u"Remote Control");
            ASSERT_NE(d, nullptr);
            SetDlgItemInt(d, kRemoteController, UINT(controller), FALSE);
            SendMessageW(GetDlgItem(d, kRemoteChannel), CB_SETCURSEL, 0, 0);
            Click(d, IDOK);
        },
    };
    BOOL handled = FALSE;
    HRESULT hr = E_FAIL;
    script.Run([&] { return hr = parammenu::HandleParamMenuCommand(parammenu::kEditRemoteControl, doc, c, &handled); });
    return hr;
}

std::string FileBytes(const std::string& path) {
    // Binary, so that line ends are not translated and the comparison is of the true bytes. A file
    // that can't be opened gives an empty string, which is why the caller checks that the first
    // one is not empty.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One track with a single note, in the CSV form of a MIDI file: 960 ticks to the quarter note and
// 500000 microseconds for each, which is 120 beats a minute. The note lasts 480 ticks, half a
// beat, and the track ends at 1920, after two beats.
constexpr const char* kOneMidiTrack =
    "0, 0, Header, 1, 1, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n1, 480, Note_off_c, 0, 60, 0\n"
    "1, 1920, End_track\n0, 0, End_of_file\n";

// A MIDI track's volume and pan assigned to controllers 7 and 10: what comes in sets the track's
// own values (as its strip shows and its file keeps them), and the assignments, with one of the
// chorus send by a stepping system-exclusive message, outlive a save and a reopen, where they
// still work, a second save giving the same bytes.
TEST_F(ParamMenu, AMidiTracksAssignmentsSetItsValuesAndOutliveSaveAndReopen) {
    const std::string first = dir.file("first.tvp"), second = dir.file("second.tvp");
    // Takes the document as an argument, since messages go first to the song and later to the
    // reopened project, each through the manager of its own sequence.
    auto feed = [](CFenwirthMFCDoc* doc, DWORD message) {
        CMidiInConnectionMgr* manager = GetRemoteInputManager(doc->GetSeq());
        ASSERT_NE(manager, nullptr);
        LONG t = 0;
        manager->OnShortMsg(message, &t);
        manager->Drain();
    };
    auto firstTrack = [](CFenwirthMFCDoc* doc) {
        CTrack* track = nullptr;
        return SUCCEEDED(doc->GetSeq()->GetTrack(0, &track)) ? track : nullptr;
    };
    {
        std::unique_ptr<CFenwirthMFCDoc> song = OpenCsvSong(kOneMidiTrack);
        ASSERT_NE(song, nullptr);
        CTrack* track = firstTrack(song.get());
        ASSERT_NE(track, nullptr);
        ASSERT_FALSE(track->IsAudioTrack());
        IUnknown* doc = song->GetSeq()->GetAudioDocumentInterface();
        ASSERT_NE(doc, nullptr);
        // The connection wants the track's id and not its place in the list, so index 0 is
        // translated first.
        const LONG id = LONG(song->GetSeq()->TrackIndexToId(0));
        Control volume, pan, chorus;
        ASSERT_EQ(S_OK, chorus.ConnectIn(doc, u"Chorus", 0.0, 0.0, &GUID_WidgetConnection, &CONTAINER_TRACK, id,
                                         &PARAM_TYPE_CONTROLLER, 93));
        // The volume starts at 101/127, a value that none of the messages below sends, so a match
        // afterwards can't be the starting value left untouched.
        ASSERT_EQ(S_OK, volume.ConnectIn(doc, u"Volume", 101.0 / 127.0, 101.0 / 127.0, &GUID_WidgetConnection,
                                         &CONTAINER_TRACK, id, &PARAM_TYPE_CONTROLLER, 7));
        ASSERT_EQ(S_OK, pan.ConnectIn(doc, u"Pan", 0.5, 0.5, &GUID_WidgetConnection, &CONTAINER_TRACK, id,
                                      &PARAM_TYPE_CONTROLLER, 10));
        // The reference was needed only to bind the three controls and is given back here.
        doc->Release();
        // Volume, pan and chorus are assigned in this order; after the reopen the stepping
        // assignment is looked for at index 2 of the list, which relies on it.
        ASSERT_EQ(S_OK, AssignController(song.get(), volume.GetWidgetConnection(), 7));
        ASSERT_EQ(S_OK, AssignController(song.get(), pan.GetWidgetConnection(), 10));
        // The chorus send by a 14-bit system-exclusive message stepping up and down, on a taper.
        ASSERT_EQ(S_OK, AssignController(song.get(), chorus.GetWidgetConnection(), 93));
        ComPtr<IParamConnection> found;
        ASSERT_EQ(S_OK, parammenu::FindRemoteControlConnection(chorus.GetWidgetConnection(), &found));
        // The dialog made this a plain controller assignment. It is rewritten here field by field,
        // so that the saved file has to carry a message type, a frame, a curve, a mode and step
        // sizes as well as a number and a channel.
        auto* sysex = dynamic_cast<CMidiInConnectionImpl*>(found.Get());
        ASSERT_NE(sysex, nullptr);
        const BYTE prefix[] = {0xF0, 0x43, 0x10, 0x4C}, suffix[] = {0xF7};
        ASSERT_EQ(S_OK, sysex->SetMsgType(CBaseMidiConnection::MT_SYSX_14BIT_LSB_FIRST));
        ASSERT_EQ(S_OK, sysex->SetSysxPrefix(prefix, 4));
        ASSERT_EQ(S_OK, sysex->SetSysxSuffix(suffix, 1));
        ASSERT_EQ(S_OK, sysex->SetCurve(CBaseMidiConnection::CURVE_TAPER));
        ASSERT_EQ(S_OK, sysex->SetMode(CMidiInConnectionImpl::MODE_RELATIVE_STEP));
        // In this mode the incoming value picks a step instead of a position: 1 moves the
        // parameter up by a hundredth and 127 moves it down by as much.
        sysex->SetStep(1, 0.01f);
        sysex->SetStep(127, -0.01f);
        // Dropped before the song goes out of scope, so no connection is kept alive beyond its
        // project. The plain pointer taken from it is not used again.
        found.Reset();
        const int undoBefore = song->GetUndoHistory().GetCount();
        // Both ends of the range and a value between them: 0 gives 0, 64 gives 64/127, about
        // 0.504, and 127 gives 1. The strip is read directly, not the control, to see that the
        // track's own volume was set.
        for (auto [value, volumeIs] : {std::pair{0, 0.0}, {64, 64.0 / 127.0}, {127, 1.0}}) {
            feed(song.get(), 0xB0 | 7 << 8 | DWORD(value) << 16);
            EXPECT_NEAR(volumeIs, track->GetStrip().GetVolume(), 1e-9) << "CC 7 = " << value;
        }
        feed(song.get(), 0xB0 | 10 << 8 | 0 << 16);
        EXPECT_NEAR(0.0, track->GetStrip().GetPan(), 1e-9);
        // Switched on, as a value set on the strip is: the track sends and keeps it.
        double starting = -1.0;
        // Being set is not enough: the call must report the starting controller as switched on,
        // and its value must be the last one received, 127/127 = 1 for the volume and 0 for the
        // pan.
        EXPECT_TRUE(track->GetStrip().GetStartingController(7, &starting));
        EXPECT_NEAR(1.0, starting, 1e-9);
        EXPECT_TRUE(track->GetStrip().GetStartingController(10, &starting));
        EXPECT_NEAR(0.0, starting, 1e-9);
        EXPECT_EQ(undoBefore, song->GetUndoHistory().GetCount()) << "a controller's move is no step of the history";
        // The volume is left at 32/127 for the save, which differs both from the starting 101/127
        // and from the end values, so finding it after the reopen shows that the controller's
        // value was stored.
        feed(song.get(), 0xB0 | 7 << 8 | 32 << 16);
        ASSERT_TRUE(song->OnSaveDocument(TalvoWidePath(first).c_str())) << song->GetLastFileResult();
    }
    std::unique_ptr<CFenwirthMFCDoc> reopened = NewDoc();
    ASSERT_TRUE(reopened->OnOpenDocument(TalvoWidePath(first).c_str())) << reopened->GetLastFileResult();
    // The engine still pointed at another sequence; it has to be moved to the reopened one before
    // its assignments can be tried.
    engine->SetEngineSeq(reopened->GetSeq());
    CRemoteControlMgr* list = reopened->GetSeq()->GetPerProjectHost()->GetRemoteControlMgr();
    // Three assignments of two kinds: two plain controllers and the system-exclusive one, whose
    // type, mode and curve are checked next.
    ASSERT_EQ(3, list->GetCount()) << "every assignment was saved and read back";
    const auto* stepping = dynamic_cast<CMidiInConnectionImpl*>(list->GetAt(2));
    ASSERT_NE(stepping, nullptr);
    EXPECT_EQ(DWORD(CBaseMidiConnection::MT_SYSX_14BIT_LSB_FIRST), stepping->GetMsgType());
    EXPECT_EQ(DWORD(CMidiInConnectionImpl::MODE_RELATIVE_STEP), stepping->GetMode());
    EXPECT_EQ(DWORD(CBaseMidiConnection::CURVE_TAPER), stepping->GetCurve());
    CTrack* track = firstTrack(reopened.get());
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(32.0 / 127.0, track->GetStrip().GetVolume(), 1e-9) << "the volume the controller left";
    EXPECT_NEAR(0.0, track->GetStrip().GetPan(), 1e-9);
    // Saved again before any message is fed in: a controller's move would change the volume or the
    // pan, and the two files would then differ for that reason.
    ASSERT_TRUE(reopened->OnSaveDocument(TalvoWidePath(second).c_str())) << reopened->GetLastFileResult();
    const std::string a = FileBytes(first), b = FileBytes(second);
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "a second save differs: " << a.size() << " and " << b.size() << " bytes";
    // Both controllers are sent to the top, away from the stored 32/127 and 0, so the values of 1
    // can come only from assignments that are registered and working after the reopen.
    feed(reopened.get(), 0xB0 | 7 << 8 | 127 << 16);
    feed(reopened.get(), 0xB0 | 10 << 8 | 127 << 16);
    EXPECT_NEAR(1.0, track->GetStrip().GetVolume(), 1e-9) << "the reopened assignment still works";
    EXPECT_NEAR(1.0, track->GetStrip().GetPan(), 1e-9);
}

// The gang dialog behind Manage Gang's name-and-colour button: it shows the gang's name, the
// colour picker's choice replaces the colour, and at OK both are set at once (Cancel of Manage Gang
// keeps them) and every member's control shows the new colour; a cancelled picker or gang dialog
// changes nothing. New Gang offers a numbered name and makes the gang with the colour chosen.
TEST_F(ParamMenu, TheGangDialogSetsNameAndColourAndTheMembersControlsTakeTheColour) {
    Control first, second;
    ASSERT_EQ(S_OK, Bind(first, 5));
    ASSERT_EQ(S_OK, Bind(second, 6));
    ASSERT_EQ(S_OK, project->DeleteAllGangs(automation));
    GUID drums = GUID_NULL;
    ASSERT_EQ(S_OK, project->CreateGang(automation, &drums, 0x0000FF, u"Drums"));
    BOOL handled = FALSE;
    // Both controls join the same gang, so the later checks can see a colour change reach a member
    // whose menu was not the one used.
    for (Control* c : {&first, &second})
        ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kFirstGang, project.get(),
                                                                c->GetWidgetConnection(), &handled)));
    ASSERT_EQ(COLORREF(0x0000FF), first.GetIndicatorColour());
    ComPtr<IParamGang> gang;
    ASSERT_EQ(S_OK, first.GetWidgetConnection()->GetGang(&gang));
    // The second colour is picked in the two rounds that must not keep it; seeing it on the gang
    // or on a control would mean that a Cancel had been ignored.
    const COLORREF green = RGB(30, 180, 90), other = RGB(1, 2, 3);

    auto dialogName = [](HWND d) {
        WCHAR text[300] = {};
        GetDlgItemTextW(d, kGangsName, text, 300);
        return std::u16string(text);
    };
    // In the picker: the colour's three fields typed, then the button given.
    auto pick = [](COLORREF colour, int button) {
        HWND picker = FindWindowW(nullptr, u"Color");
        ASSERT_NE(picker, nullptr);
        // The picker is the system's colour dialog. Its three number fields are filled one by one,
        // each with one component taken out of the packed colour, and the button given then
        // accepts or drops them.
        SetDlgItemInt(picker, COLOR_RED, GetRValue(colour), FALSE);
        SetDlgItemInt(picker, COLOR_GREEN, GetGValue(colour), FALSE);
        SetDlgItemInt(picker, COLOR_BLUE, GetBValue(colour), FALSE);
        Click(picker, button);
    };
    // One run through the dialogs: how the picker and the gang dialog are answered, and the colour
    // and name the gang must have afterwards. The rounds build on each other. The first renames
    // Drums to Beats and keeps the colour, the second must leave both as they are, and the third
    // sets green and Strings.
    struct Round {
        const char* what;
        COLORREF picked;
        int pickerAnswer, gangAnswer;
        COLORREF colour;  // the gang's afterwards
        const char16_t* name;
    };
    const Round rounds[] = {
        {"picker cancelled, gang dialog OK", other, IDCANCEL, IDOK, 0x0000FF, u"Beats"},
        {"picked, gang dialog cancelled", other, IDOK, IDCANCEL, 0x0000FF, u"Beats"},
        {"picked and OK", green, IDOK, IDOK, green, u"Strings"},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        project->SetModifiedFlag(FALSE);
        // Read before the dialog opens, since the name changes from round to round, and what the
        // dialog shows has to be the present one.
        const std::u16string before = GangNameOf(automation, drums);
        HWND d = nullptr, g = nullptr;
        std::u16string shown;
        talvotest::ModalScript script;
        script.steps = {
            [&] {
                d = FindWindowW(nullptr, u"Manage Gang");
                ASSERT_NE(d, nullptr);
                Click(d, kManageGangRename);
            },
            [&] {
                // Gang Properties stays open under the picker, so this handle still serves the
                // step that types the name and gives the answer.
                g = FindWindowW(nullptr, u"Gang Properties");
                ASSERT_NE(g, nullptr);
                shown = dialogName(g);
                Click(g, kGangsPick);
            },
            [&] { pick(r.picked, r.pickerAnswer); },
            [&] {
                // A name is typed in the cancelled round too, so Cancel has something to throw
                // away apart from the colour.
                SetDlgItemTextW(g, kGangsName, r.name);
                Click(g, r.gangAnswer);
            },
            [&] { Click(d, IDCANCEL); },
        };
        script.Run([&] {
            return parammenu::HandleParamMenuCommand(parammenu::kManageGang, project.get(), first.GetWidgetConnection(),
                                                     &handled);
        });
        EXPECT_FALSE(script.quitLeft);
        EXPECT_EQ(before, shown);
        EXPECT_EQ(r.colour, COLORREF(parammenu::GangColour(gang.Get())));
        EXPECT_EQ(r.name, GangNameOf(automation, drums));
        EXPECT_EQ(r.colour, first.GetIndicatorColour());
        EXPECT_EQ(r.colour, second.GetIndicatorColour()) << "every member's control shows the gang's colour";
        // Manage Gang is cancelled in each round, so the flag depends on the answer to the inner
        // dialog alone. In the first round the new name is enough to set it, with the colour
        // unchanged.
        EXPECT_EQ(r.gangAnswer == IDOK, project->IsModified() != FALSE);
    }

    // New Gang: a numbered default name, the colour picked, the parameter in the new gang.
    const int counter = CGangsDialog::Counter();
    std::u16string offered;
    talvotest::ModalScript script;
    script.steps = {
        [&] {
            HWND g = FindWindowW(nullptr, u"Gang Properties");
            ASSERT_NE(g, nullptr);
            offered = dialogName(g);
            Click(g, kGangsPick);
        },
        [&] { pick(RGB(200, 40, 160), IDOK); },
        [&] { Click(FindWindowW(nullptr, u"Gang Properties"), IDOK); },
    };
    script.Run([&] {
        return parammenu::HandleParamMenuCommand(parammenu::kNewGang, project.get(), second.GetWidgetConnection(),
                                                 &handled);
    });
    // The number offered is one more than the count so far: with none made yet the name is "Gang
    // 1". The digits are plain ASCII and can be widened one by one.
    const std::string number = std::to_string(counter + 1);
    EXPECT_EQ(u"Gang " + std::u16string(number.begin(), number.end()), offered) << "numbered from 1";
    EXPECT_EQ(counter + 1, CGangsDialog::Counter()) << "an OK counts";
    ComPtr<IParamGang> made;
    ASSERT_EQ(S_OK, second.GetWidgetConnection()->GetGang(&made));
    EXPECT_EQ(RGB(200, 40, 160), COLORREF(parammenu::GangColour(made.Get())));
    EXPECT_EQ(RGB(200, 40, 160), second.GetIndicatorColour());
    // Making a gang for the second control takes it out of the old one, and its new colour must
    // not spread to the member left behind.
    EXPECT_EQ(green, first.GetIndicatorColour()) << "the other control stays in its gang";
}

// New Gang offers the default gangs' colour ("A" to "X") at the place the new gang takes in the
// list, going round after "X", whatever colours the listed gangs have.
TEST_F(ParamMenu, NewGangOffersTheDefaultColourOfItsPlaceInTheList) {
    Control volume;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    struct Case {
        int listed;
        // 24 colours are used in turn, by the number of gangs already listed: with 23 listed the
        // last one is offered, with 24 the first again (24 mod 24 = 0) and with 25 the second.
        DWORD offered;  // the default gangs' table, by hand
    } const cases[] = {{0, 0x020000FF}, {3, 0x02FFFF00}, {23, 0x02404040}, {24, 0x020000FF}, {25, 0x0200FF00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        // Each case starts from an empty list, which also frees the parameter from the gang the
        // last case made; otherwise the place of the new gang would be off.
        ASSERT_EQ(S_OK, project->DeleteAllGangs(automation));
        for (int i = 0; i < c.listed; ++i) {
            GUID id = GUID_NULL;
            // The listed gangs all get a colour that no case expects, so an offer copied from one
            // of them would fail.
            ASSERT_EQ(S_OK, project->CreateGang(automation, &id, 0x02123456, u"Listed"));
        }
        talvotest::ModalScript script;
        // OK without touching the colour, so the gang keeps the one offered and it can be read
        // back from there.
        script.steps = {[&] { Click(FindWindowW(nullptr, u"Gang Properties"), IDOK); }};
        BOOL handled = FALSE;
        script.Run([&] {
            return parammenu::HandleParamMenuCommand(parammenu::kNewGang, project.get(), volume.GetWidgetConnection(),
                                                     &handled);
        });
        EXPECT_FALSE(script.quitLeft);
        ComPtr<IParamGang> made;
        ASSERT_EQ(S_OK, volume.GetWidgetConnection()->GetGang(&made));
        EXPECT_EQ(c.offered, parammenu::GangColour(made.Get()));
        // The new gang is added to those listed and replaces none of them.
        EXPECT_EQ(size_t(c.listed + 1), parammenu::NumberedGangs(project.get()).size());
    }
}

// Manage Gang names each member by its parameter, where it is (the registered name of its
// category, left out for a MIDI volume, pan, reverb or chorus controller) and its track's number.
TEST_F(ParamMenu, ManageGangNamesTheMembersByParameterPlaceAndNumber) {
    Control volume, controller7, controller11;
    ASSERT_EQ(S_OK, Bind(volume, 5));
    // The three members have track ids 5, 6 and 7 and differ in kind, so each row can be told
    // apart by its name and its number.
    ASSERT_EQ(S_OK, controller7.ConnectIn(automation, u"CC7", 0.5, -1.0, &GUID_WidgetConnection, &CONTAINER_TRACK, 6,
                                          &PARAM_TYPE_CONTROLLER, 7));
    ASSERT_EQ(S_OK, controller11.ConnectIn(automation, u"CC11", 0.5, -1.0, &GUID_WidgetConnection, &CONTAINER_TRACK, 7,
                                           &PARAM_TYPE_CONTROLLER, 11));
    ASSERT_EQ(S_OK, project->DeleteAllGangs(automation));
    GUID drums = GUID_NULL;
    ASSERT_EQ(S_OK, project->CreateGang(automation, &drums, 0x0000FF, u"Drums"));
    BOOL handled = FALSE;
    for (Control* c : {&volume, &controller7, &controller11})
        ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kFirstGang, project.get(),
                                                                c->GetWidgetConnection(), &handled)));
    const std::vector<std::u16string> rows = MemberNames(volume.GetWidgetConnection());
    // The number is the track id plus one: 5, 6 and 7 show as 6, 7 and 8. Controller 7 is a MIDI
    // volume and loses the category, while controller 11 keeps it. The rows are sorted as text,
    // which puts CC11 before CC7.
    EXPECT_EQ((std::vector<std::u16string>{u"CC11 Mixer 8", u"CC7 7", u"Volume Mixer 6"}), rows);
}

// A bus's parameter is numbered by the bus's place in its list, not by its id; a hardware output's parameter is named
// by the output bus.
TEST_F(ParamMenu, ManageGangNumbersBusMembersByTheirPlaceAndNamesOutputsByTheirBus) {
    CTopologyManager& topology = project->GetProjectGraph()->Manager();
    IAudioBus* main = nullptr;
    ASSERT_EQ(S_OK, topology.GetBusAt(0, kMainBusKind, &main));
    const LONG mainId = main->GetBusId();
    CString mainName;
    ASSERT_EQ(S_OK, topology.GetBusName(mainId, &mainName));
    // An empty bus name would make the last check pass without showing that the name is used.
    ASSERT_FALSE(mainName.IsEmpty());
    // The bus stands at place 0 and is shown as 1. With an id of 0 as well, numbering by id would
    // give the same 1 and go unnoticed.
    ASSERT_NE(mainId, 0) << "the id must differ from the place for the number to tell them apart";
    Control bus, output;
    ASSERT_EQ(S_OK, bus.ConnectIn(automation, u"Bus Vol", 0.5, -1.0, &GUID_WidgetConnection, &CONTAINER_BUS, mainId,
                                  &PARAM_TYPE_VOLUME, 0));
    // The same bus id under another container: this is a parameter of the hardware output, which
    // the dialog is to describe by the bus's name instead of a category.
    ASSERT_EQ(S_OK, output.ConnectIn(automation, u"Out Gain", 0.5, -1.0, &GUID_WidgetConnection, &CATID_HwOutput,
                                     mainId, &kHwOutputParamTypes[0], 0));
    ASSERT_EQ(S_OK, project->DeleteAllGangs(automation));
    GUID outs = GUID_NULL;
    ASSERT_EQ(S_OK, project->CreateGang(automation, &outs, 0x00FF00, u"Outs"));
    BOOL handled = FALSE;
    for (Control* c : {&bus, &output})
        ASSERT_TRUE(SUCCEEDED(parammenu::HandleParamMenuCommand(parammenu::kFirstGang, project.get(),
                                                                c->GetWidgetConnection(), &handled)));
    const std::vector<std::u16string> rows = MemberNames(bus.GetWidgetConnection());
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(u"Bus Vol", rows[0].substr(0, 7)) << std::string(rows[0].begin(), rows[0].end());
    // Only the first word group and the last number are checked, as the category's name stands
    // between them. Everything from the last space on must be " 1".
    EXPECT_EQ(u" 1", rows[0].substr(rows[0].rfind(u' '))) << std::string(rows[0].begin(), rows[0].end());
    EXPECT_EQ(u"Out Gain " + std::u16string(mainName.GetString()) + u" 1", rows[1]);
}

// The remote-control view's line for each kind of message, channels counted from 1, a system-
// exclusive frame in hex around its value; the parameter by its name, else its kind.
TEST_F(ParamMenu, TheRemoteControlViewDescribesEachKindOfAssignment) {
    CMidiInConnectionMgr* manager = GetRemoteInputManager(project->GetSeq());
    ASSERT_NE(manager, nullptr);
    IUnknown* document = project->GetSeq()->GetPerProjectHost()->GetAudioDocument();
    using B = CBaseMidiConnection;
    // The table gives the message type, the number and channel as stored, and the line expected.
    // Stored channels count from 0 and shown ones from 1, so 15 reads as "channel 16".
    struct Case {
        DWORD type;
        WORD number, channel;
        const char16_t* name;  // null: none, the kind of a MIDI track's controller 10 instead
        const char16_t* line;
    } cases[] = {
        {B::MT_CONTROLLER, 7, 0, u"Cutoff", u"Cutoff: controller 7, channel 1"},
        {B::MT_NRPN, 300, 15, u"Cutoff", u"Cutoff: NRPN 300, channel 16"},
        {B::MT_RPN, 0, 1, u"Cutoff", u"Cutoff: RPN 0, channel 2"},
        {B::MT_WHEEL, 0, 2, u"Cutoff", u"Cutoff: pitch wheel, channel 3"},
        {B::MT_NOTE_TOGGLE, 60, 0, u"Cutoff", u"Cutoff: note 60 toggles, channel 1"},
        {B::MT_NOTE_GATE, 61, 9, u"Cutoff", u"Cutoff: note 61 gates, channel 10"},
        {B::MT_CHANNEL_AFTERTOUCH, 0, 0, u"Cutoff", u"Cutoff: channel aftertouch, channel 1"},
        {B::MT_SYSX_14BIT_LSB_FIRST, 0, 0, u"Cutoff", u"Cutoff: system exclusive F0 43 10, value, F7"},
        {B::MT_CONTROLLER, 10, 0, nullptr, u"Pan: controller 10, channel 1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.line, k.line + std::char_traits<char16_t>::length(k.line)));
        CMidiInConnectionImpl* c = nullptr;
        ASSERT_EQ(S_OK, CMidiInConnectionImpl::Create(document, manager, &c));
        const BYTE prefix[] = {0xF0, 0x43, 0x10}, suffix[] = {0xF7};
        EXPECT_EQ(S_OK, c->SetMsgType(k.type));
        EXPECT_EQ(S_OK, c->SetChannel(k.channel));
        // The same number goes into each of the four number fields, whatever the type. The setters
        // have to accept it, even 300, which is beyond a 7-bit controller number, and the line
        // must then pick out what belongs to its type: pitch wheel and aftertouch show no number
        // at all.
        EXPECT_EQ(S_OK, c->SetCtrlNum(k.number));
        EXPECT_EQ(S_OK, c->SetNrpnNum(k.number));
        EXPECT_EQ(S_OK, c->SetRpnNum(k.number));
        EXPECT_EQ(S_OK, c->SetNoteNum(k.number));
        EXPECT_EQ(S_OK, c->SetSysxPrefix(prefix, 3));
        EXPECT_EQ(S_OK, c->SetSysxSuffix(suffix, 1));
        // The connection is locked while its name or parameter is set and unlocked before it is
        // described.
        ASSERT_EQ(S_OK, c->Lock(TRUE));
        if (k.name) {
            WCHAR name[16] = u"Cutoff";
            EXPECT_EQ(S_OK, c->SetName(name));
        } else {
            // With no name set, the description has to fall back on the kind of parameter: a
            // controller with number 10 reads as "Pan". That 10 is the parameter's own number and
            // is set apart from the controller number of the message, though the row uses the same
            // one for both.
            GUID controller = PARAM_TYPE_CONTROLLER;
            EXPECT_EQ(S_OK, c->SetParameterAttributes(&controller, 10));
        }
        EXPECT_EQ(S_OK, c->Lock(FALSE));
        EXPECT_EQ(CString(k.line), DescribeRemoteAssignment(project->GetSeq(), c));
        // Create handed over a reference, which is given back at the end of each case.
        c->Release();
    }
    // A null connection gives an empty line, not a failure, so a caller can pass on what it found
    // without checking it first.
    EXPECT_TRUE(DescribeRemoteAssignment(project->GetSeq(), nullptr).IsEmpty());
}

}  // namespace
