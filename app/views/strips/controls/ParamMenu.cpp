/*
 * Fills the context menu of a control tied to an automatable parameter and carries out the
 * commands picked from it, covering gangs, record arming, snapshots, mapping ends and remote
 * control assignments. Gangs are listed under consecutive ids, and a pick is resolved by
 * subtracting the first id and indexing a freshly read NumberedGangs, so menu and command rely on
 * that list keeping its order in between. The surround form puts five parameters into one menu,
 * each with its own block of gang ids. The start and size of these blocks stay in two variables
 * from building to picking, so the menu must be built before a pick can be translated. The
 * translated command then runs through the single form's handler for the one parameter it belongs
 * to.
 */
#include "app/views/strips/controls/ParamMenu.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/RemoteControlInput.h"
#include "app/TransportCommands.h"
#include "app/gangs/GangsDialog.h"
#include "app/gangs/ManageGangDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/remote/RemoteControlView.h"
#include "app/views/strips/controls/RemoteControlDlg.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "foundation/AutomationTypeLib.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "model/engine/RemoteConnections.h"
#include "ui/framework/bars/ColorMenu.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/String.h"
#include "surfaces/MidiInConnectionImpl.h"
#include "surfaces/MidiInConnectionMgr.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Dialog.h"
#include "platform/user/Menu.h"

