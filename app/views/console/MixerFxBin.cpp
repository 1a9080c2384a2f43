/*
 * Shows a strip's effects chain as a scrolling list of rows, with value bars for the selected
 * plug-in. The chain owns the effects; rows stand for them by index, so ReloadItems must run after
 * the chain changes. SetSelection rebuilds the bars, which are bound to the plug-in's automatable
 * parameters, and Layout then places and shows everything. Chains that are not of the strip core
 * kind leave m_audio null and have no bars. The drop target passes drags to the bin, which finds
 * the row under the pointer and lets the chain do the work.
 */
#include "app/views/console/MixerFxBin.h"

#include <algorithm>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerManager.h"
#include "audio/dxframework/linker/Interfaces.h"
#include "audio/fx/automation/MediaParamsCalls.h"
#include "platform/com/ComPtr.h"
#include "app/views/strips/StripEffectsBin.h"
#include "foundation/ColorUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWGradient.h"

namespace {

constexpr UINT kMixBinScrollUp = 1050, kMixBinScrollDown = 1048;
constexpr UINT kMixBinRemoveText = 17362, kMixBinBypassText = 17603;
// The height of the bin's ground picture: the rows that fit are this over the row height.
constexpr int kMixBinGroundHeight = CMixerFxBin::kGroundHeight;

constexpr UINT kParamBarBitmap = 1030;
// A hosted plug-in's parameters in the automation groups (the built-in EQ's as well).
constexpr GUID kPlugInParamCategory = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kPlugInParamType = {0xF12EFB40, 0x5389, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};

CString ParamLabel(const AutoParamInfo& info) {
    // One zeroed element beyond a full label, so that a label without a terminator still ends.
    WCHAR label[33] = {};
    std::copy(std::begin(info.szLabel), std::end(info.szLabel), label);
    return CString(label);
}

// The insertion pen is shared: the first bin makes it and the last one deletes it. The count is a
// plain integer, so bins must be made and destroyed on one thread.
int g_mixBinCount = 0;
CPen* g_mixBinInsertPen = nullptr;

}  // namespace

// ---- The drop target ----

DROPEFFECT CMixerBinDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    m_bAccept = FALSE;
    if (!m_pBin) return DROPEFFECT_NONE;
    // The answer is kept for the whole drag: after a refusal here OnDragOver shows no drop without
    // asking the bin again. The bin does not check the point on entry, so the closing call to
    // OnDragOver settles the first effect.
    m_bAccept = m_pBin->OnDragEnter(POINT{point.x, point.y}, data);
    m_pBin->SetDropHighlight(m_bAccept);
    return OnDragOver(wnd, data, keyState, point);
}

DROPEFFECT CMixerBinDropTarget::OnDragOver(CWnd*, COleDataObject* data, DWORD keyState, CPoint point) {
    if (!m_pBin || !m_bAccept) return DROPEFFECT_NONE;
    const DROPEFFECT effect = (keyState & MK_CONTROL) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
    const BOOL ok = m_pBin->OnDragOver(POINT{point.x, point.y}, data);
    m_pBin->SetDropHighlight(ok);
    return ok ? effect : DROPEFFECT_NONE;
}

BOOL CMixerBinDropTarget::OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint point) {
    if (!m_pBin) return FALSE;
    // A drop that changes nothing marks nothing modified: the core marks what it changed.
    const BOOL done = m_bAccept && m_pBin->DoDrop(POINT{point.x, point.y}, data, effect);
    // Comes after the drop and on failure too, since it takes away the insertion line and resets
    // the bin's drop index.
    m_pBin->SetDropHighlight(FALSE);
    m_bAccept = FALSE;
    return done;
}

void CMixerBinDropTarget::OnDragLeave(CWnd*) {
    m_bAccept = FALSE;
    if (m_pBin) m_pBin->SetDropHighlight(FALSE);
}

// ---- The bin ----

CMixerFxBin::CMixerFxBin(CMixerBaseStrip* strip, int viewKind, CFenwirthDoc* doc, LONG nodeId)
    : CMixerFxBin(strip, viewKind, std::make_unique<CStripFxBinCore>(doc, nodeId)) {}

