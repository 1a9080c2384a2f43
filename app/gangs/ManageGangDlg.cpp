/*
 * Edits the project's gangs: which one is shown, its mapping mode, and the range of each member.
 * SetGang takes up a gang and caches its mode, colour and name; FillCombo, ShowMode and
 * FillMembers then bring the controls into line and must run after it, since they read that cached
 * state. Creating, renaming and deleting act on the document at once, while the mode and the
 * member ranges stay in the dialog until OnOK writes them. Typed ranges reach their row through
 * CommitMember, which has to run before the row or the mode changes.
 */
#include "app/gangs/ManageGangDlg.h"

#include <algorithm>
#include <cstdio>

#include "app/documents/FenwirthDoc.h"
#include "app/gangs/GangsDialog.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/AutomationTypeLib.h"
#include "model/ParamConnectionTemplate.h"
#include "model/AutomationReparent.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/String.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Resource.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"

namespace {

constexpr UINT kDeleteCaption = 17949, kDeleteQuestion = 17950, kNewTip = 17943, kDeleteTip = 17188;
constexpr UINT kNewPicture = 2436, kDeletePicture = 329;
constexpr LONG kHintColours = 26, kHintGangs = 13;
// The position in this table is the mapping mode itself: m_mode indexes it and OnOK casts m_mode
// to GANG_MAPPINGMODE, so the order must follow that enum. Mode 2 is the custom one, in which the
// member ranges can be edited.
constexpr int kModeButtons[] = {kManageGangAbsolute, kManageGangRelative, kManageGangCustom};

// The gang hands over a string that the caller must free, which is done here once it is copied. No
// gang, or a failed call, gives an empty name.
CString GangName(IParamGang* gang) {
    CString text;
    LPWSTR name = nullptr;
    if (gang && SUCCEEDED(gang->GetName(&name)) && name) {
        text = name;
        CoTaskMemFree(name);
    }
    return text;
}

// GUID_NULL stands for no gang; FillCombo uses it so that no item is selected when none is shown.
GUID IdOf(IParamGang* gang) {
    GUID id = GUID_NULL;
    if (gang) gang->GetID(&id);
    return id;
}

// A container's 1-based number: a track's position, else a bus's place among the project's buses, else among the
// output buses. Without the graph, or for an id it does not know, the number itself counted from 1.
int ContainerNumber(CTopologyManager* topology, const GUID& container, int number) {
    // GetBusIndex counts from 0, so index 2 is shown as 3.
    LONG index = 0;
    if (!topology) return number + 1;
    if (container == CONTAINER_TRACK)
        return SUCCEEDED(topology->GetBusIndex(1, number, &index)) ? int(index) + 1 : number + 1;
    for (LONG kind : {0L, 2L})
        if (SUCCEEDED(topology->GetBusIndex(kind, number, &index))) return int(index) + 1;
    return number + 1;
}

// The group's name (else its first connection's), then what that connection's container is called (left out for a MIDI
// volume, pan, reverb or chorus controller) and the container's 1-based number.
CString MemberName(IParamConnectionGroup* group, CTopologyManager* topology) {
    // A group called "Volume" that drives controller 7 on the third track reads "Volume 3". For a
    // parameter that is not one of the four controllers, the container's name goes between the
    // two.
    CString text;
    LPWSTR name = nullptr;
    if (SUCCEEDED(group->GetName(&name)) && name) {
        text = name;
        CoTaskMemFree(name);
    }
    ComPtr<IEnumParamConnections> connections;
    ComPtr<IParamConnection> first;
    ULONG fetched = 0;
    GUID container = GUID_NULL, id = GUID_NULL;
    int number = 0;
    // Only the first connection is asked. Without one, or without its container, there is nothing
    // to number and the name goes out alone.
    if (FAILED(group->EnumParamConnections(&connections)) || !connections ||
        connections->Next(1, &first, &fetched) != S_OK || !first ||
        FAILED(first->GetContainerAttributes(&container, &number, &id)))
        return text;
    // A group the automation document left unnamed goes by its parameter's name.
    if (text.IsEmpty() && SUCCEEDED(first->GetName(&name)) && name) {
        text = name;
        CoTaskMemFree(name);
    }
    GUID category = GUID_NULL, categoryClass = GUID_NULL, type = GUID_NULL;
    DWORD parameter = 0;
    first->GetCategoryAttributes(&category, &categoryClass);
    first->GetParameterAttributes(&type, &parameter);
    const bool mixerController = (category == PARAM_TYPE_CONTROLLER || type == PARAM_TYPE_CONTROLLER) &&
                                 (parameter == 7 || parameter == 10 || parameter == 91 || parameter == 93);
    CString where;
    if (!mixerController) {
        // A hardware output's parameters go by the output bus's name.
        if (container == CATID_HwOutput && topology) topology->GetBusName(number, &where);
        // Reached with an empty name for containers other than a hardware output, and for an
        // output whose bus name could not be had.
        if (where.IsEmpty()) LookupGuidName(&category, &where);
        if (!where.IsEmpty()) text.AppendFormat(u" %s", where.GetString());
    }
    text.AppendFormat(u" %d", ContainerNumber(topology, container, number));
    return text;
}

// One connection of parameter type 2 is enough to make the whole group a switch. A connection
// whose info cannot be read is passed over, and the end of the enumeration gives false.
// CommitMember holds the range of a switch to 0 and 1.
bool IsSwitch(IParamConnectionGroup* group) {
    ComPtr<IEnumParamConnections> connections;
    if (FAILED(group->EnumParamConnections(&connections)) || !connections) return false;
    for (;;) {
        ComPtr<IParamConnection> c;
        ULONG fetched = 0;
        if (connections->Next(1, &c, &fetched) != S_OK || !c) return false;
        _MP_PARAMINFO info{};
        if (SUCCEEDED(c->GetParamInfo(&info)) && info.mpType == _MP_Type(2)) return true;
    }
}

CString Text(UINT id, const WCHAR* fallback) {
    CString s;
    if (!s.LoadString(id) || s.IsEmpty()) s = fallback;
    return s;
}

}  // namespace