namespace parammenu {

namespace {

// String resource ids for Text, which takes the wording given at the call when the resource yields
// nothing.
constexpr UINT kNewGangText = 17941, kSaveQuickGangText = 17942;
// The hint sent through NotifyViews once the quick gang has been merged into another gang or
// disengaged.
constexpr UINT kHintGangs = 13;
// The parameters whose automation the menu can switch off: those of MIDI data.
constexpr GUID kMidiParameters[] = {PARAM_TYPE_CONTROLLER, PARAM_TYPE_MIDI_6, PARAM_TYPE_MIDI_1, PARAM_TYPE_MIDI_2,
                                    PARAM_TYPE_MIDI_9};

// A face of the project's automation document; null without one.
template <class Face>
ComPtr<Face> AutomationFace(CFenwirthMFCDoc* host, const IID& iid) {
    ComPtr<Face> face;
    // The getter hands over a reference, which is released below whether or not the query
    // succeeds; the returned face then holds one of its own.
    IUnknown* automation = host && host->GetSeq() ? host->GetSeq()->GetAudioDocumentInterface() : nullptr;
    if (automation) {
        automation->QueryInterface(iid, reinterpret_cast<void**>(&face));
        automation->Release();
    }
    return face;
}

ComPtr<fwauto::IParamGangs> Gangs(CFenwirthMFCDoc* host) {
    return AutomationFace<fwauto::IParamGangs>(host, fwauto::IID_IParamGangs);
}

ComPtr<fwauto::IAutomationDoc> AutomationOf(CFenwirthMFCDoc* host) {
    return AutomationFace<fwauto::IAutomationDoc>(host, fwauto::IID_IAutomationDoc);
}

// Callers test the returned pointer, not a result code: a null connection simply gives a null
// gang.
ComPtr<IParamGang> GangOf(CWidgetParamConnection* c) {
    ComPtr<IParamGang> gang;
    if (c) c->GetGang(&gang);
    return gang;
}

// Compares the gangs' ids, not their pointers. Null on either side or a failed GetID counts as
// different, so a control without a gang gets no check mark in the submenu and is not taken for a
// member of the quick gang.
bool SameGang(IParamGang* a, IParamGang* b) {
    if (!a || !b) return false;
    GUID x{}, y{};
    return SUCCEEDED(a->GetID(&x)) && SUCCEEDED(b->GetID(&y)) && x == y;
}

// The gang's member groups, each with a reference.
std::vector<ComPtr<IParamConnectionGroup>> MembersOf(IParamGang* gang) {
    // A copy of the list, so that callers can Unadvise members while they walk it without changing
    // an enumeration that is still running.
    std::vector<ComPtr<IParamConnectionGroup>> members;
    ComPtr<IEnumParamConnectionGroups> list;
    if (gang && SUCCEEDED(gang->EnumParamConnectionGroups(&list)) && list)
        for (;;) {
            ComPtr<IParamConnectionGroup> g;
            ULONG fetched = 0;
            // Next answers S_FALSE at the end of the list, which SUCCEEDED would let through, so
            // the test is for S_OK exactly.
            if (list->Next(1, &g, &fetched) != S_OK || fetched != 1 || !g) break;
            members.push_back(g);
        }
    return members;
}

// Only the type decides; the number is fetched because the call delivers both. A null connection
// or a failed read counts as no MIDI parameter.
bool IsMidiParameter(CWidgetParamConnection* c) {
    GUID type = GUID_NULL;
    DWORD number = 0;
    if (!c || FAILED(c->GetParameterAttributes(&type, &number))) return false;
    for (const GUID& midi : kMidiParameters)
        if (type == midi) return true;
    return false;
}

// A project without a quick gang needs no test of its own here, since SameGang answers false for
// null.
bool InQuickGang(CFenwirthMFCDoc* host, CWidgetParamConnection* c) {
    const ComPtr<IParamGang> own = GangOf(c);
    return host && own && SameGang(own.Get(), host->GetQuickGang());
}

ComPtr<IParamConnectionGroup> GroupOf(CWidgetParamConnection* c) {
    ComPtr<IParamConnectionGroup> group;
    if (c) c->GetConnectionGroup(&group);
    return group;
}

// One end of the group's gang mapping becomes its present value; in a gang, the gang's mapping
// turns custom first so that the end counts.
HRESULT SetMappedEnd(CWidgetParamConnection* c, bool maximum) {
    const ComPtr<IParamConnectionGroup> group = GroupOf(c);
    if (!group) return E_FAIL;
    // Read before the mapping mode is touched, so a failed read leaves the gang's mapping as it
    // was.
    double value = 0.0;
    HRESULT hr = group->GetValue(&value);
    if (FAILED(hr)) return hr;
    if (const ComPtr<IParamGang> gang = GangOf(c)) {
        hr = gang->SetMappingMode(fwauto::GANG_MAPPINGMODE_CUSTOM);
        if (FAILED(hr)) return hr;
    }
    // Only one end moves: with a present value of 0.3 and maximum set, the mapped maximum becomes
    // 0.3 and the minimum stays where it was.
    return maximum ? group->SetMappedMax(value) : group->SetMappedMin(value);
}

CString Text(UINT id, const WCHAR* fallback) {
    CString s;
    if (!s.LoadString(id) || s.IsEmpty()) s = fallback;
    return s;
}

}  // namespace

// Asks for the first member only, since one is enough for the answer. A null gang or a failed
// enumeration counts as empty.
bool GangHasMembers(IParamGang* gang) {
    ComPtr<IEnumParamConnectionGroups> groups;
    if (!gang || FAILED(gang->EnumParamConnectionGroups(&groups)) || !groups) return false;
    ComPtr<IParamConnectionGroup> first;
    ULONG fetched = 0;
    return groups->Next(1, &first, &fetched) == S_OK && fetched == 1;
}

// The numbering behind every gang item: a gang's index here plus the menu's first id is its
// command. Ids that no longer lead to a gang are left out before numbering, so there are no holes:
// of A, B and C with B not found, A is 0 and C is 1.
std::vector<GUID> NumberedGangs(CFenwirthMFCDoc* host) {
    std::vector<GUID> numbered;
    ComPtr<fwauto::IParamGangs> gangs = Gangs(host);
    if (!gangs) return numbered;
    for (GUID id : host->GetGangList()) {
        ComPtr<IParamGang> gang;
        if (SUCCEEDED(gangs->Find(&id, &gang)) && gang) numbered.push_back(id);
    }
    return numbered;
}

// S_OK means a gang was created and its id handed to the caller; S_FALSE means the dialog was
// cancelled or the name left empty, and nothing was created. Callers must therefore test for S_OK,
// not for mere success.
HRESULT CreateGangInteractive(CFenwirthMFCDoc* host, GUID* id) {
    if (!host || !id) return E_POINTER;
    IUnknown* automation = host->GetSeq() ? host->GetSeq()->GetAudioDocumentInterface() : nullptr;
    if (!automation) return E_FAIL;
    // Offered first: the default gangs' colour at the new one's place in the list, so that gangs
    // made after "A" to "X" go on through the same colours.
    COLORREF colour = CFenwirthDoc::DefaultGangColour(NumberedGangs(host).size());
    // The colour goes in by address and is read again after the dialog closes, so what the dialog
    // leaves there is the new gang's colour.
    CGangsDialog dialog(AfxGetMainWnd(), kGangsDefaultName, &colour);
    HRESULT hr = S_FALSE;
    if (dialog.DoModal() == IDOK && !dialog.GetName().IsEmpty())
        hr = host->CreateGang(automation, id, colour, dialog.GetName().GetString());
    // The reference from the getter is kept through the modal dialog and given back on this one
    // path, whatever the dialog's outcome.
    automation->Release();
    return hr;
}

// The colour is the first four bytes of the gang's data block. Without a block, or with one
// shorter than that, it is 0, which is black.
DWORD GangColour(IParamGang* gang) {
    void* data = nullptr;
    ULONG size = 0;
    DWORD colour = 0;
    if (gang && SUCCEEDED(gang->GetData(&data, &size)) && data && size >= sizeof colour)
        colour = *static_cast<const DWORD*>(data);
    // The block is the caller's to free even when it was too short to hold a colour.
    if (data) CoTaskMemFree(data);
    return colour;
}

void RecolourGangControls(IParamGang* gang) {
    for (const auto& group : MembersOf(gang)) {
        ComPtr<fwauto::IEnumParamConnections> list;
        // A group whose connections cannot be listed is passed over; the remaining groups are
        // still recoloured.
        if (FAILED(group->EnumParamConnections(&list)) || !list) continue;
        for (;;) {
            ComPtr<IParamConnection> connection;
            ULONG fetched = 0;
            if (list->Next(1, &connection, &fetched) != S_OK || fetched != 1 || !connection) break;
            GUID type = GUID_NULL;
            // A widget connection reads the gang's block again and hands its colour to its control.
            if (SUCCEEDED(connection->GetConnectionType(&type)) &&
                (type == GUID_WidgetConnection || type == GUID_SwitchWidgetConnection))
                connection->OnGangAdvise(group.Get(), gang);
        }
    }
}

// Moves every member of the quick gang, not just one control. S_FALSE means the target is the
// quick gang itself and nothing was moved.
HRESULT MergeQuickGangInto(CFenwirthMFCDoc* host, IParamGang* gang) {
    IParamGang* quick = host ? host->GetQuickGang() : nullptr;
    if (!quick || !gang) return E_POINTER;
    if (SameGang(quick, gang)) return S_FALSE;
    const ComPtr<fwauto::IAutomationDoc> automation = AutomationOf(host);
    if (!automation) return E_FAIL;
    // Listed before the disengage, because the loop below still needs the members after the quick
    // gang has let go of them.
    const std::vector<ComPtr<IParamConnectionGroup>> members = MembersOf(quick);
    // Let go of the quick gang first (it gives each member its gang from before), then each moves on.
    HRESULT hr = automation->QuickGangDisengage();
    for (auto& g : members) {
        // The first failure ends the moving; members moved before it stay in the new gang.
        if (FAILED(hr)) break;
        ComPtr<IParamGang> was;
        // The disengage may have put the member back into an earlier gang, so it leaves that one
        // too before it joins the new one.
        if (SUCCEEDED(g->GetGang(&was)) && was) was->Unadvise(g.Get());
        quick->Unadvise(g.Get());
        hr = gang->Advise(g.Get());
    }
    // Sent after a failure as well, since the disengage or some of the moves may already have
    // taken effect.
    host->NotifyViews(nullptr, kHintGangs, -1);
    // Other success codes become S_OK, because S_FALSE is kept for the case where nothing was
    // moved.
    return FAILED(hr) ? hr : S_OK;
}

// Shared by the single and the surround form, which is why the ids come in as arguments. Without
// gangs to reach, the two commands at the top are still added but grayed, and no gang is listed.
void BuildGangSubmenu(CFenwirthMFCDoc* host, CWidgetParamConnection* c, HMENU sub, CColorMenu* colours, UINT first,
                      UINT newGang, UINT saveQuickGang) {
    ComPtr<fwauto::IParamGangs> gangs = Gangs(host);
    const ComPtr<IParamGang> own = GangOf(c);
    ::AppendMenuW(sub, MF_STRING | (gangs ? 0 : MF_GRAYED), newGang, Text(kNewGangText, u"New Gang..."));
    ::AppendMenuW(sub, MF_STRING | (gangs && InQuickGang(host, c) ? 0 : MF_GRAYED), saveQuickGang,
                  Text(kSaveQuickGangText, u"Save Quick Gang as Gang..."));
    ::AppendMenuW(sub, MF_SEPARATOR, 0, nullptr);
    if (gangs) {
        UINT id = first;
        for (GUID key : NumberedGangs(host)) {
            ComPtr<IParamGang> gang;
            if (FAILED(gangs->Find(&key, &gang)) || !gang) continue;
            LPWSTR name = nullptr;
            CString text;
            if (SUCCEEDED(gang->GetName(&name)) && name) {
                text = name;
                // The name was allocated for the caller; the CString holds its own copy by now.
                CoTaskMemFree(name);
            }
            // The star marks gangs that have at least one member.
            if (GangHasMembers(gang.Get())) text += u"*";
            const BOOL checked = SameGang(gang.Get(), own.Get());
            // A COLORREF keeps its colour in the low three bytes, so the top byte of the stored
            // value is dropped: 0x01804020 becomes 0x00804020.
            if (colours) colours->AddColorItem(id++, GangColour(gang.Get()) & 0x00FFFFFF, text, checked, 0);
            else ::AppendMenuW(sub, MF_STRING | (checked ? MF_CHECKED : 0), id++, text);
        }
    }
}

// Expects a menu that already holds the fixed commands, which are only enabled, grayed or checked
// here; the gang submenu and, for MIDI data, the automation item are what it adds.
HRESULT AddParamMenuItems(CFenwirthMFCDoc* host, CWidgetParamConnection* c, HMENU menu, CColorMenu* gangMenu) {
    if (!c || !menu) return E_POINTER;
    // With a colour menu its own handle is filled and inserted; otherwise a plain popup is made,
    // which the menu destroys along with itself once it has been inserted.
    HMENU sub = gangMenu ? gangMenu->m_hMenu : ::CreatePopupMenu();
    if (!sub) return E_FAIL;
    BuildGangSubmenu(host, c, sub, gangMenu, kFirstGang, kNewGang, kSaveQuickGang);
    ::InsertMenuW(menu, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), Text(kGangTitle, u"Gang"));
    if (IsMidiParameter(c)) {
        // The item is checked while the group is disabled. If the parameter also has an envelope
        // it is grayed as well, so playback cannot be switched back on from this item.
        const bool off = c->IsGroupEnabled() != S_OK;
        ::AppendMenuW(menu, MF_STRING | (off ? MF_CHECKED : 0) | (off && c->HasEnvelope() == S_OK ? MF_GRAYED : 0),
                      kAutomationOff, Text(kAutomationOff, u"Automation Playback Off"));
    }
    // The answer is an HRESULT in which S_FALSE stands for no, so it has to be compared with S_OK.
    const BOOL ganged = c->IsGanged() == S_OK;
    for (UINT id : {kLeaveGang, kDissolveGang, kManageGang})
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | (ganged ? MF_ENABLED : MF_GRAYED));
    const BOOL grayArm = c->IsSwitchType();
    for (UINT id : {kArmRecord, kSnapshot}) ::EnableMenuItem(menu, id, MF_BYCOMMAND | (grayArm ? MF_GRAYED : MF_ENABLED));
    ::CheckMenuItem(menu, kArmRecord, MF_BYCOMMAND | (c->IsRecordEnabled() == S_OK ? MF_CHECKED : MF_UNCHECKED));
    // Only there to receive the connection; the menu needs no more than whether one was found.
    ComPtr<IParamConnection> remote;
    ::EnableMenuItem(menu, kRemoveRemoteControl,
                     MF_BYCOMMAND | (FindRemoteControlConnection(c, &remote) == S_OK ? MF_ENABLED : MF_GRAYED));
    ::EnableMenuItem(menu, kEditRemoteControl,
                     MF_BYCOMMAND | (GetRemoteInputManager(host ? host->GetSeq() : nullptr) ? MF_ENABLED : MF_GRAYED));
    return S_OK;
}