// m_audio is a borrowed view of the object m_chain owns, null for another kind of chain. Each use
// must test it: without it there are no value bars, channel marks or stored parameter lists.
CMixerFxBin::CMixerFxBin(CMixerBaseStrip* strip, int viewKind, std::unique_ptr<IFxBinChain> chain)
    : m_pStrip(strip), m_nViewKind(viewKind), m_chain(std::move(chain)),
      m_audio(dynamic_cast<CStripFxBinCore*>(m_chain.get())) {
    m_pScrollUp = new CNWBitmapButton(strip, kMixBinScrollUp, kMixBinScrollUp, 0, TRUE, 0, FALSE);
    m_pScrollDown = new CNWBitmapButton(strip, kMixBinScrollDown, kMixBinScrollDown, 0, TRUE, 0, FALSE);
    m_pScrollUp->SetName(u"Scroll Up");
    m_pScrollDown->SetName(u"Scroll Down");
    for (CNWBitmapButton* b : {m_pScrollUp, m_pScrollDown}) {
        b->SetSize(SIZE{9, 9}, FALSE);
        // Hidden until Layout finds that there is something to scroll to.
        b->Show(FALSE);
        strip->AddControl(b, FALSE, TRUE);
    }
    if (g_mixBinCount++ == 0) g_mixBinInsertPen = new CPen(PS_SOLID, 3, viewcolours::kPunchMark);
}

CMixerFxBin::~CMixerFxBin() {
    // The rows and buttons are the site's controls: the strip deletes them with its others.
    if (--g_mixBinCount == 0) {
        delete g_mixBinInsertPen;
        g_mixBinInsertPen = nullptr;
    }
}

// Counts whole rows in the fixed ground height, not in the rectangle given to Layout, so scrolling
// works the same in each layout mode.
int CMixerFxBin::VisibleRows() const { return kMixBinGroundHeight / kRowHeight; }

CNWFxControl* CMixerFxBin::GetItem(int index) const {
    return index >= 0 && size_t(index) < m_items.size() ? m_items[size_t(index)] : nullptr;
}

int CMixerFxBin::IndexOfItem(CNWControl* control) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] == control) return int(i);
    return -1;
}

// The mode test keeps a hidden bin from taking clicks and drops.
BOOL CMixerFxBin::ContainsPoint(POINT client) const { return m_nMode != 0 && PtInRect(&m_rcBin, client); }

BOOL CMixerFxBin::TakeRowContextMenu(POINT client) {
    if (!ContainsPoint(client)) return FALSE;
    // Index -1 means the bin's ground rather than a row: Delete is greyed and an insert names no
    // row.
    ShowContextMenu(client.x, client.y, -1);
    return TRUE;
}

void CMixerFxBin::InvalidateBin() {
    if (m_pStrip && m_pStrip->GetSafeHwnd()) m_pStrip->InvalidateRect(&m_rcBin, TRUE);
}

void CMixerFxBin::RelayoutStrip() {
    if (m_pStrip) m_pStrip->RecalcLayout();
    InvalidateBin();
}

