/*
 * Shows and edits the sends of one strip's owner. Rebuild has m_rows bring its rows in step with
 * the graph, and CreateControl supplies and binds the controls for them; RefreshPanEnables then
 * settles which pan controls respond. Place, Hide and DrawSeparators lay out and paint those rows.
 * The menu code turns a chosen item into a document command that deletes, reroutes or inserts a
 * send. Because such a command may replace rows, ids are copied out of a row before the command
 * runs. The insert-send popup depends on m_insertChoices, which has to be filled by
 * BuildInsertSendPopup before OnInsertSendItem can act.
 */
#include "app/views/strips/StripSends.h"

#include "app/AppText.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/StripSendCommands.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/TVHorizGradient.h"
#include "app/views/strips/controls/TVBusSendButtons.h"
#include "app/views/strips/controls/TVSurroundCtrl.h"
#include "platform/mfc/Dc.h"
#include "ui/framework/BitmapCache.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/topology/BusQueries.h"
#include "audio/graph/topology/TopologyManager.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Menu.h"

namespace {
constexpr UINT kSendDestinationText = 17599, kDeleteSendText = 17600, kNewStereoBusText = 17585,
               kNewSurroundBusText = 17664;
// The send menu's items: delete, the two new buses, then destination id + 10.
constexpr UINT kSendMenuDelete = 1, kSendMenuNewSurround = 8, kSendMenuNewStereo = 9, kSendMenuFirstBus = 10;
// About 0.795; CreateControl passes it as the neutral value of a send level.
constexpr double kUnity = 101.0 / 127.0;

// Every bus a send from owner may play to, as (id, name).
std::vector<std::pair<LONG, CString>> SendDestinations(CTopologyManager* t, LONG owner) {
    std::vector<std::pair<LONG, CString>> out;
    CBusEnum buses(t);
    LONG n = 0;
    // A failing enumeration gives an empty list, so the menus built from it offer just the two new
    // buses.
    if (FAILED(buses.Build(owner, 15, -1)) || FAILED(buses.GetCount(&n))) return out;
    for (LONG i = 0; i < n; ++i) {
        CString name;
        LONG id = -1, kind = 0;
        // Negative ids are dropped here, which OpenSendMenu needs: it adds an offset to the id to
        // form a menu item number.
        if (SUCCEEDED(buses.GetAt(i, &name, &id, &kind)) && id >= 0) out.emplace_back(id, name);
    }
    return out;
}
}  // namespace

namespace {
constexpr UINT kSendPicture = 1023;
}  // namespace

CTVStripSends::CTVStripSends(CTVStripBase* strip, const GUID& container, UINT labelText, BOOL panning)
    : m_strip(strip), m_container(container), m_labelText(labelText), m_panning(panning) {
    // The send picture, loaded by the first strip with send rows and kept.
    static bool loaded = false;
    // A failed load leaves the flag false, so the next strip constructed tries again.
    if (!loaded) loaded = CBitmapCache::Instance()->LoadBitmap(kSendPicture, 0, TRUE) != FALSE;
}