// S_FALSE covers both a control without a gang and a dialog closed other than with OK. The gang is
// held by reference for as long as the dialog is open.
HRESULT ManageGang(CFenwirthMFCDoc* host, CWidgetParamConnection* c) {
    if (!host || !c) return E_POINTER;
    const ComPtr<IParamGang> gang = GangOf(c);
    if (!gang) return S_FALSE;
    CManageGangDlg dialog(gang.Get(), host, AfxGetMainWnd());
    return dialog.DoModal() == IDOK ? S_OK : S_FALSE;
}

// Finds the first connection of type CONN_TYPE_CONTAINED in the control's group, the type
// MakeAssignment gives to the ones it creates. On S_OK the caller owns a reference; on S_FALSE the
// output is null.
HRESULT FindRemoteControlConnection(CWidgetParamConnection* c, IParamConnection** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const ComPtr<IParamConnectionGroup> group = GroupOf(c);
    ComPtr<fwauto::IEnumParamConnections> list;
    if (!group || FAILED(group->EnumParamConnections(&list)) || !list) return S_FALSE;
    for (;;) {
        ComPtr<IParamConnection> connection;
        ULONG fetched = 0;
        if (list->Next(1, &connection, &fetched) != S_OK || fetched != 1 || !connection) break;
        GUID type = GUID_NULL;
        if (SUCCEEDED(connection->GetConnectionType(&type)) && type == CONN_TYPE_CONTAINED) {
            *out = connection.Detach();
            return S_OK;
        }
    }
    return S_FALSE;
}