void CMixerFxBin::Draw(const RECT& rect, CDC* dc) {
    if (!dc || !dc->RectVisible(&rect)) return;
    RECT ground{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
    dc->FillSolidRect(&ground, m_chain->IsChainBypassed() ? kBypassedGround : kGround);
    if (!m_bDropHighlight || !g_mixBinInsertPen) return;
    // The insertion line stands at the top of the row under the pointer, or under the last row
    // shown when there is none. An empty bin has it near its top.
    int y = m_rcBin.top + 6;
    if (!m_items.empty()) {
        if (m_nDropIndex < 0 || size_t(m_nDropIndex) >= m_items.size()) {
            // Below the last row shown.
            int last = std::min<int>(int(m_items.size()), m_nFirst + VisibleRows()) - 1;
            y = last >= m_nFirst && last >= 0 ? m_items[size_t(last)]->GetRect().bottom : m_rcBin.top + 6;
        } else {
            y = m_items[size_t(m_nDropIndex)]->GetRect().top;
        }
    }
    CPen* old = dc->SelectObject(g_mixBinInsertPen);
    dc->MoveTo(m_rcBin.left + 2, y);
    dc->LineTo(m_rcBin.right - 2, y);
    dc->SelectObject(old);
}

// Mode 0 hides the bin, the other modes show the rows, and mode 2 adds the bars. It is the one
// place that shows rows, bars and scroll buttons, so new controls stay unseen until it has run.
void CMixerFxBin::Layout(int mode, const RECT& rect) {
    m_nMode = mode;
    // The bars stand under the rows in the third state only.
    int barTop = rect.top + kMixBinGroundHeight + 2;
    for (CNWHorizGradientCtrl* bar : m_paramBars) {
        // A bar that would pass the bottom edge is hidden whole rather than cut.
        const BOOL shown = mode == 2 && barTop + kParamBarHeight <= rect.bottom;
        bar->SetSize(SIZE{std::max<LONG>(0, rect.right - rect.left - 8), kParamBarHeight}, FALSE);
        bar->MoveTo(POINT{rect.left + 4, barTop}, FALSE);
        bar->Show(shown);
        barTop += kParamBarHeight + 2;
    }
    if (mode == 0) {
        for (CNWFxControl* row : m_items) row->Show(FALSE);
        m_pScrollUp->Show(FALSE);
        m_pScrollDown->Show(FALSE);
        // An empty rectangle, so that repaints asked for while hidden touch nothing.
        m_rcBin = RECT{0, 0, 0, 0};
        return;
    }
    m_rcBin = rect;
    const RECT area{rect.left + 4, rect.top + 6, rect.right - 5, rect.bottom - 2};
    const BOOL rowsShown = rect.top > -2;
    const int count = int(m_items.size()), rows = VisibleRows();
    // The down button also shows when the remaining rows just fill the bin, because scrolling may
    // go one row past that. With four rows fitting and four items it shows at m_nFirst 0 (4 >= 4)
    // and goes at 1 (3 < 4).
    const BOOL up = rowsShown && m_nFirst != 0, down = rowsShown && count - m_nFirst >= rows;
    SIZE upSize{}, downSize{};
    m_pScrollUp->GetSize(&upSize);
    m_pScrollDown->GetSize(&downSize);
    m_pScrollUp->MoveTo(POINT{m_rcBin.right - upSize.cx - 5, m_rcBin.top + 7}, FALSE);
    m_pScrollDown->MoveTo(POINT{m_rcBin.right - upSize.cx - 5, m_rcBin.top + kMixBinGroundHeight - downSize.cy - 2}, FALSE);
    m_pScrollUp->Show(up);
    m_pScrollDown->Show(down);
    int width = area.right - area.left;
    // Rows give up the scroll button's width as soon as either direction can scroll, so names do
    // not run under the buttons.
    if (m_nFirst != 0 || count - m_nFirst >= rows) width -= 1 + upSize.cx;
    POINT at{area.left, area.top};
    int placed = 0;
    for (int i = 0; i < count; ++i) {
        CNWFxControl* row = m_items[size_t(i)];
        row->SetSize(SIZE{width, kRowHeight}, FALSE);
        row->MoveTo(at, FALSE);
        // Rows out of view are sized and moved as well but do not advance the position, so the
        // first visible row lands at the top.
        if (!rowsShown || i < m_nFirst || placed >= rows) {
            row->Show(FALSE);
            continue;
        }
        row->Show(TRUE);
        at.y += kRowHeight;
        ++placed;
    }
}

// Brings the rows in line with the chain. They are made anew just when the count changes;
// otherwise the same controls take the names and bypass states now at their index, which covers a
// reorder.
void CMixerFxBin::ReloadItems() {
    const LONG count = m_chain->GetCount();
    if (LONG(m_items.size()) != count) {
        for (CNWFxControl* row : m_items) {
            // The strip deletes the controls it still holds, so a row must leave it before being
            // deleted here.
            m_pStrip->RemoveControl(row);
            delete row;
        }
        m_items.clear();
        for (LONG i = 0; i < count; ++i) {
            auto* row = new CNWFxControl(m_pStrip, this, TRUE, nullptr);
            m_pStrip->AddControl(row, TRUE, FALSE);
            m_items.push_back(row);
        }
    }
    for (LONG i = 0; i < count; ++i) {
        CNWFxControl* row = m_items[size_t(i)];
        row->SetName(m_chain->GetDisplayName(i));
        row->SetChecked(m_chain->IsPlugInBypassed(i) ? FALSE : TRUE, FALSE);
    }
    PruneParamLists();
    int sel = m_nSel;
    if (count == 0) sel = -1;
    else if (sel < 0) sel = 0;
    else if (sel >= count) sel = int(count) - 1;
    // SetSelection ignores an unchanged index, yet the same index may now be another plug-in.
    // Clearing first forces the frames and bars to be rebuilt.
    SetSelection(-1);
    SetSelection(sel);
    ApplyColors();
    // EnsureSelectionVisible does nothing without a selection, so the scroll position of an
    // emptied bin is brought back to 0 here. The limit leaves one spare row: five items with room
    // for four give at most 2.
    if (m_nFirst > std::max(0, int(count) - VisibleRows() + 1)) m_nFirst = std::max(0, int(count) - VisibleRows() + 1);
    UpdateItemsEnabled();
    EnsureSelectionVisible();
    UpdateItemChannels();
    RelayoutStrip();
}

// Sets the colours of all rows and bars, so it must run again whenever either are made anew. A
// style flag takes two bits: shifting 3 clears the pair, shifting 1 switches the flag on.
void CMixerFxBin::ApplyColors() {
    CNWControlColors row{};
    InitControlColors(&row);
    row.text = MixerScreenColor(147);
    row.disabledText = DarkenColor(row.text, 0.2);
    // The name shown; no hover look; the row draws itself.
    row.style = (row.style & ~((3u << NWS_NAME) | (3u << NWS_HOVER) | (3u << NWS_SELFUPDATE))) | (1u << NWS_NAME);
    row.alignment = 0;
    row.mask = 0x8168;
    for (CNWFxControl* item : m_items) item->SetColors(&row);
    CNWControlColors bar{};
    InitControlColors(&bar);
    bar.text = MixerScreenColor(100);
    bar.disabledText = DarkenColor(bar.text, 0.5);
    bar.style = (bar.style & ~(3u << NWS_MOUSETIP)) | (1u << NWS_MOUSETIP);
    bar.mask = 0x8 | 0x20 | 0x400;
    for (CNWHorizGradientCtrl* b : m_paramBars) {
        b->SetColors(&bar);
        b->SetBarColor(MixerScreenColor(101), 0.2);
    }
}

void CMixerFxBin::UpdateItemsEnabled() {
    const BOOL enabled = !m_chain->IsChainBypassed();
    for (CNWFxControl* row : m_items) {
        row->Enable(enabled);
        row->Refresh();
    }
    // The ground's colour depends on the chain bypass too, so the whole bin is repainted and not
    // just the rows.
    InvalidateBin();
}

void CMixerFxBin::UpdateItemChannels() {
    // A row whose query fails loses only its own marks.
    for (size_t i = 0; i < m_items.size(); ++i) m_items[i]->m_markCount = m_audio ? m_audio->GetOutputChannels(LONG(i)) : 0;
}

// The next ShowContextMenu builds the menu again.
void CMixerFxBin::DiscardMenu() { m_pMenu.reset(); }

BOOL CMixerFxBin::OnControlClick(CNWControl*) { return FALSE; }

BOOL CMixerFxBin::OnScrollButton(CNWControl* control) {
    if (control == m_pScrollUp) {
        SetFirstVisible(std::max(m_nFirst - 1, 0));
        return TRUE;
    }
    if (control == m_pScrollDown) {
        // Stops at the same limit as elsewhere: six items with room for four allow at most 6 - 4 +
        // 1 = 3. A short list makes the limit negative, which the outer max turns into 0.
        SetFirstVisible(std::max(0, std::min(m_nFirst + 1, int(m_items.size()) - VisibleRows() + 1)));
        return TRUE;
    }
    return FALSE;
}

HRESULT CMixerFxBin::SetFirstVisible(int index) {
    // Only a negative index is refused; the upper limit is the caller's to keep.
    if (index < 0) return E_INVALIDARG;
    m_nFirst = index;
    UpdateItemsEnabled();
    RelayoutStrip();
    return S_OK;
}

void CMixerFxBin::EnsureSelectionVisible() {
    const int rows = VisibleRows(), count = int(m_items.size());
    const int most = std::max(0, count - rows + 1);
    int first = std::clamp(m_nFirst, 0, most);
    if (m_nSel < 0) return;
    if (m_nSel < m_nFirst) first = m_nSel;
    else if (m_nSel >= m_nFirst + rows) first = m_nSel - rows + 1;
    SetFirstVisible(first);
}

// Frames the chosen row and rebuilds its bars; -1 selects none. An unchanged index returns at
// once, which is why callers pass -1 first when the plug-in behind an index may have changed.
int CMixerFxBin::SetSelection(int index) {
    if (index == m_nSel) return 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        m_items[i]->m_frameShown = int(i) == index ? TRUE : FALSE;
        m_items[i]->Refresh();
    }
    m_nSel = index;
    RebuildParamBars();
    RelayoutStrip();
    return 0;
}