// The gang is loaded before a window exists; OnInitDialog later fills the controls from what is
// cached here.
CManageGangDlg::CManageGangDlg(IParamGang* gang, CFenwirthMFCDoc* document, CWnd* parent)
    : CGenDialog(kManageGangDialog, parent), m_document(document) {
    SetGang(gang);
}

// Closing without OK leaves the member references to be released here. After OnOK the list is
// already empty and ClearMembers has nothing left to release.
CManageGangDlg::~CManageGangDlg() {
    ClearMembers();
    SetGang(nullptr);
}

// The pointer comes with a reference that the caller has to release, as the methods below do once
// they have queried or used it. It is null without a document or a sequence.
IUnknown* CManageGangDlg::Automation() const {
    return m_document && m_document->GetSeq() ? m_document->GetSeq()->GetAudioDocumentInterface() : nullptr;
}

void CManageGangDlg::SetGang(IParamGang* gang) {
    // The new gang is referenced before the old one is released, because both can be the same:
    // OnRenameGang passes m_gang back in to reload its name and colour, and the other order could
    // free it in between.
    if (gang) gang->AddRef();
    if (m_gang) m_gang->Release();
    m_gang = gang;
    fwauto::GANG_MAPPINGMODE mode = fwauto::GANG_MAPPINGMODE_ABSOLUTE;
    // Held to 0 to 2, the modes that have a button; no gang, or a failed call, counts as mode 0.
    m_mode = gang && SUCCEEDED(gang->GetMappingMode(&mode)) ? std::clamp(int(mode), 0, 2) : 0;
    m_colour = parammenu::GangColour(gang);
    m_name = GangName(gang);
    if (m_hWnd)
        if (HWND swatch = ::GetDlgItem(m_hWnd, kManageGangSwatch)) ::InvalidateRect(swatch, nullptr, TRUE);
}