// The connection is known in two places, the project's list and the parameter's group, and is
// taken out of both. S_FALSE from the search is passed on when there is nothing to remove.
HRESULT RemoveRemoteControl(CFenwirthMFCDoc* host, CWidgetParamConnection* c) {
    ComPtr<IParamConnection> remote;
    HRESULT hr = FindRemoteControlConnection(c, &remote);
    if (hr != S_OK) return hr;
    // The project's list holds the same object by its identity.
    CSeqPerProjectHost* perProject = host && host->GetSeq() ? host->GetSeq()->GetPerProjectHost() : nullptr;
    if (CRemoteControlMgr* manager = perProject ? perProject->GetRemoteControlMgr() : nullptr) {
        // COM promises equal pointers for one object only through IUnknown; other interface
        // pointers to the same object may differ, so both sides are compared by this one.
        ComPtr<IUnknown> identity;
        remote->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        // Walked from the end, so that a removal shifts only entries already seen: with three
        // entries and a match at 1, entry 2 moves down to 1 after it was checked.
        for (int i = manager->GetCount() - 1; i >= 0; --i) {
            CMidiInConnection* listed = manager->GetAt(i);
            ComPtr<IUnknown> other;
            if (listed) listed->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other));
            if (!listed || other.Get() != identity.Get()) continue;
            listed->Detach();
            manager->RemoveConnectionAt(i);
        }
    }
    RefreshRemoteControlViews(host);
    const ComPtr<IParamConnectionGroup> group = GroupOf(c);
    // The reference in remote keeps the object alive up to here, although the project's list has
    // already dropped it.
    return group ? group->Unadvise(remote.Get()) : E_FAIL;
}