// ---- Value bars ----

struct CMixerFxBin::SelectedParams {
    ComPtr<IUnknown> params;  // the plug-in's media-parameter face
    PlugInInfo record;
    DWORD count = 0;
};

// S_OK alone means the record can be used. S_FALSE says that there is nothing to show: no
// selection, another kind of chain, or a plug-in without media parameters. Failures mean the
// plug-in could not be read.
HRESULT CMixerFxBin::GetSelectedParams(SelectedParams* out) const {
    if (m_nSel < 0) return S_FALSE;
    ComPtr<IUnknown> object;
    if (!m_audio) return S_FALSE;  // no value bars for entries of another kind
    // Attach takes over the reference GetPlugInObject hands out, so it is released on every return
    // path.
    object.Attach(m_audio->GetPlugInObject(m_nSel));
    if (!object || !m_audio->GetInfo(m_nSel, &out->record)) return E_FAIL;
    if (FAILED(MpQueryParams(object.Get(), &out->params)) || !out->params) return S_FALSE;
    return MpGetParamCount(out->params.Get(), &out->count);
}

// Starts from the plug-in's first parameters and replaces them when the manager answers S_OK with
// a stored list. For a plug-in with two parameters the default is {0, 1}, and a stored {1, 0, 3}
// is cut to {1, 0}. Entries are not range-checked here.
HRESULT CMixerFxBin::GetParamList(const SelectedParams& sel, std::vector<int32_t>* list) const {
    const size_t n = std::min<size_t>(sel.count, CMixerManager::kMaxParamList);
    list->clear();
    for (size_t i = 0; i < n; ++i) list->push_back(int32_t(i));
    CMixerManager* manager = m_pStrip ? m_pStrip->GetManager() : nullptr;
    if (n == 0 || !manager) return S_OK;
    std::vector<int32_t> stored;
    const HRESULT hr = manager->GetPluginParamList(m_pStrip->GetId(), sel.record.clsid, sel.record.instanceId, &stored);
    if (FAILED(hr)) return hr;
    // A stored list never makes more bars than the plug-in has parameters, nor more than four.
    if (hr == S_OK) *list = std::vector<int32_t>(stored.begin(), stored.begin() + std::ptrdiff_t(std::min(n, stored.size())));
    return S_OK;
}