CNWControl* CTVStripSends::CreateControl(const GUID& kind, CNWControlSite* site, int stream) {
    const int owner = m_strip->GetStripId();
    CTVControl* c = nullptr;
    const GUID* type = &GUID_WidgetConnection;
    double neutral = 0.0, initial = 0.0;
    if (kind == CTVStripSendRows::kLevel) {
        // The send's level starts at unity, as the graph's send parameter does.
        c = new CTVBusControl(site, m_strip, owner, stream, this);
        neutral = kUnity;
    } else if (kind == CTVStripSendRows::kPan && m_panning) {
        c = new CTVBusPanControl(site, m_strip, owner, stream, this);
        // A pan runs from 0 to 1, so its neutral and starting value is the middle.
        neutral = initial = 0.5;
    } else if (kind == CTVStripSendRows::kSurroundPanner && m_panning) {
        auto* panner = new CTVSurroundCtrl(site, m_strip, CTVSurroundCtrl::kStripDiameter, StripTopology(m_strip));
        panner->SetCapabilityMask(CTVSurroundCtrl::kSendPanner);
        panner->SetName(LoadAppText(CTVSurroundCtrl::kCaption));
        panner->SetParameter(kind, kind);
        CString label;
        label.Format(LoadAppText(m_labelText), owner);
        {
            // The scope object lives just for the bind call, here as well as around Connect below.
            CSendButtonBindScope binding;
            panner->Bind(label, m_container, owner, TRUE, DWORD(stream));
        }
        // The panner has bound itself through Bind and had its parameter set above, so it leaves
        // before the shared Connect path.
        return panner;
    } else if (kind == CTVStripSendRows::kLfe && m_panning) {
        c = new CTVLfeControl(site, m_strip);
    } else if (kind == CTVStripSendRows::kEnable) {
        c = new CTVBusEnableButton(site, m_strip, owner, stream);
        type = &GUID_SwitchWidgetConnection;
    } else if (kind == CTVStripSendRows::kPrePost) {
        c = new CTVBusPrePostButton(site, m_strip, owner, stream);
        type = &GUID_SwitchWidgetConnection;
        // The button starts from the state the graph has now, not from a fixed default, so making
        // the row again does not show a wrong pre or post setting.
        neutral = initial = CTVBusPrePostButton::GraphValue(StripTopology(m_strip), owner, stream);
    } else {
        // Pan, surround panner and LFE kinds also end here when m_panning is false.
        // CTVStripSendRows::Build takes the null to mean that the row lacks that member.
        return nullptr;
    }
    CString label;
    label.Format(LoadAppText(m_labelText), owner);
    {
        CSendButtonBindScope binding;
        c->Connect(label, neutral, initial, type, &m_container, owner, &kind, 0, DWORD(stream));
    }
    c->SetParameter(kind, kind);
    c->Refresh();
    return c;
}

// A send's pan is moot while the send plays before the fader and the owner's output pans into a
// surround field; every pan bar and panner stays enabled here.
HRESULT CTVStripSends::Rebuild(int rowHeight, int bodyWidth) {
    // The strip serves as both the owner of the controls and their factory, and this object is the
    // menu host for the name controls.
    HRESULT hr = m_rows.Build(m_strip, m_strip, this, rowHeight, bodyWidth);
    if (FAILED(hr)) return hr;
    for (const CTVSendRow& r : m_rows.Rows())
        for (CNWControl* c : {r.level, r.pan, r.lfe, static_cast<CNWControl*>(r.enable),
                              static_cast<CNWControl*>(r.prePost), static_cast<CNWControl*>(r.name)})
            if (c) c->Refresh();
    // Newly made pan controls do not yet reflect the send's pan link, so their enabling is worked
    // out after every successful build.
    return RefreshPanEnables();
}

HRESULT CTVStripSends::RefreshPanEnables() {
    CTopologyManager* t = StripTopology(m_strip);
    IAudioProcessor* node = nullptr;
    if (!t) return E_UNEXPECTED;
    const LONG owner = m_strip->GetStripId();
    HRESULT hr = t->GetNode(owner, &node);
    if (FAILED(hr)) return hr;
    // A send whose pan follows the owner's, after the fader, has no pan of its own while the
    // owner's output pans the same way: a stereo send behind a stereo output, a surround send
    // behind a surround output. Before the fader, or across kinds, its own pan is used.
    const BOOL surroundOutput = IsMainOutputSurround(t, owner) == S_OK;
    for (const CTVSendRow& r : m_rows.Rows()) {
        LONG index = -1;
        // The pan link and tap queries take a send index, not a stream id. A row whose stream
        // yields no index keeps its present enabling.
        if (!GetSendOutputIndex(t, owner, r.stream, &index)) continue;
        // Only S_OK counts as linked, so a failing link query leaves the pan controls enabled. A
        // linked stereo send after the fader is disabled behind a stereo output, but enabled
        // behind a surround one.
        const BOOL follows = t->IsOutputSendPanLinked(owner, index) == S_OK && IsSendTapSet(t, owner, index) != S_OK &&
                             (r.surround ? surroundOutput : !surroundOutput);
        for (CNWControl* c : {r.pan, r.panner, r.lfe})
            if (c) c->Enable(follows ? FALSE : TRUE);
    }
    return S_OK;
}

const CTVSendRow* CTVStripSends::RowOfPanControl(const CNWControl* control) const {
    // Unused members of a row are null, so a null control would otherwise match the first row that
    // lacks a pan, panner or LFE.
    if (!control) return nullptr;
    for (const CTVSendRow& r : m_rows.Rows())
        if (control == r.pan || control == r.panner || control == r.lfe) return &r;
    return nullptr;
}