namespace {

// Loads the dialog's working copy from a connection; ApplyAssignment writes it back after OK.
void FillAssignment(CMidiInConnectionImpl* from, RemoteAssignment* a) {
    a->type = from->GetMsgType();
    // Toggle and gate have a note field each but the connection has one number, so both start from
    // it. The mask keeps it within 0 to 127, the range of a MIDI note: 188 would become 60.
    a->toggleNote = a->gateNote = from->GetNoteNum() & 0x7F;
    a->controller = from->GetCtrlNum();
    a->rpn = from->GetRpnNum();
    a->nrpn = from->GetNrpnNum();
    a->port = from->GetPort();
    a->channel = from->GetChannel();
    a->prefix = from->GetSysxPrefix();
    a->suffix = from->GetSysxSuffix();
}

// Each setter runs only if the ones before it succeeded, and the first error is returned. Values
// set before the error are not taken back.
HRESULT ApplyAssignment(const RemoteAssignment& a, CMidiInConnectionImpl* to) {
    HRESULT hr = to->SetMsgType(a.type);
    const BOOL note = a.type == CBaseMidiConnection::MT_NOTE_TOGGLE || a.type == CBaseMidiConnection::MT_NOTE_GATE;
    // The message type decides which of the two note fields counts; for other types the
    // connection's note number is left alone.
    if (SUCCEEDED(hr) && note)
        hr = to->SetNoteNum(WORD(a.type == CBaseMidiConnection::MT_NOTE_GATE ? a.gateNote : a.toggleNote));
    if (SUCCEEDED(hr)) hr = to->SetCtrlNum(WORD(a.controller));
    if (SUCCEEDED(hr)) hr = to->SetNrpnNum(WORD(a.nrpn));
    if (SUCCEEDED(hr)) hr = to->SetRpnNum(WORD(a.rpn));
    // A negative port means none was chosen, and the connection keeps the one it has.
    if (SUCCEEDED(hr) && a.port >= 0) hr = to->SetPort(WORD(a.port));
    if (SUCCEEDED(hr)) hr = to->SetChannel(WORD(a.channel));
    if (SUCCEEDED(hr)) hr = to->SetSysxPrefix(a.prefix.data(), DWORD(a.prefix.size()));
    if (SUCCEEDED(hr)) hr = to->SetSysxSuffix(a.suffix.data(), DWORD(a.suffix.size()));
    return hr;
}

// A new assignment for the control's parameter, in its group, with one reference.
HRESULT MakeAssignment(CSeqPerProjectHost* perProject, CMidiInConnectionMgr* manager, CWidgetParamConnection* c,
                       CMidiInConnectionImpl** out) {
    // Holds the reference from Create, which passes to the caller on success and is released on
    // failure.
    CMidiInConnectionImpl* made = nullptr;
    HRESULT hr = CMidiInConnectionImpl::Create(perProject->GetAudioDocument(), manager, &made);
    if (FAILED(hr)) return hr;
    GUID container = GUID_NULL, object = GUID_NULL, category = GUID_NULL, categoryClass = GUID_NULL,
         paramType = GUID_NULL, contained = CONN_TYPE_CONTAINED, none = GUID_NULL;
    LONG number = 0;
    DWORD paramNumber = 0;
    double neutral = 0.0;
    LPWSTR name = nullptr;
    hr = c->GetContainerAttributes(&container, &number, &object);
    if (SUCCEEDED(hr)) hr = c->GetCategoryAttributes(&category, &categoryClass);
    if (SUCCEEDED(hr)) hr = c->GetParameterAttributes(&paramType, &paramNumber);
    if (SUCCEEDED(hr)) hr = c->GetNeutralValue(&neutral);
    // The name is optional: when it cannot be read, the assignment is made without one and hr
    // stays as it was.
    if (SUCCEEDED(hr) && SUCCEEDED(c->GetName(&name)) && name) {
        made->Lock(TRUE);
        made->SetName(name);
        made->Lock(FALSE);
    }
    // Freed on every path; CoTaskMemFree accepts null, so a name that was not delivered needs no
    // test.
    CoTaskMemFree(name);
    if (SUCCEEDED(hr)) hr = made->Lock(TRUE);
    if (SUCCEEDED(hr)) {
        hr = made->SetConnectionType(&contained);
        // The container's id and number are copied from the control, but the object id is passed
        // as GUID_NULL in place of the one just read.
        if (SUCCEEDED(hr)) hr = made->SetContainerAttributes(&container, number, &none);
        if (SUCCEEDED(hr)) hr = made->SetCategoryAttributes(&category, &categoryClass);
        if (SUCCEEDED(hr)) hr = made->SetParameterAttributes(&paramType, paramNumber);
        if (SUCCEEDED(hr)) hr = made->SetNeutralValue(neutral);
        // Unlocked even when a setter failed. An error from the setters takes precedence over one
        // from unlocking.
        const HRESULT unlocked = made->Lock(FALSE);
        if (SUCCEEDED(hr)) hr = unlocked;
    }
    // Comes last because the container, category and parameter attributes must be in place before
    // the connection is bound to a group.
    if (SUCCEEDED(hr)) hr = made->BindToConnectionGroup();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *out = made;
    return S_OK;
}

}  // namespace