// The key is the strip, the class and the instance, so two copies of one plug-in on a strip keep
// separate lists.
void CMixerFxBin::StoreParamList(const SelectedParams& sel, const std::vector<int32_t>& list) {
    if (CMixerManager* manager = m_pStrip ? m_pStrip->GetManager() : nullptr)
        manager->SetPluginParamList(m_pStrip->GetId(), sel.record.clsid, sel.record.instanceId, list);
}

HRESULT CMixerFxBin::BindParamBar(CNWHorizGradientCtrl* bar, const SelectedParams& sel, DWORD parameter, BOOL twoState) {
    GUID container{};
    LONG number = 0;
    if (!m_audio || !m_audio->GetAutomationOwner(&container, &number)) return E_FAIL;
    // The args point at the local container and at sel, so they hold good just for the length of
    // the BindControl call.
    MixerBindingArgs args;
    args.container = &container;
    args.containerNumber = number;
    args.containerGuid = &sel.record.instanceId;
    args.category = &kPlugInParamCategory;
    args.categoryClsid = &sel.record.clsid;
    args.parameterType = &kPlugInParamType;
    args.parameterNumber = parameter;
    args.twoState = twoState;
    return m_pStrip->BindControl(bar, args);
}

void CMixerFxBin::DiscardParamBars() {
    for (CNWHorizGradientCtrl* bar : m_paramBars) {
        // The binding keeps a bare pointer to the bar, so it has to go before the bar is deleted.
        m_pStrip->UnbindControl(bar);
        m_pStrip->RemoveControl(bar);
        delete bar;
    }
    m_paramBars.clear();
}