LONG CTVStripSends::StreamOfSendPanner(const CNWControl* control) const {
    const CTVSendRow* row = RowOfPanControl(control);
    // Pan bars and LFE bars also belong to a row but give -1; only the panner itself gives the
    // stream.
    return row && control == row->panner ? row->stream : -1;
}

void CTVStripSends::AddPanFollowsItem(CNWControl* control, HMENU popup) {
    const CTVSendRow* row = RowOfPanControl(control);
    CTopologyManager* t = StripTopology(m_strip);
    if (!row || !popup || !t) return;
    const LONG owner = m_strip->GetStripId();
    LONG index = -1;
    if (!GetSendOutputIndex(t, owner, row->stream, &index)) return;
    // The check mark shows the bare link, without the fader and output conditions that
    // RefreshPanEnables adds. The item can therefore be checked and greyed at once, for example
    // for a linked send that plays before the fader.
    const BOOL follows = t->IsOutputSendPanLinked(owner, index) == S_OK;
    const BOOL surroundOutput = IsMainOutputSurround(t, owner) == S_OK;
    const BOOL usable = IsSendTapSet(t, owner, index) != S_OK && !IsProgramRecording() &&
                        (row->surround ? surroundOutput : !surroundOutput);
    // The number is both the command id and the id of the item's text.
    const UINT id = m_strip->IsTrackStrip() ? kPanFollowsTrack : kPanFollowsBus;
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popup, MF_STRING | (follows ? MF_CHECKED : 0) | (usable ? 0 : MF_GRAYED), id, LoadAppText(id));
}

BOOL CTVStripSends::OnPanFollowsItem(CNWControl* control, UINT id) {
    if (id != kPanFollowsTrack && id != kPanFollowsBus) return FALSE;
    const CTVSendRow* row = RowOfPanControl(control);
    CFenwirthDoc* doc = m_strip->GetProjectDocument();
    // Once the id is one of the two pan items the answer is TRUE even if nothing can be done, so
    // the caller sees the command as handled.
    if (!row || !doc) return TRUE;
    const LONG owner = m_strip->GetStripId(), stream = row->stream;
    const HRESULT now = IsSendPanFollowing(doc, owner, stream);
    // S_OK means the send follows now, so the link is switched off; another success code switches
    // it on. If the state could not be read, nothing is changed.
    if (SUCCEEDED(now)) (void)SetSendPanFollows(doc, owner, stream, now != S_OK);
    return TRUE;
}

// Each row takes two lines, and top moves on for hidden lines too, so the result covers all rows.
// With top 100, bottom 130, height 16 and gap 2, the name ends at 116 and shows, the controls
// would end at 134 and are hidden, and the next row starts at 136. The placed list must not be
// null.
int CTVStripSends::Place(int left, int top, int bottom, int rowHeight, int rowGap, std::vector<CNWControl*>* placed) {
    for (const CTVSendRow& r : m_rows.Rows()) {
        const int enableWidth = r.enable ? r.enable->GetRect().right - r.enable->GetRect().left : 0;
        const BOOL nameFits = top + rowHeight <= bottom;
        if (r.name) {
            // The name starts right of the enable button's column, which leaves the space above
            // the button free for the send picture.
            r.name->MoveTo(POINT{left + enableWidth, top}, FALSE);
            r.name->Show(nameFits);
            placed->push_back(r.name);
        }
        top += rowHeight + rowGap;
        const BOOL fits = top + rowHeight <= bottom;
        int x = left;
        for (CNWControl* c : {static_cast<CNWControl*>(r.enable), static_cast<CNWControl*>(r.prePost), r.level, r.pan,
                              r.panner, r.lfe}) {
            // A missing member takes no width, so the controls after it close up to the left.
            if (!c) continue;
            c->MoveTo(POINT{x, top}, FALSE);
            c->Show(fits);
            x += c->GetRect().right - c->GetRect().left;
            placed->push_back(c);
        }
        top += rowHeight + rowGap;
    }
    return top;
}

void CTVStripSends::Hide() {
    for (const CTVSendRow& r : m_rows.Rows())
        for (CNWControl* c : {r.level, r.pan, r.panner, r.lfe, static_cast<CNWControl*>(r.enable),
                              static_cast<CNWControl*>(r.prePost), static_cast<CNWControl*>(r.name)})
            if (c) c->Show(FALSE);
}