// Works on a copy of the assignment, so closing the dialog without OK leaves the connection
// unchanged and returns S_FALSE. An existing connection is altered in place; without one, a new
// connection is made, registered and added to the project's list.
HRESULT EditRemoteControl(CFenwirthMFCDoc* host, CWidgetParamConnection* c) {
    if (!host || !c) return E_POINTER;
    CSeq* project = host->GetSeq();
    CMidiInConnectionMgr* manager = GetRemoteInputManager(project);
    CSeqPerProjectHost* perProject = project ? project->GetPerProjectHost() : nullptr;
    CRemoteControlMgr* list = perProject ? perProject->GetRemoteControlMgr() : nullptr;
    if (!manager || !list) return E_FAIL;
    ComPtr<IParamConnection> existing;
    // Borrowed from existing, which keeps the object alive through the dialog. Null means that the
    // parameter has no assignment yet.
    CMidiInConnectionImpl* current = nullptr;
    if (FindRemoteControlConnection(c, &existing) == S_OK) {
        current = dynamic_cast<CMidiInConnectionImpl*>(existing.Get());
        // Another kind of remote control drives the parameter: it is not this dialog's to change.
        if (!current) return E_FAIL;
    }
    RemoteAssignment assignment;
    if (current) FillAssignment(current, &assignment);
    // Learn hears the input though the transport has not played yet.
    HearRemoteControlInput(project);
    CRemoteControlDlg dialog(&assignment, manager, AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return S_FALSE;
    HRESULT hr = S_OK;
    if (current) {
        hr = ApplyAssignment(assignment, current);
    } else {
        CMidiInConnectionImpl* made = nullptr;
        if (FAILED(hr = MakeAssignment(perProject, manager, c, &made))) return hr;
        hr = ApplyAssignment(assignment, made);
        double value = 0.0;
        // The new connection gets the parameter's present value as its last value before it is
        // switched on and registered.
        if (SUCCEEDED(c->GetCurrentValue(&value))) made->SetLastValue(value);
        made->SwitchOn();
        if (SUCCEEDED(hr)) hr = made->Register();
        if (SUCCEEDED(hr) && !list->Add(made)) hr = E_OUTOFMEMORY;
        // Undoes what was done to the new connection: it is detached and leaves the group that
        // MakeAssignment bound it to, so a failed attempt does not stay on the parameter.
        if (FAILED(hr)) {
            made->Detach();
            ComPtr<IParamConnectionGroup> group;
            if (SUCCEEDED(made->GetConnectionGroup(&group)) && group) group->Unadvise(made);
        }
        // Gives up the creating reference after success and failure alike.
        made->Release();
        manager->StartMonitoring();
    }
    // Set here because HandleParamMenuCommand returns this result directly, past its own marking
    // of the project.
    if (SUCCEEDED(hr)) host->SetModifiedFlag(TRUE);
    RefreshRemoteControlViews(host);
    return hr;
}

// Makes the control's parameter the only armed one while the snapshot runs. With groups 1 and 2
// armed and the control in group 3, 1 and 2 are disarmed, 3 is armed, the snapshot is taken, 3 is
// disarmed, and 1 and 2 are armed again.
HRESULT TakeSnapshot(CFenwirthMFCDoc* host, CWidgetParamConnection* c) {
    if (!c) return E_POINTER;
    ComPtr<IParamConnectionGroups> groups;
    if (!host || !host->GetSeq() || FAILED(host->GetSeq()->GetAudioParamInterface(&groups)) || !groups) return E_FAIL;
    // Noted before anything is disarmed, since the control may itself be among the armed ones.
    const BOOL wasArmed = c->IsRecordEnabled() == S_OK;
    // Every armed group is disarmed for the snapshot and armed again after it, also when it fails.
    std::vector<ComPtr<IParamConnectionGroup>> armed;
    ComPtr<IEnumParamConnectionGroups> found;
    if (SUCCEEDED(groups->EnumRecordEnabled(&found)) && found) {
        for (;;) {
            ComPtr<IParamConnectionGroup> g;
            ULONG fetched = 0;
            if (found->Next(1, &g, &fetched) != S_OK || fetched != 1 || !g) break;
            armed.push_back(g);
        }
    }
    for (auto& g : armed) g->EnableRecord(FALSE);
    HRESULT hr = c->EnableRecord(TRUE);
    if (hr == S_OK) {
        hr = groups->Snapshot(fwauto::SNAPSHOT_ENABLED);
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;  // no group of its own
    }
    // The order matters: the control is disarmed first, then the saved groups are armed again, so
    // a control whose own group was among them ends up armed.
    c->EnableRecord(FALSE);
    for (auto& g : armed) g->EnableRecord(TRUE);
    if (wasArmed) c->EnableRecord(TRUE);
    return hr;
}

// Reports a command as handled unless its id falls outside the listed gangs. Branches that leave
// the if chain reach the marking of the project as modified at the end; those that return early
// skip it.
HRESULT HandleParamMenuCommand(UINT id, CFenwirthMFCDoc* host, CWidgetParamConnection* c, BOOL* handled) {
    if (!handled) return E_POINTER;
    *handled = TRUE;
    if (!c) return E_POINTER;
    HRESULT hr = S_OK;
    if (id == kLeaveGang) {
        hr = c->LeaveGang();
    } else if (id == kArmRecord) {
        hr = c->EnableRecord(c->IsRecordEnabled() == S_OK ? FALSE : TRUE);
    } else if (id == kSnapshot) {
        hr = TakeSnapshot(host, c);
    } else if (id == kNewGang || id == kSaveQuickGang) {
        // Found out before the new gang exists; it decides below between moving the whole quick
        // gang and moving this one control.
        const bool quick = InQuickGang(host, c);
        if (id == kSaveQuickGang && !quick) return S_FALSE;
        GUID made = GUID_NULL;
        hr = CreateGangInteractive(host, &made);
        // A cancelled dialog gives S_FALSE, which must leave here: further down it would pass for
        // success, and no gang with this id exists.
        if (hr != S_OK) return hr;
        ComPtr<fwauto::IParamGangs> gangs = Gangs(host);
        ComPtr<IParamGang> gang;
        if (!gangs || FAILED(gangs->Find(&made, &gang)) || !gang) return E_FAIL;
        if (quick) {
            hr = MergeQuickGangInto(host, gang.Get());
        } else {
            // A control belongs to one numbered gang at a time, so it leaves its present one
            // first; having none to leave is no obstacle to joining.
            c->LeaveGang();
            hr = c->JoinGang(gang.Get());
        }
    } else if (id == kManageGang) {
        // The dialog marks the project for each change it makes; a look or a Cancel changes nothing.
        return ManageGang(host, c);
    } else if (id == kRemoveRemoteControl) {
        hr = RemoveRemoteControl(host, c);
    } else if (id == kEditRemoteControl) {
        // The assignment is no edit of the project's data: it enters no undo step.
        return EditRemoteControl(host, c);
    } else if (id == kMappedMin || id == kMappedMax) {
        hr = SetMappedEnd(c, id == kMappedMax);
    } else if (id == kAutomationOff) {
        const BOOL enabled = c->IsGroupEnabled() == S_OK;
        // A ganged control leaves its gang before its playback is switched off; if it cannot
        // leave, the playback stays on. Joining a gang further down does the opposite and switches
        // playback on first.
        if (enabled && c->IsGanged() == S_OK && FAILED(hr = c->LeaveGang())) return hr;
        hr = c->SetGroupEnabled(!enabled);
    } else if (id == kDissolveGang && InQuickGang(host, c)) {
        // The quick gang lets go of every member.
        const ComPtr<fwauto::IAutomationDoc> automation = AutomationOf(host);
        if (!automation) return E_FAIL;
        hr = automation->QuickGangDisengage();
        host->NotifyViews(nullptr, kHintGangs, -1);
    } else if (id == kDissolveGang) {
        const ComPtr<IParamGang> gang = GangOf(c);
        if (!gang) return S_FALSE;
        // Every member is released, not only this control. MembersOf returns a copy, so the gang
        // can shrink during the walk.
        for (auto& g : MembersOf(gang.Get())) gang->Unadvise(g.Get());
        c->LeaveGang();
    } else {
        const std::vector<GUID> numbered = NumberedGangs(host);
        // The lower bound is tested first, so the unsigned subtraction below cannot wrap. With
        // three gangs, kFirstGang to kFirstGang + 2 are accepted and kFirstGang + 3 goes back
        // unhandled. Without a project the list is empty and no id matches.
        if (id < kFirstGang || id >= kFirstGang + numbered.size()) {
            *handled = FALSE;
            return S_OK;
        }
        // The gang the item showed: numbered the same way the submenu was.
        ComPtr<fwauto::IParamGangs> gangs = Gangs(host);
        GUID key = numbered[id - kFirstGang];
        if (!gangs) return E_FAIL;
        // A MIDI parameter whose automation is off plays it again when it joins.
        if (IsMidiParameter(c) && c->IsGroupEnabled() != S_OK && FAILED(hr = c->SetGroupEnabled(TRUE))) return hr;
        // For a control in the quick gang, picking a gang moves all quick gang members there, as
        // it does for a new gang.
        if (InQuickGang(host, c)) {
            ComPtr<IParamGang> gang;
            if (FAILED(gangs->Find(&key, &gang)) || !gang) return E_FAIL;
            hr = MergeQuickGangInto(host, gang.Get());
        } else {
            c->LeaveGang();
            hr = c->JoinGangById(gangs.Get(), &key);
        }
    }
    if (SUCCEEDED(hr) && host) host->SetModifiedFlag(TRUE);
    return hr;
}

namespace {

// Each surround parameter's own entries, as the single form numbers them.
struct SurroundIds {
    UINT leave, manage, remote, removeRemote, dissolve, newGang, saveQuickGang, title;
};
// Row k belongs to the same parameter as title k, control k and colour menu k, so the order of all
// of them has to change together.
constexpr SurroundIds kSurroundIds[kSurroundParams] = {
    {33912, 33913, 33916, 33917, 34151, 34157, 34158, 26766},
    {33914, 33915, 33918, 33919, 34153, 34159, 34160, 26767},
    {33934, 33935, 33936, 33937, 34154, 34161, 34162, 18606},
    {33998, 33997, 33994, 33999, 34155, 34163, 34164, 18640},
    {33976, 33977, 33978, 33979, 34156, 34165, 34166, 17738},
};
// Titles for when the resource named in the table gives no text.
const char16_t* const kSurroundGangTitles[kSurroundParams] = {u"Angle Gang", u"Focus Gang", u"Width Gang",
                                                               u"LFE Gang", u"Front/Rear Gang"};

// The first gang item of the surround menu last built, and how many gangs each parameter lists.
UINT g_surroundFirstGang = 0;
// Written when the surround menu is built, and read by SingleFormCommand and SurroundGangItem to
// turn ids into gangs and back. A first gang of 0 means no menu has been built yet.
UINT g_surroundGangCount = 0;

// Descends into submenus and ignores the popup entries themselves, which have no command id. An
// invalid menu reports a count of -1, so the loop does not run and the result is 0.
UINT LargestId(HMENU menu) {
    UINT largest = 0;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        if (HMENU sub = ::GetSubMenu(menu, i)) {
            largest = std::max(largest, LargestId(sub));
            continue;
        }
        const UINT id = ::GetMenuItemID(menu, i);
        if (id != UINT(-1)) largest = std::max(largest, id);
    }
    return largest;
}

// The command of the single form that a surround command of parameter k means; 0 for none.
UINT SingleFormCommand(UINT id, int* k) {
    for (int p = 0; p < kSurroundParams; ++p) {
        const SurroundIds& s = kSurroundIds[p];
        const std::pair<UINT, UINT> pairs[] = {{s.leave, kLeaveGang},         {s.manage, kManageGang},
                                               {s.remote, kEditRemoteControl}, {s.removeRemote, kRemoveRemoteControl},
                                               {s.dissolve, kDissolveGang},    {s.newGang, kNewGang},
                                               {s.saveQuickGang, kSaveQuickGang}};
        for (const auto& [surround, single] : pairs)
            if (id == surround) {
                *k = p;
                return single;
            }
        // Each parameter has a block as long as the gang list. With a first gang of 40002 and
        // three gangs, parameter 1 owns 40005 to 40007, so id 40006 gives k = 1 and kFirstGang +
        // 1. With no gangs the blocks are empty and match nothing.
        const UINT block = g_surroundFirstGang + UINT(p) * g_surroundGangCount;
        if (g_surroundFirstGang && id >= block && id < block + g_surroundGangCount) {
            *k = p;
            return kFirstGang + (id - block);
        }
    }
    return 0;
}

}  // namespace