// Replaces the bars by those of the selected plug-in, one for each list entry. Without usable
// parameters it ends with no bars, and a failure partway keeps the ones already made.
HRESULT CMixerFxBin::RebuildParamBars() {
    DiscardParamBars();
    SelectedParams sel;
    HRESULT hr = GetSelectedParams(&sel);
    if (hr != S_OK) return hr;
    std::vector<int32_t> list;
    if (FAILED(hr = GetParamList(sel, &list))) return hr;
    const bool linker = sel.record.clsid == CLSID_SurroundLinker;
    for (size_t i = 0; i < list.size(); ++i) {
        AutoParamInfo info{};
        // The linker's list is mended where it names a parameter the linker no longer has.
        if (linker && (list[i] < 0 || FAILED(MpGetParamInfo(sel.params.Get(), DWORD(list[i]), &info)))) {
            list[i] = int32_t(i);
            StoreParamList(sel, list);
        }
        const DWORD p = DWORD(list[i]);
        float value = 0;
        if (list[i] < 0) return E_INVALIDARG;
        // The value is read just to prove that the parameter answers; the number itself is not
        // used.
        if (FAILED(hr = MpGetParamInfo(sel.params.Get(), p, &info)) || FAILED(hr = MpGetParam(sel.params.Get(), p, &value))) return hr;
        auto* bar = new CNWHorizGradientCtrl(m_pStrip, kParamBarBitmap, 7, CNWHorizGradientCtrl::kBarLeft);
        bar->SetName(ParamLabel(info));
        bar->Show(FALSE);
        m_pStrip->AddControl(bar, TRUE, FALSE);
        if (FAILED(hr = BindParamBar(bar, sel, p, info.mpType == autoparam::kTypeBool))) {
            m_pStrip->UnbindControl(bar);
            m_pStrip->RemoveControl(bar);
            delete bar;
            return hr;
        }
        // Added only once bound, so the bars keep the same positions as the list entries that
        // AssignParam changes.
        m_paramBars.push_back(bar);
    }
    ApplyColors();
    return S_OK;
}

void CMixerFxBin::OnParamListsReplaced() {
    RebuildParamBars();
    // The new bars are hidden and unplaced until the strip is laid out.
    RelayoutStrip();
}

int CMixerFxBin::IndexOfParamBar(CNWControl* control) const {
    for (size_t i = 0; i < m_paramBars.size(); ++i)
        if (m_paramBars[i] == control) return int(i);
    return -1;
}

void CMixerFxBin::BuildParamMenu(CNWControl* control, CMenu* menu) {
    const int position = IndexOfParamBar(control);
    SelectedParams sel;
    if (!menu || position < 0 || GetSelectedParams(&sel) != S_OK) return;
    for (DWORD k = 0; k < sel.count; ++k) {
        AutoParamInfo info{};
        if (FAILED(MpGetParamInfo(sel.params.Get(), k, &info))) return;
        // Commands are the parameter index plus one, because the popup returns 0 when it is
        // dismissed. Parameter 3 is command 4, which OnParamMenuCommand turns back into 3.
        menu->AppendMenu(MF_STRING, UINT(k + 1), ParamLabel(info).GetString());
    }
    std::vector<int32_t> list;
    if (FAILED(GetParamList(sel, &list)) || size_t(position) >= list.size()) return;
    menu->CheckMenuItem(UINT(list[size_t(position)] + 1), MF_BYCOMMAND | MF_CHECKED);
}

HRESULT CMixerFxBin::OnParamMenuCommand(CNWControl* control, UINT command) {
    if (command == 0) return E_INVALIDARG;
    const HRESULT hr = AssignParam(control, int(command) - 1);
    return SUCCEEDED(hr) ? S_OK : hr;
}

// Points one bar at another parameter of the selected plug-in. Everything is checked before the
// old binding is dropped, so a refused request leaves the bar as it was.
HRESULT CMixerFxBin::AssignParam(CNWControl* control, int parameter) {
    SelectedParams sel;
    HRESULT hr = GetSelectedParams(&sel);
    // S_FALSE would pass as success with the caller, though no parameter was assigned.
    if (hr == S_FALSE) return E_FAIL;
    if (FAILED(hr)) return hr;
    if (parameter < 0 || DWORD(parameter) >= sel.count) return E_INVALIDARG;
    const int position = IndexOfParamBar(control);
    if (position < 0) return E_FAIL;
    std::vector<int32_t> list;
    if (FAILED(hr = GetParamList(sel, &list))) return hr;
    if (size_t(position) >= list.size()) return E_FAIL;
    AutoParamInfo info{};
    float value = 0;
    if (FAILED(hr = MpGetParamInfo(sel.params.Get(), DWORD(parameter), &info)) ||
        FAILED(hr = MpGetParam(sel.params.Get(), DWORD(parameter), &value)))
        return hr;
    CNWHorizGradientCtrl* bar = m_paramBars[size_t(position)];
    m_pStrip->UnbindControl(bar);
    bar->SetName(ParamLabel(info));
    if (FAILED(hr = BindParamBar(bar, sel, DWORD(parameter), info.mpType == autoparam::kTypeBool))) return hr;
    list[size_t(position)] = parameter;
    // Stored after the binding succeeded, so a parameter that could not be bound is not
    // remembered.
    StoreParamList(sel, list);
    bar->Refresh();
    return S_OK;
}