void CTVStripSends::DrawSeparators(CDC* dc) const {
    if (!dc || m_rows.Rows().empty() || !CBitmapCache::Instance()->Find(kSendPicture)) return;
    for (const CTVSendRow& r : m_rows.Rows()) {
        // The rightmost bar decides where the face ends: the pan of a stereo row, the LFE of a
        // surround one, or the level where the row has neither.
        CNWControl* x = r.pan ? r.pan : r.lfe ? r.lfe : r.level;
        if (!r.name || !r.name->IsVisible() || !r.enable || !x || !r.level) continue;
        const RECT& enable = r.enable->GetRect();
        const RECT& name = r.name->GetRect();
        const RECT& last = x->GetRect();
        const int label = int(enable.right);
        CTVHorizGradient::DrawLabelledFace(dc, RECT{enable.left, name.top, last.right, last.bottom}, label);
        // The rule over the bars starts at the right edge of the enable button, so the label part
        // with the picture stays undivided.
        dc->MoveTo(label, int(last.top) - 1);
        dc->LineTo(int(last.right), int(last.top) - 1);
        CTVStripBase::DrawBitmapCentered(dc, kSendPicture, RECT{enable.left, name.top, label, last.top}, viewcolours::kBitmapKey);
        // Where the level is itself the last bar, this rule falls on the same pixels as the
        // level's rule below.
        if (!r.lfe || r.lfe->IsVisible()) {
            dc->MoveTo(int(last.left) - 1, int(last.top) - 1);
            dc->LineTo(int(last.left) - 1, int(last.bottom));
        }
        const RECT& level = r.level->GetRect();
        dc->MoveTo(int(level.left) - 1, int(level.top) - 1);
        dc->LineTo(int(level.left) - 1, int(level.bottom));
    }
}

BOOL CTVStripSends::GetSendDestination(int owner, int send, int* position, CString* name) {
    CTopologyManager* t = StripTopology(m_strip);
    const LONG bus = t ? GetSendDestinationNode(t, owner, send) : -1;
    // Without a destination both outputs are left as they were. With one the result is TRUE even
    // if the lookups fail, giving position 0 and an empty name.
    if (bus < 0) return FALSE;
    LONG index = 0;
    if (position) *position = SUCCEEDED(FindBusIndex(t, bus, &index, TRUE)) ? int(index) : 0;
    if (name && FAILED(t->GetBusName(bus, name))) name->Empty();
    return TRUE;
}

int CTVStripSends::GripRowAt(int x, int y) const {
    int row = -1;
    return m_rows.HitTest(x, y, &row) ? row : -1;
}

void CTVStripSends::OpenRowMenu(int row) {
    // The sign is tested before the cast, since -1 from GripRowAt would become a huge size_t.
    if (!IsProgramRecording() && row >= 0 && size_t(row) < m_rows.Rows().size())
        OpenSendMenu(m_rows.Rows()[size_t(row)].stream);
}