// The inverse of the block lookup in SingleFormCommand: with a first gang of 40002 and three
// gangs, parameter 2 and gang 1 give 40002 + 6 + 1 = 40009. Out of range, or before a menu was
// built, the answer is 0.
UINT SurroundGangItem(int k, UINT gang) {
    if (k < 0 || k >= kSurroundParams || gang >= g_surroundGangCount || !g_surroundFirstGang) return 0;
    return g_surroundFirstGang + UINT(k) * g_surroundGangCount + gang;
}

void AddSurroundMenuItems(CFenwirthMFCDoc* host, CWidgetParamConnection* const (&five)[kSurroundParams], HMENU menu,
                          CColorMenu* const (&gangMenus)[kSurroundParams], BOOL monoSource, BOOL hasLfe) {
    if (!menu) return;
    // One missing connection leaves the whole menu as it came, and the ids of the previous build
    // stay in force.
    for (CWidgetParamConnection* c : five)
        if (!c) return;
    BOOL armed = FALSE;
    // One armed parameter is enough for the check mark, the same test that the command uses to
    // choose between arming and disarming.
    for (CWidgetParamConnection* c : five) armed = armed || c->IsRecordEnabled() == S_OK;
    const BOOL moving = IsProgramPlaying() || IsProgramRecording();
    for (UINT id : {kArmRecord, kSnapshot}) ::EnableMenuItem(menu, id, MF_BYCOMMAND | (moving ? MF_GRAYED : MF_ENABLED));
    ::CheckMenuItem(menu, kArmRecord, MF_BYCOMMAND | (armed ? MF_CHECKED : MF_UNCHECKED));
    // The gang items take ids above every other item of the menu.
    g_surroundFirstGang = LargestId(menu) + 2;
    // Kept together with the first id, since both are needed to split a picked id into parameter
    // and gang.
    g_surroundGangCount = UINT(NumberedGangs(host).size());
    std::vector<int> popups;
    // The positions are collected once: the gang submenus go inside these popups and not beside
    // them, so the top-level positions stay valid. The k-th popup is taken as parameter k's, and
    // popups past the fifth are ignored.
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i)
        if (::GetSubMenu(menu, i)) popups.push_back(i);
    for (int k = 0; k < kSurroundParams && k < int(popups.size()); ++k) {
        HMENU own = ::GetSubMenu(menu, popups[size_t(k)]);
        const SurroundIds& ids = kSurroundIds[k];
        CColorMenu* colours = gangMenus[k];
        HMENU sub = colours && colours->m_hMenu ? colours->m_hMenu : ::CreatePopupMenu();
        if (!sub) continue;
        // Each parameter lists the same gangs, but starting at its own block, so equal entries in
        // different popups still have different ids.
        BuildGangSubmenu(host, five[k], sub, colours, g_surroundFirstGang + UINT(k) * g_surroundGangCount, ids.newGang,
                         ids.saveQuickGang);
        ::InsertMenuW(own, k == 4 ? 0 : 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                      Text(ids.title, kSurroundGangTitles[k]));
        const BOOL ganged = five[k]->IsGanged() == S_OK;
        for (UINT id : {ids.leave, ids.manage, ids.dissolve})
            ::EnableMenuItem(own, id, MF_BYCOMMAND | (ganged ? MF_ENABLED : MF_GRAYED));
        ComPtr<IParamConnection> remote;
        ::EnableMenuItem(own, ids.removeRemote,
                         MF_BYCOMMAND | (FindRemoteControlConnection(five[k], &remote) == S_OK ? MF_ENABLED : MF_GRAYED));
        // Assigning a MIDI message has no engine here, as in the single form.
        ::EnableMenuItem(own, ids.remote, MF_BYCOMMAND | MF_GRAYED);
        // A mono source has no width to spread, and a format without an LFE channel no LFE.
        if ((k == 2 && monoSource) || (k == 3 && !hasLfe))
            ::EnableMenuItem(menu, UINT(popups[size_t(k)]), MF_BYPOSITION | MF_GRAYED);
    }
}