BOOL CMixerFxBin::OnParamBarContextMenu(CNWControl* control) {
    if (IndexOfParamBar(control) < 0) return FALSE;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return TRUE;
    BuildParamMenu(control, &menu);
    // An empty menu is not opened, but the click still counts as handled because it fell on a bar.
    if (menu.GetMenuItemCount() == 0) return TRUE;
    const RECT r = control->GetRect();
    POINT pt{r.left, r.bottom};
    m_pStrip->ClientToScreen(&pt);
    const UINT command = UINT(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, pt.x, pt.y, m_pStrip));
    if (command) OnParamMenuCommand(control, command);
    return TRUE;
}

// Hands the manager the plug-ins still in the chain, by class and instance, so that the strip's
// lists for removed ones can go. Chains of another kind have no such lists and are left alone.
void CMixerFxBin::PruneParamLists() {
    CMixerManager* manager = m_pStrip ? m_pStrip->GetManager() : nullptr;
    if (!manager || !m_audio) return;
    std::vector<std::pair<GUID, GUID>> keep;
    for (LONG i = 0; i < m_audio->GetCount(); ++i) {
        PlugInInfo info;
        if (m_audio->GetInfo(i, &info)) keep.emplace_back(info.clsid, info.instanceId);
    }
    manager->PrunePluginParamLists(m_pStrip->GetId(), keep);
}

BOOL CMixerFxBin::OnItemRightClick(CNWControl* control) {
    const int i = IndexOfItem(control);
    if (i < 0) return FALSE;
    const RECT r = control->GetRect();
    ShowContextMenu(r.left, r.top, i);
    return TRUE;
}

void CMixerFxBin::ShowContextMenu(int x, int y, int index) {
    CFenwirthDoc* doc = m_chain->GetDocument();
    // The chain is not to be edited during recording, so the menu gives way to a beep.
    if (FxBinRecording(doc)) {
        MessageBeep(UINT(-1));
        return;
    }
    // Built again once the plug-in lists changed.
    if (!m_pMenu || m_menuLists != PlugInListsGeneration()) {
        m_menuLists = PlugInListsGeneration();
        auto menu = std::make_unique<CMenu>();
        if (!menu->CreatePopupMenu()) return;
        menu->AppendMenu(MF_STRING, kFxCmdRemove, FxBinText(kMixBinRemoveText, u"&Delete").GetString());
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kFxCmdBypassAll, FxBinText(kMixBinBypassText, u"&Bypass Bin").GetString());
        menu->AppendMenu(MF_SEPARATOR);
        m_chain->AppendInsertMenus(menu.get(), TRUE);
        m_pMenu = std::move(menu);
    }
    // The menu is kept between openings, so whatever depends on the clicked row or the bypass is
    // set each time.
    m_pMenu->EnableMenuItem(kFxCmdRemove, MF_BYCOMMAND | (index >= 0 ? MF_ENABLED : MF_GRAYED));
    m_pMenu->CheckMenuItem(kFxCmdBypassAll, MF_BYCOMMAND | (m_chain->IsChainBypassed() ? MF_CHECKED : MF_UNCHECKED));
    POINT pt{x, y};
    m_pStrip->ClientToScreen(&pt);
    const UINT command = UINT(m_pMenu->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, pt.x, pt.y, m_pStrip));
    if (command == 0) return;
    if (m_chain->IsInsertCommand(command)) {
        if (SUCCEEDED(m_chain->InsertFromCommand(command, index < 0 ? -1 : index))) {
            // A plug-in inserted at the selected row takes over its index; clearing first makes
            // sure that its own bars are built.
            SetSelection(-1);
            SetSelection(int(m_chain->LastPlaced()));
            EnsureSelectionVisible();
        }
        return;
    }
    if (command == kFxCmdRemove) {
        if (index >= 0) m_chain->RemovePlugIn(index);
        return;
    }
    if (command == kFxCmdBypassAll) m_chain->ToggleChainBypass();
}