// A gang of the combo: a square swatch of its colour as high as the item, its name 3 pixels after.
void CManageGangDlg::DrawGangItem(const DRAWITEMSTRUCT& item) {
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const int index = int(item.itemID);
    // An empty combo asks for item -1: its background is painted above and nothing more is drawn.
    // m_colours is filled in step with the combo's strings, so the item number serves as the index
    // for both.
    if (index < 0 || index >= int(m_colours.size())) return;
    const int side = item.rcItem.bottom - item.rcItem.top;
    // As wide as the item is high: in an item 13 pixels high the swatch takes 13 and the text
    // starts at 16.
    const RECT swatch = {item.rcItem.left, item.rcItem.top, item.rcItem.left + side, item.rcItem.bottom};
    DrawColourSwatch(item.hDC, swatch, m_colours[size_t(index)]);
    WCHAR text[300] = {};
    ::SendDlgItemMessageW(m_hWnd, kManageGangCombo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
    RECT label = item.rcItem;
    label.left = swatch.right + 3;
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::DrawTextW(item.hDC, text, -1, &label, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// A push button's face with its picture in the middle; the picture's light grey ground is left out.
void CManageGangDlg::DrawPictureButton(const DRAWITEMSTRUCT& item, UINT picture) {
    RECT face = item.rcItem;
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    ::DrawFrameControl(item.hDC, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    HBITMAP bitmap = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(picture));
    BITMAP size = {};
    if (bitmap && ::GetObjectW(bitmap, sizeof size, &size)) {
        // A 16-pixel picture on a face from 0 to 24 lands at x = 4, or at 5 while pushed, so that
        // it moves with the button.
        const int x = (face.left + face.right - size.bmWidth) / 2 + (pushed ? 1 : 0);
        const int y = (face.top + face.bottom - size.bmHeight) / 2 + (pushed ? 1 : 0);
        if (item.itemState & ODS_DISABLED) {
            ::DrawStateW(item.hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, x, y, size.bmWidth,
                         size.bmHeight, DST_BITMAP | DSS_DISABLED);
        } else {
            HDC source = ::CreateCompatibleDC(item.hDC);
            // The bitmap has to be selected out again before the context and then the bitmap are
            // deleted, since GDI does not delete a bitmap that a context still holds.
            HGDIOBJ old = ::SelectObject(source, bitmap);
            ::TransparentBlt(item.hDC, x, y, size.bmWidth, size.bmHeight, source, 0, 0, size.bmWidth, size.bmHeight,
                             RGB(0xC0, 0xC0, 0xC0));
            ::SelectObject(source, old);
            ::DeleteDC(source);
        }
    }
    // The picture is loaded afresh for each drawing, so it must be freed each time or GDI handles
    // would run out.
    if (bitmap) ::DeleteObject(bitmap);
    if (item.itemState & ODS_FOCUS) {
        RECT focus = face;
        ::InflateRect(&focus, -3, -3);
        ::DrawFocusRect(item.hDC, &focus);
    }
}

LRESULT CManageGangDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For a fixed-height owner-drawn combo Windows asks this while the dialog is being created,
    // before OnInitDialog runs. If the text cannot be measured, the height already in the
    // structure stands.
    if (message == WM_MEASUREITEM && wParam == WPARAM(kManageGangCombo) && lParam) {
        // As high as "M" in the default GUI font.
        HDC dc = ::GetDC(m_hWnd);
        HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
        SIZE m = {};
        ::GetTextExtentPoint32W(dc, u"M", 1, &m);
        ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        if (m.cy > 0) reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = UINT(m.cy);
        return TRUE;
    }
    if (message == WM_DRAWITEM && wParam == WPARAM(kManageGangCombo) && lParam) {
        DrawGangItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message == WM_DRAWITEM && (wParam == WPARAM(kManageGangNew) || wParam == WPARAM(kManageGangDelete)) && lParam) {
        DrawPictureButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam),
                          wParam == WPARAM(kManageGangNew) ? kNewPicture : kDeletePicture);
        return TRUE;
    }
    if (message == WM_DRAWITEM && wParam == WPARAM(kManageGangSwatch) && lParam) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Without a gang the swatch shows plain button face and not a stale colour.
        if (m_gang) {
            DrawColourSwatch(item->hDC, item->rcItem, m_colour);
        } else {
            ::FillRect(item->hDC, &item->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
        }
        return TRUE;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

BOOL CManageGangDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (m_tips.Create(this)) {
        m_tips.AddToolFromString(GetDlgItem(kManageGangNew), kNewTip);
        m_tips.AddToolFromString(GetDlgItem(kManageGangDelete), kDeleteTip);
    }
    // The tab stops come before FillMembers, so the rows are laid out in their columns from the
    // start.
    SetMemberTabStops();
    FillCombo();
    ShowMode();
    FillMembers();
    return TRUE;
}

// The range columns start at half the list's width and at three quarters of it, in dialog units of the list's
// font.
void CManageGangDlg::SetMemberTabStops() {
    HWND list = ::GetDlgItem(m_hWnd, kManageGangMembers);
    if (!list) return;
    HDC dc = ::GetDC(list);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
    HGDIOBJ old = ::SelectObject(dc, font ? HGDIOBJ(font) : ::GetStockObject(DEFAULT_GUI_FONT));
    SIZE alphabet = {};
    ::GetTextExtentPoint32W(dc, u"AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz", 52, &alphabet);
    ::SelectObject(dc, old);
    ::ReleaseDC(list, dc);
    // The mean width of the 52 letters, rounded to a whole pixel: 318 gives 343 / 52 = 6.
    const int average = int((alphabet.cx + 25) / 52);
    RECT rc = {};
    ::GetWindowRect(list, &rc);
    if (average <= 0 || rc.right <= rc.left) return;
    INT stops[2];
    // List box tab stops count in quarters of the average character width. A list 300 pixels wide
    // with an average of 6 gives 300 * 4 / 6 / 2 = 100 units, which is 150 pixels; the second
    // stop, 150 units, is 225 pixels.
    stops[0] = int(rc.right - rc.left) * 4 / average / 2;
    stops[1] = stops[0] * 3 / 2;
    ::SendMessageW(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
}

// Gives back the one reference FillMembers took for each row. The row and the edit flag are reset
// with it, so that numbers typed for one gang cannot be committed to a row of the next.
void CManageGangDlg::ClearMembers() {
    for (CGangMember& m : m_members)
        if (m.group) m.group->Release();
    m_members.clear();
    m_row = -1;
    m_rangeEdited = false;
}

// The rows of the gang shown: name, then mapped minimum and maximum as whole numbers.
void CManageGangDlg::FillMembers() {
    ClearMembers();
    HWND list = ::GetDlgItem(m_hWnd, kManageGangMembers);
    if (list) ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    ComPtr<IEnumParamConnectionGroups> groups;
    if (m_gang && SUCCEEDED(m_gang->EnumParamConnectionGroups(&groups)) && groups) {
        for (;;) {
            ComPtr<IParamConnectionGroup> group;
            ULONG fetched = 0;
            // The end of the enumeration, or an error from it, ends the list with the rows read so
            // far.
            if (groups->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
            CGangMember m;
            // A group that will not tell its value or range gets no row, and since m_members skips
            // it too, OnOK leaves it untouched.
            if (FAILED(group->GetCurrentValue(&m.value)) || FAILED(group->GetMappedMin(&m.min)) ||
                FAILED(group->GetMappedMax(&m.max)))
                continue;
            m.boolean = IsSwitch(group.Get());
            // Value and range are kept multiplied by Scale(), the form shown and typed; OnOK
            // divides by the same factor before it writes them back.
            m.value *= m.Scale();
            m.min *= m.Scale();
            m.max *= m.Scale();
            m.group = group.Get();
            // The ComPtr lets go at the end of this pass, so the row needs a reference of its own.
            m.group->AddRef();
            m_members.push_back(m);
            // An empty line is added first because ShowRow replaces a line that already exists.
            // List lines and m_members must stay in the same order, as one index is used for both.
            if (list) ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
            ShowRow(int(m_members.size()) - 1);
        }
    }
    EnableMembers();
}

void CManageGangDlg::ShowRow(int row) {
    HWND list = ::GetDlgItem(m_hWnd, kManageGangMembers);
    if (!list || row < 0 || row >= int(m_members.size())) return;
    const CGangMember& m = m_members[size_t(row)];
    CProjectGraph* graph = m_document ? m_document->GetProjectGraph() : nullptr;
    CString text = MemberName(m.group, graph ? &graph->Manager() : nullptr);
    // Only the text is cut to whole numbers; the row itself keeps its fraction, so 12.7 is shown
    // as 12.
    text.AppendFormat(u"\t%d\t%d", int(m.min), int(m.max));
    // Deleting a line drops its selection, so it is noted first and set again afterwards.
    // LB_SETCURSEL sends no LBN_SELCHANGE, so this does not lead back into OnSelectMember.
    const int selected = int(::SendMessageW(list, LB_GETCURSEL, 0, 0));
    ::SendMessageW(list, LB_DELETESTRING, WPARAM(row), 0);
    ::SendMessageW(list, LB_INSERTSTRING, WPARAM(row), reinterpret_cast<LPARAM>(text.GetString()));
    if (selected == row) ::SendMessageW(list, LB_SETCURSEL, WPARAM(row), 0);
}

// The member controls work only in custom mode; leaving it blanks the boxes and the selection.
void CManageGangDlg::EnableMembers() {
    const BOOL custom = m_gang && m_mode == 2;
    for (int id : {kManageGangMembers, kManageGangMin, kManageGangMax, kManageGangInvert})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), custom);
    if (custom) return;
    // Typed numbers are taken over before the boxes are blanked and would be lost otherwise. When
    // FillMembers gets here, m_row is already -1 and this does nothing.
    CommitMember();
    // Setting the text raises EN_CHANGE, which OnCommand would take for typing; the flag holds
    // that off.
    m_loading = true;
    ::SetDlgItemTextW(m_hWnd, kManageGangMin, u"");
    ::SetDlgItemTextW(m_hWnd, kManageGangMax, u"");
    m_loading = false;
    ::SendDlgItemMessageW(m_hWnd, kManageGangMembers, LB_SETCURSEL, WPARAM(-1), 0);
    m_row = -1;
}

void CManageGangDlg::OnSelectMember() {
    // Must come while m_row still names the row the boxes belong to.
    CommitMember();
    const int row = int(SendDlgItemMessage(kManageGangMembers, LB_GETCURSEL));
    if (row < 0 || row >= int(m_members.size())) {
        m_row = -1;
        return;
    }
    m_row = row;
    const CGangMember& m = m_members[size_t(row)];
    m_loading = true;
    ::SetDlgItemInt(m_hWnd, kManageGangMin, UINT(int(m.min)), TRUE);
    ::SetDlgItemInt(m_hWnd, kManageGangMax, UINT(int(m.max)), TRUE);
    m_loading = false;
    m_rangeEdited = false;
}

// The boxes' range, held to the member's limits, with its value kept inside it.
void CManageGangDlg::CommitMember() {
    // Does nothing unless something was typed since the boxes were last filled, so callers can use
    // it freely before a change of row, mode or gang range.
    if (!m_rangeEdited || m_row < 0 || m_row >= int(m_members.size())) return;
    m_rangeEdited = false;
    CGangMember& m = m_members[size_t(m_row)];
    // The limits apply to the numbers as shown: 200 becomes 127 and -3 becomes 0, while 5 typed
    // for a switch becomes 1.
    const int top = m.boolean ? 1 : 127;
    BOOL read = FALSE;
    const int min = int(::GetDlgItemInt(m_hWnd, kManageGangMin, &read, TRUE));
    // A box that holds no number, such as an empty one, leaves the old limit in place.
    if (read) m.min = std::clamp(min, 0, top);
    const int max = int(::GetDlgItemInt(m_hWnd, kManageGangMax, &read, TRUE));
    if (read) m.max = std::clamp(max, 0, top);
    // An inverted member has its minimum above its maximum, and std::clamp needs its bounds in
    // order, so they are sorted here.
    m.value = std::clamp(m.value, std::min(m.min, m.max), std::max(m.min, m.max));
    ShowRow(m_row);
}

void CManageGangDlg::OnInvert() {
    if (m_row < 0 || m_row >= int(m_members.size())) return;
    // Numbers still in the boxes are taken over first, so that the swap works on what the user
    // sees.
    CommitMember();
    const int row = m_row;
    CGangMember& m = m_members[size_t(row)];
    std::swap(m.min, m.max);
    // Mirrors the value within the range, and the sum is the same before and after the swap: 20 to
    // 100 with value 30 becomes 100 to 20 with value 100 + 20 - 30 = 90.
    m.value = m.min + m.max - m.value;
    ShowRow(row);
    ::SendDlgItemMessageW(m_hWnd, kManageGangMembers, LB_SETCURSEL, WPARAM(row), 0);
    // Called to refill the boxes with the swapped limits; its own commit finds nothing typed and
    // leaves the row alone.
    OnSelectMember();
    ::SetFocus(::GetDlgItem(m_hWnd, kManageGangMembers));
}

// Every gang of the project but the document's own output gangs, the shown one selected; the
// quick gang's name and existence are not the dialog's to change.
void CManageGangDlg::FillCombo() {
    // m_ids, m_colours and the combo's lines form one table and are emptied and filled together.
    // The combo must keep the order in which lines are added, or an index would reach the wrong
    // gang.
    m_ids.clear();
    m_colours.clear();
    HWND combo = ::GetDlgItem(m_hWnd, kManageGangCombo);
    if (!combo) return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    ComPtr<fwauto::IParamGangs> gangs;
    if (IUnknown* automation = Automation()) {
        automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
        // The queried interface holds its own reference, so this one can go at once, whether or
        // not the query succeeded.
        automation->Release();
    }
    ComPtr<fwauto::IEnumParamGangs> list;
    const GUID shown = IdOf(m_gang);
    int selected = -1;
    if (gangs && SUCCEEDED(gangs->Enum(&list)) && list) {
        for (;;) {
            ComPtr<IParamGang> gang;
            ULONG fetched = 0;
            if (list->Next(1, &gang, &fetched) != S_OK || fetched != 1 || !gang) break;
            const GUID id = IdOf(gang.Get());
            // Left out before anything is added, so that a hidden gang takes no place in the three
            // lists.
            if (m_document->IsReservedGang(id)) continue;
            CString text = GangName(gang.Get());
            // The star marks a gang that has members; it belongs to the combo's text only and does
            // not get into m_name.
            if (parammenu::GangHasMembers(gang.Get())) text += u"*";
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            // Taken before the id is added, so the size is the index this gang is about to get. If
            // the shown gang is not met, selected stays -1 and the combo has no selection.
            if (id == shown) selected = int(m_ids.size());
            m_ids.push_back(id);
            m_colours.push_back(parammenu::GangColour(gang.Get()));
        }
    }
    ::SendMessageW(combo, CB_SETCURSEL, WPARAM(selected), 0);
    const BOOL quick = m_gang && m_gang == m_document->GetQuickGang();
    ::EnableWindow(::GetDlgItem(m_hWnd, kManageGangRename), m_gang && !quick);
    ::EnableWindow(::GetDlgItem(m_hWnd, kManageGangDelete), m_gang && !quick);
}

// Without a gang no button is checked and all three are disabled.
void CManageGangDlg::ShowMode() {
    for (int i = 0; i < 3; ++i) {
        HWND button = ::GetDlgItem(m_hWnd, kModeButtons[i]);
        ::SendMessageW(button, BM_SETCHECK, m_gang && i == m_mode ? BST_CHECKED : BST_UNCHECKED, 0);
        ::EnableWindow(button, m_gang != nullptr);
    }
}

BOOL CManageGangDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kManageGangCombo && code == CBN_SELCHANGE) {
        OnSelectGang();
        return TRUE;
    }
    if (id == UINT(kManageGangMembers) && code == LBN_SELCHANGE) return OnSelectMember(), TRUE;
    if ((id == UINT(kManageGangMin) || id == UINT(kManageGangMax)) && code == EN_CHANGE) {
        // Only typing counts as an edit: text set by the dialog itself is excluded by m_loading,
        // and without a selected row the numbers have nowhere to go.
        if (!m_loading && m_row >= 0) m_rangeEdited = true;
        return TRUE;
    }
    if (code == BN_CLICKED) {
        for (int i = 0; i < 3; ++i)
            if (int(id) == kModeButtons[i]) {
                // The choice is only noted here, and OnOK sets it on the gang. EnableMembers then
                // opens the member controls for custom mode, or commits and blanks them for the
                // others.
                m_mode = i;
                EnableMembers();
            }
        if (id == UINT(kManageGangInvert)) return OnInvert(), TRUE;
        if (id == UINT(kManageGangNew)) return OnNewGang(), TRUE;
        if (id == UINT(kManageGangRename)) return OnRenameGang(), TRUE;
        if (id == UINT(kManageGangDelete)) return OnDeleteGang(), TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CManageGangDlg::OnSelectGang() {
    const int index = int(SendDlgItemMessage(kManageGangCombo, CB_GETCURSEL));
    if (index < 0 || index >= int(m_ids.size())) return;
    ComPtr<fwauto::IParamGangs> gangs;
    IUnknown* automation = Automation();
    if (!automation) return;
    automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
    automation->Release();
    GUID key = m_ids[size_t(index)];
    ComPtr<IParamGang> gang;
    // The combo keeps ids and not references, so the gang is looked up afresh; if it is gone, the
    // one shown before stays in the dialog.
    if (!gangs || FAILED(gangs->Find(&key, &gang)) || !gang) return;
    // FillCombo selects its line by m_gang, so the new gang must be set first. Its CB_SETCURSEL
    // sends no CBN_SELCHANGE, so this method is not entered again.
    SetGang(gang.Get());
    FillCombo();
    ShowMode();
    FillMembers();
    NotifyAllProjectDocs(kHintColours, -1);
}

// Made at once, with the name the user gives; it becomes the gang shown.
void CManageGangDlg::OnNewGang() {
    GUID made = GUID_NULL;
    // Any result but S_OK ends here, other success codes included, and leaves the dialog and the
    // document as they were.
    if (parammenu::CreateGangInteractive(m_document, &made) != S_OK) return;
    ComPtr<fwauto::IParamGangs> gangs;
    if (IUnknown* automation = Automation()) {
        automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
        automation->Release();
    }
    ComPtr<IParamGang> gang;
    if (gangs && SUCCEEDED(gangs->Find(&made, &gang)) && gang) SetGang(gang.Get());
    FillCombo();
    ShowMode();
    FillMembers();
    m_document->SetModifiedFlag(TRUE);
    m_document->NotifyViews(nullptr, kHintGangs, -1);
}

// The gang's name and colour, set at once; the controls of its members take the colour.
void CManageGangDlg::OnRenameGang() {
    // The Rename button is disabled for the quick gang as well; the test here holds even if the
    // command comes in another way.
    if (!m_gang || m_gang == m_document->GetQuickGang()) return;
    // The dialog writes to this copy at OK, so m_colour keeps the old colour for the comparison
    // below.
    COLORREF colour = m_colour;
    CGangsDialog dialog(this, m_name, &colour);
    if (dialog.DoModal() != IDOK || dialog.GetName().IsEmpty()) return;
    // Confirming without a change does not mark the document as modified.
    if (colour == m_colour && dialog.GetName() == m_name) return;
    IUnknown* automation = Automation();
    if (!automation) return;
    const HRESULT hr = m_document->SetGangProperties(automation, m_gang, colour, dialog.GetName().GetString());
    automation->Release();
    if (FAILED(hr)) return;
    SetGang(m_gang);
    FillCombo();
    parammenu::RecolourGangControls(m_gang);
    m_document->SetModifiedFlag(TRUE);
    m_document->NotifyViews(nullptr, kHintGangs, -1);
}

// Asked first; the neighbour in the list (the next, else the one before) is shown after.
void CManageGangDlg::OnDeleteGang() {
    if (!m_gang || m_gang == m_document->GetQuickGang()) return;
    const CString question = Text(kDeleteQuestion, u"Delete this gang?");
    const CString caption = Text(kDeleteCaption, u"Delete Gang");
    if (::MessageBoxW(m_hWnd, question.GetString(), caption.GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    const GUID id = IdOf(m_gang);
    const auto at = std::find(m_ids.begin(), m_ids.end(), id);
    // The neighbour has to be found before the deletion, while m_ids still holds the gang. With A,
    // B and C listed, deleting B shows C and deleting C shows B; deleting a lone A leaves
    // GUID_NULL.
    GUID neighbour = GUID_NULL;
    if (at != m_ids.end()) {
        if (at + 1 != m_ids.end()) neighbour = *(at + 1);
        else if (at != m_ids.begin()) neighbour = *(at - 1);
    }
    IUnknown* automation = Automation();
    if (!automation) return;
    const HRESULT hr = m_document->DeleteGang(automation, id);
    ComPtr<fwauto::IParamGangs> gangs;
    automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
    automation->Release();
    // On failure the gang is still the one shown, and the lists need no refill.
    if (FAILED(hr)) return;
    ComPtr<IParamGang> next;
    if (neighbour != GUID_NULL && gangs) gangs->Find(&neighbour, &next);
    // Also lets go of the deleted gang, which the dialog has held until now. Without a neighbour
    // next is null, and the calls below then empty and disable the controls.
    SetGang(next.Get());
    FillCombo();
    ShowMode();
    FillMembers();
    m_document->SetModifiedFlag(TRUE);
    m_document->NotifyViews(nullptr, kHintGangs, -1);
}

// Writes what was held back in the dialog, first the mode and then, for custom mode only, the
// ranges. The document is marked as modified only where something differs from what the gang
// reports.
void CManageGangDlg::OnOK() {
    if (m_gang) {
        // A name or colour the gang lost behind the dialog's back is written again.
        if (parammenu::GangColour(m_gang) != m_colour || GangName(m_gang) != m_name)
            if (IUnknown* automation = Automation()) {
                if (SUCCEEDED(m_document->SetGangProperties(automation, m_gang, m_colour, m_name.GetString())))
                    m_document->SetModifiedFlag(TRUE);
                automation->Release();
            }
        fwauto::GANG_MAPPINGMODE current = fwauto::GANG_MAPPINGMODE_ABSOLUTE;
        if (SUCCEEDED(m_gang->GetMappingMode(&current)) && int(current) != m_mode) {
            m_gang->SetMappingMode(fwauto::GANG_MAPPINGMODE(m_mode));
            m_document->SetModifiedFlag(TRUE);
        }
        if (m_mode == 2) {
            // A number typed just before OK has had no change of row to commit it, so that happens
            // here.
            CommitMember();
            for (const CGangMember& m : m_members) {
                double min = 0, max = 0;
                // Compared in the group's own scale, before the new range is written over it. A
                // limit that cannot be read counts as changed, so the document is rather marked
                // once too often than left unmarked.
                const bool changed = FAILED(m.group->GetMappedMin(&min)) || FAILED(m.group->GetMappedMax(&max)) ||
                                     min != m.min / m.Scale() || max != m.max / m.Scale();
                m.group->SetMappedMin(m.min / m.Scale());
                m.group->SetMappedMax(m.max / m.Scale());
                if (changed) m_document->SetModifiedFlag(TRUE);
            }
        }
    }
    // The members are released after the last write to their groups, as the loop above still uses
    // those pointers.
    ClearMembers();
    CGenDialog::OnOK();
}