// An id that belongs to neither the shared commands nor one of the parameters returns S_OK with
// handled still FALSE, which leaves it to the caller.
HRESULT HandleSurroundMenuCommand(UINT id, CFenwirthMFCDoc* host, CWidgetParamConnection* const (&five)[kSurroundParams],
                                  BOOL* handled) {
    if (!handled) return E_POINTER;
    *handled = FALSE;
    if (!host) return E_POINTER;
    for (CWidgetParamConnection* c : five)
        if (!c) return E_POINTER;
    if (id == kArmRecord || id == kSnapshot) {
        *handled = TRUE;
        // Decided once for all five before any is changed, so they end up alike: with two of five
        // armed, the pick disarms all five, and the next one arms them all.
        BOOL armed = FALSE;
        for (CWidgetParamConnection* c : five) armed = armed || c->IsRecordEnabled() == S_OK;
        // All five together; the first refusal ends it.
        HRESULT hr = S_OK;
        BOOL changed = FALSE;
        for (CWidgetParamConnection* c : five) {
            hr = id == kArmRecord ? c->EnableRecord(armed ? FALSE : TRUE) : TakeSnapshot(host, c);
            if (FAILED(hr)) break;
            changed = TRUE;
        }
        // Also reached after a refusal: if the first two parameters changed and the third refused,
        // the project is still marked, and the error is returned.
        if (changed) host->SetModifiedFlag(TRUE);
        return hr;
    }
    int k = -1;
    const UINT single = SingleFormCommand(id, &k);
    if (!single) return S_OK;
    // Without an automation document HandleParamMenuCommand would find no gangs and report the
    // pick as unhandled; here it is claimed and refused with an error instead.
    if (single >= kFirstGang && !AutomationOf(host)) {
        *handled = TRUE;
        return E_ACCESSDENIED;
    }
    // The same command on the one parameter, numbered as the submenu numbered its gangs.
    return HandleParamMenuCommand(single, host, five[k], handled);
}

}  // namespace parammenu