// ---- The rows' gestures ----

void CMixerFxBin::SelectControl(CNWFxControl* control) {
    const int i = IndexOfItem(control);
    if (i < 0) return;
    SetSelection(i);
    // The keys the rows take (Delete) come through the strip's window.
    if (m_pStrip && m_pStrip->GetSafeHwnd()) m_pStrip->SetFocus();
}

void CMixerFxBin::OnBoxClicked(CNWFxControl* control) {
    const int i = IndexOfItem(control);
    if (i < 0) return;
    m_chain->SetPlugInBypass(i, m_chain->IsPlugInBypassed(i) ? FALSE : TRUE);
    SetSelection(i);
}

void CMixerFxBin::OpenControl(CNWFxControl* control) {
    const int i = IndexOfItem(control);
    if (i < 0) return;
    SetSelection(i);
    m_chain->ShowProperties(i);
}

void CMixerFxBin::DeleteControl(CNWFxControl* control) {
    const int i = IndexOfItem(control);
    if (i >= 0) m_chain->RemovePlugIn(i);
}

// Returns 0 in every case; the outcome shows in the chain and the rows. The control may be deleted
// by the reload below, so it must not be touched after that.
int CMixerFxBin::DragControl(CNWFxControl* control, UINT flags) {
    const int i = IndexOfItem(control);
    if (i < 0 || !m_pStrip) return 0;
    RECT row = control->GetRect();
    POINT tl{row.left, row.top}, br{row.right, row.bottom};
    m_pStrip->ClientToScreen(&tl);
    m_pStrip->ClientToScreen(&br);
    const RECT screen{tl.x, tl.y, br.x, br.y};
    // The drag begins once the pointer leaves the row with the button held.
    if (!FxBinDragLeaves(m_pStrip->GetSafeHwnd(), screen)) return 0;
    const BOOL copy = (flags & MK_CONTROL) ? TRUE : FALSE;
    const HRESULT hr = m_chain->BeginDrag(i, copy, &screen);
    if (hr == S_OK) {
        // The rows may have gone with the drop: reload from the chain.
        ReloadItems();
        const int sel = std::min(m_nSel, int(m_items.size()) - 1);
        SetSelection(-1);
        SetSelection(sel);
    }
    // Capture is released only if the strip still holds it, so that another window's capture is
    // not broken.
    if (m_pStrip->GetSafeHwnd() && GetCapture() == m_pStrip->GetSafeHwnd()) ReleaseCapture();
    return 0;
}

// ---- Drag and drop ----

int CMixerFxBin::DropIndexAt(POINT point) {
    CNWControl* hit = m_pStrip ? m_pStrip->HitTest(&point) : nullptr;
    return hit ? IndexOfItem(hit) : -1;
}

BOOL CMixerFxBin::OnDragEnter(POINT point, COleDataObject* data) {
    const int index = DropIndexAt(point);
    // Repaints only when the target row changes, not on each pointer move.
    if (index != m_nDropIndex) {
        m_nDropIndex = index;
        InvalidateBin();
    }
    return m_chain->AcceptsDrop(data);
}

BOOL CMixerFxBin::OnDragOver(POINT point, COleDataObject* data) {
    if (!ContainsPoint(point)) return FALSE;
    const int index = DropIndexAt(point);
    if (index != m_nDropIndex) {
        m_nDropIndex = index;
        InvalidateBin();
    }
    return m_chain->AcceptsDrop(data);
}

BOOL CMixerFxBin::DoDrop(POINT point, COleDataObject* data, DROPEFFECT effect) {
    if (!ContainsPoint(point)) return FALSE;
    // Taken from the release point rather than the last hover, so the drop goes where the button
    // was let go.
    const int destination = DropIndexAt(point);
    if (!m_chain->Drop(data, effect, destination)) return FALSE;
    SetSelection(-1);
    SetSelection(int(m_chain->LastPlaced()));
    EnsureSelectionVisible();
    return TRUE;
}

void CMixerFxBin::SetDropHighlight(BOOL on) {
    if (on == m_bDropHighlight) return;
    m_bDropHighlight = on;
    // Forgets the target row, so the next drag does not start with an old insertion line.
    if (!on) m_nDropIndex = -1;
    InvalidateBin();
}