void CTVStripSends::OpenSendMenu(LONG sendStream) {
    CTopologyManager* t = StripTopology(m_strip);
    CFenwirthDoc* doc = m_strip->GetProjectDocument();
    const LONG owner = m_strip->GetStripId();
    const CTVSendRow* row = m_rows.RowOfStream(sendStream);
    if (!t || !row || !row->name || !doc || IsProgramRecording()) return;
    HMENU menu = ::CreatePopupMenu(), destinations = ::CreatePopupMenu();
    // Neither menu is attached to the other yet, so whichever one was made has to be destroyed
    // separately.
    if (!menu || !destinations) {
        if (menu) ::DestroyMenu(menu);
        if (destinations) ::DestroyMenu(destinations);
        return;
    }
    std::map<UINT, LONG> table;
    for (const auto& [id, name] : SendDestinations(t, owner)) {
        // The offset keeps bus items clear of the fixed commands 1, 8 and 9: bus 0 becomes item 10
        // and bus 3 item 13. The table leads back from the item to the bus.
        const UINT item = UINT(id) + kSendMenuFirstBus;
        ::AppendMenuW(destinations, MF_STRING | (id == row->destinationBus ? MF_CHECKED : 0), item, name);
        table[item] = id;
    }
    const UINT canAdd = doc->CanInsertBus() ? 0 : MF_GRAYED;
    ::AppendMenuW(destinations, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(destinations, MF_STRING | canAdd, kSendMenuNewStereo, LoadAppText(kNewStereoBusText));
    ::AppendMenuW(destinations, MF_STRING | canAdd, kSendMenuNewSurround, LoadAppText(kNewSurroundBusText));
    ::AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(destinations), LoadAppText(kSendDestinationText));
    ::AppendMenuW(menu, MF_STRING, kSendMenuDelete, LoadAppText(kDeleteSendText));
    POINT at{row->name->GetRect().left, row->name->GetRect().bottom};
    // TrackPopupMenu expects screen coordinates, while the name's rectangle is in the strip's own.
    m_strip->ClientToScreen(&at);
    CWnd* parent = m_strip->GetParent();
    const UINT chosen = UINT(::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0,
                                              parent ? parent->GetSafeHwnd() : m_strip->GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    // The row may go with what the command does: nothing of it is used after.
    const LONG stream = row->stream, current = row->destinationBus;
    // A cancelled menu returns 0, which matches no command and no table entry, so nothing happens.
    // Picking the bus the send already plays to does nothing either.
    if (chosen == kSendMenuDelete) {
        DeleteSend(doc, owner, stream);
    } else if (chosen == kSendMenuNewStereo || chosen == kSendMenuNewSurround) {
        // The limit is asked again after the menu closes. In place of a bus id, -1 asks for a new
        // stereo bus and -2 for a new surround bus.
        if (doc->CanInsertBus()) RerouteSend(doc, owner, stream, chosen == kSendMenuNewStereo ? -1 : -2);
    } else if (const auto it = table.find(chosen); it != table.end() && it->second != current) {
        RerouteSend(doc, owner, stream, it->second);
    }
}

HMENU CTVStripSends::BuildInsertSendPopup() {
    // Item numbers are given out afresh for each popup, so choices left from an earlier one could
    // lead to the wrong bus.
    m_insertChoices.clear();
    CTopologyManager* t = StripTopology(m_strip);
    CFenwirthDoc* doc = m_strip->GetProjectDocument();
    HMENU sends = t && doc ? ::CreatePopupMenu() : nullptr;
    if (!sends) return nullptr;
    const BOOL recording = IsProgramRecording();
    const auto destinations = SendDestinations(t, m_strip->GetStripId());
    UINT item = kInsertSendFirst;
    for (const auto& [id, name] : destinations) {
        ::AppendMenuW(sends, MF_STRING | (recording ? MF_GRAYED : 0), item, name);
        // Items count up from kInsertSendFirst: three destinations take 24000 to 24002, the new
        // stereo bus 24003 and the new surround bus 24004.
        m_insertChoices[item++] = id;
    }
    if (!destinations.empty()) ::AppendMenuW(sends, MF_SEPARATOR, 0, nullptr);
    const BOOL canAdd = !recording && doc->CanInsertBus();
    for (LONG bus : {-1L, -2L}) {
        ::AppendMenuW(sends, MF_STRING | (canAdd ? 0 : MF_GRAYED), item,
                      LoadAppText(bus == -1 ? kNewStereoBusText : kNewSurroundBusText));
        // A greyed new-bus item still uses up its number but gets no entry, so OnInsertSendItem
        // finds nothing to do for it.
        if (canAdd) m_insertChoices[item] = bus;
        ++item;
    }
    return sends;
}

BOOL CTVStripSends::OnInsertSendItem(UINT id, const std::vector<LONG>& owners) {
    const auto it = m_insertChoices.find(id);
    // An id without an entry is still claimed if it lies from 24000 to 24063, so a stale or greyed
    // item does not pass for another command.
    if (it == m_insertChoices.end()) return id >= kInsertSendFirst && id < kInsertSendFirst + 64;
    const LONG bus = it->second;
    // The bus is copied out first because clearing invalidates the iterator. After this a repeated
    // id does nothing until the popup is built again.
    m_insertChoices.clear();
    // The focus moves only after a successful insert, and only if the last row has an enable
    // button.
    if (SUCCEEDED(InsertSendToBus(m_strip->GetProjectDocument(), bus, owners)) && !m_rows.Rows().empty())
        if (CNWControl* last = m_rows.Rows().back().enable) m_strip->SetFocusControl(last, TRUE);
    return TRUE;
}
