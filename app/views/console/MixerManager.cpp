/*
 * Keeps the layout and meter settings of a console and pushes changes to the three panes of its
 * frame. Setters check their arguments, write the tables keyed by strip, then lay out the panes,
 * most through RefreshPanes, which does nothing while a CSuspend is alive. Row geometry is worked
 * out on demand from the row states, the fixed heights and the foot of the strip area. Project and
 * defaults transfer wrap SaveState and LoadState, then bring panes and strips that already exist
 * in line with the loaded tables.
 */
#include "app/views/console/MixerManager.h"

#include <algorithm>
#include <cstring>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerViewFrame.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"

namespace {
constexpr char16_t kBagName[] = u"MixMgrBag2";
// Indexed by module, then by size: the second column is the height for state 2. Row 4 is 171 high
// in state 1 and 324 in state 2. Row 2 picks its column by the surround flag instead.
constexpr int kHeights[CMixerManager::kModuleCount][2] = {{19, 19},  {171, 171}, {23, 80}, {34, 34}, {171, 324},
                                                          {71, 144}, {84, 290},  {41, 41}, {42, 42}, {34, 50}};
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr int kPictureHint = 41;
}  // namespace

// A state the row cannot take, or the one it already has, returns before any notification or
// layout, so repeated calls cost nothing. The settable test also keeps the array index in range.
void CMixerManager::SetModuleState(int module, int state, BOOL notify) {
    if (!IsSettable(module, state) || m_states[size_t(module)] == state) return;
    m_states[size_t(module)] = state;
    if (module == kPictureModule && notify) {
        // The picture row stands for the pictures' option: the console's, or the inspector's.
        const BOOL inspector = m_owner && m_owner->IsInspectorFrame();
        // The option is only on or off, so states 1 and 2 both store it as on; the larger size
        // lives in m_states alone.
        if (CFenwirthApp* app = GetFenwirthApp())
            app->SetIconOption(inspector ? IconOption::InspectorShowIcons : IconOption::MixerShowIcons, state != 0);
        if (CFenwirthDoc* doc = m_owner ? m_owner->GetDocument() : nullptr) doc->NotifyViews(nullptr, kPictureHint, -1);
    }
    RefreshPanes();
}

// A module out of range reads as state 0 and leaves with height 0 before kHeights is indexed.
int CMixerManager::GetModuleHeight(int module) const {
    const int state = GetModuleState(module);
    if (state <= 0) return 0;
    // Any visible state gives the same height here: 23 without a surround node, 80 with one.
    if (module == 2) return kHeights[2][m_surroundPresent ? 1 : 0];
    return kHeights[module][state >= 2 ? 1 : 0];
}

// Hidden rows add nothing. With the initial states and no surround node the rows sum to 394, and
// the name band of 40 makes 434.
int CMixerManager::GetTotalModuleHeight() const {
    int total = kBottomBand;
    for (int m = 0; m < kModuleCount; ++m) total += GetModuleHeight(m);
    return total;
}

int CMixerManager::GetStripAreaBottom() const {
    // Under a CAreaHold the first call stores the foot and later ones reuse it. The last hold to
    // end clears m_areaHeld, so the next pass measures again.
    if (m_areaHolds > 0 && m_areaHeld) return m_heldAreaBottom;
    RECT r{};
    if (m_owner) m_owner->GetStripAreaRect(&r);
    const int bottom = r.bottom - kBottomBand;
    if (m_areaHolds > 0) {
        m_heldAreaBottom = bottom;
        m_areaHeld = true;
    }
    return bottom;
}

// Rows stack upwards from the foot, m_order[0] lowest. With a foot of 500 and the initial states,
// module 0 starts at 481, module 9 at 447 and module 1 at 276. A hidden row has height 0 and so
// shares its top with the row beneath it.
int CMixerManager::GetModuleTop(int module) const {
    int y = GetStripAreaBottom();
    for (int i = 0; i < kModuleCount; ++i) {
        y -= GetModuleHeight(m_order[size_t(i)]);
        if (m_order[size_t(i)] == module) break;
    }
    return y;
}

// The static empty list gives an unknown module something for the returned reference to refer to
// after the call.
const std::vector<int>& CMixerManager::GetAllowedStates(int module) const {
    static const std::vector<int> none;
    return module >= 0 && module < kModuleCount ? m_allowed[size_t(module)] : none;
}

// Indices 0, 1 and 2 are the track, bus and mains panes, one less than their strip class. Callers
// must expect null, as there may be no owner or no such pane.
CMixerBaseView* CMixerManager::GetPaneByIndex(int index) const {
    return m_owner && index >= 0 && index <= 2 ? m_owner->GetPane(index) : nullptr;
}

void CMixerManager::SetEqPlotRange(int value) {
    m_eqPlotRange = Clamp(value, 0, 3);
    RefreshPanes();
}

// ---- Strip table ----

HRESULT CMixerManager::RegisterStrip(int key, const MixerStripEntry& entry, const MixerMeterRecord& record,
                                     const MixerMeterRecord* secondary, const std::vector<MixerStripItem>* items) {
    if (record.stripClass == 0) return E_INVALIDARG;
    // emplace leaves an existing entry alone, so a key already in the tables, for instance from a
    // loaded project, keeps its stored settings when its strip registers again.
    m_strips.emplace(key, entry);
    m_meters.emplace(key, record);
    if (secondary) {
        if (secondary->stripClass != 1) return E_INVALIDARG;
        m_secondaryMeters.emplace(key, *secondary);
    }
    if (items) m_items.emplace(key, *items);
    return S_OK;
}

HRESULT CMixerManager::GetStripWidthMode(int key, int* mode) const {
    if (!mode) return E_POINTER;
    auto it = m_strips.find(key);
    if (it == m_strips.end()) return E_INVALIDARG;
    *mode = it->second.widthMode;
    return S_OK;
}

HRESULT CMixerManager::IsStripShown(int key, BOOL* shown) const {
    if (!shown) return E_POINTER;
    auto it = m_strips.find(key);
    if (it == m_strips.end()) return E_INVALIDARG;
    *shown = it->second.shown != 0;
    return S_OK;
}

// Not const, because a stored step outside 0 to 3 is put back to 0 in the table itself before it
// is handed out.
HRESULT CMixerManager::GetStripSizeStep(int key, int* step) {
    if (!step) return E_POINTER;
    auto it = m_strips.find(key);
    if (it == m_strips.end()) return E_INVALIDARG;
    if (it->second.sizeStep < 0 || it->second.sizeStep > 3) it->second.sizeStep = 0;
    *step = it->second.sizeStep;
    return S_OK;
}

HRESULT CMixerManager::SetStripWidthMode(int key, int mode) {
    auto it = m_strips.find(key);
    if (it == m_strips.end() || mode < 0 || mode > 2) return E_INVALIDARG;
    it->second.widthMode = mode;
    // A new width goes through RebuildLayout on each pane rather than RefreshPanes, so the suspend
    // count is not consulted here.
    for (int i = 0; i < 3; ++i)
        if (CMixerBaseView* pane = GetPaneByIndex(i)) pane->RebuildLayout();
    return S_OK;
}

HRESULT CMixerManager::SetStripShown(int key, BOOL shown) {
    auto it = m_strips.find(key);
    if (it == m_strips.end()) return E_INVALIDARG;
    it->second.shown = shown ? 1 : 0;
    RefreshPanes();
    return S_OK;
}

HRESULT CMixerManager::SetStripSizeStep(int key, int step) {
    auto it = m_strips.find(key);
    if (it == m_strips.end() || step < 0 || step > 3) return E_INVALIDARG;
    it->second.sizeStep = step;
    RefreshPanes();
    return S_OK;
}

HRESULT CMixerManager::SetAllStripsWidthMode(int pane, int mode) {
    if (mode < 0 || mode > 2) return E_INVALIDARG;
    for (auto& [key, entry] : m_strips) entry.widthMode = mode;
    // pane counts from 1, as strip classes do: 2 reaches the bus pane at index 1.
    if (CMixerBaseView* view = GetPaneByIndex(pane - 1)) {
        view->SetWidthMode(mode);
        view->RebuildLayout();
    }
    return S_OK;
}

// ---- Meter records ----

HRESULT CMixerManager::GetStripMeterRecord(int key, MixerMeterRecord* record) const {
    if (!record) return E_POINTER;
    auto it = m_meters.find(key);
    if (it == m_meters.end()) return E_INVALIDARG;
    *record = it->second;
    return S_OK;
}

HRESULT CMixerManager::GetStripSecondaryMeterRecord(int key, MixerMeterRecord* record) const {
    if (!record) return E_POINTER;
    auto it = m_secondaryMeters.find(key);
    if (it == m_secondaryMeters.end()) return E_INVALIDARG;
    *record = it->second;
    return S_OK;
}

// Replaces the record of a known key only; it never adds one. The record's class then chooses the
// pane to lay out, and a class outside 1 to 3 is stored without any layout.
HRESULT CMixerManager::SetStripMeterRecord(int key, const MixerMeterRecord& record) {
    auto it = m_meters.find(key);
    if (it == m_meters.end()) return E_INVALIDARG;
    it->second = record;
    if (record.stripClass >= 1 && record.stripClass <= 3)
        if (CMixerBaseView* pane = GetPaneByIndex(record.stripClass - 1)) pane->ActivateAndLayout();
    return S_OK;
}

HRESULT CMixerManager::SetStripSecondaryMeterRecord(int key, const MixerMeterRecord& record) {
    if (record.stripClass != 1 || record.tap != 3 || !m_strips.count(key)) return E_INVALIDARG;
    // Unlike the first meter's setter, this creates the record when the strip has none yet; the
    // key only has to be in the strip table.
    m_secondaryMeters[key] = record;
    if (CMixerBaseView* pane = GetPaneByIndex(0)) pane->ActivateAndLayout();
    return S_OK;
}

void CMixerManager::CopyMeterFields(const MixerMeterRecord& from, int mask, MixerMeterRecord* to) {
    if (!to) return;
    // The full mask copies the whole struct, stripClass and ownerKey included, which the single
    // bits never touch. A mask of 0x11 copies just tap and range.
    if (mask == 0xFFFF) {
        *to = from;
        return;
    }
    if (mask & 1) to->tap = from.tap;
    if (mask & 2) to->scaleMode = from.scaleMode;
    if (mask & 4) to->displayMode = from.displayMode;
    if (mask & 8) to->enabled = from.enabled;
    if (mask & 0x10) to->range = from.range;
}

namespace {

// The pane's strips connect their meters anew to what their records now say.
void ReconnectPaneMeters(CMixerBaseView* pane) {
    for (CMixerBaseStrip* s : pane->GetStrips()) {
        if (!s->GetSafeHwnd()) continue;  // made later, from the records as they are then
        s->OnEngineFlag(FALSE);
        s->OnEngineFlag(TRUE);
    }
    pane->ActivateAndLayout();
}

}  // namespace

// The strip records change first, then the pane's own record, and the meters reconnect last so
// that they read the new values. The table part is already done when a missing pane gives E_FAIL.
HRESULT CMixerManager::ApplyMeterRecordToAll(const MixerMeterRecord& record, int mask) {
    if (record.stripClass == 0) return E_INVALIDARG;
    for (auto& [key, r] : m_meters)
        if (r.stripClass == record.stripClass) CopyMeterFields(record, mask, &r);
    CMixerBaseView* pane = record.stripClass >= 1 && record.stripClass <= 3 ? GetPaneByIndex(record.stripClass - 1) : nullptr;
    if (!pane) return E_FAIL;
    MixerMeterRecord own;
    // The class is set before the call because one pane can keep records of several classes, as
    // the inspector does.
    own.stripClass = record.stripClass;
    pane->GetMeterRecord(&own);
    CopyMeterFields(record, mask, &own);
    own.stripClass = record.stripClass;
    const HRESULT hr = pane->SetMeterRecord(own);
    ReconnectPaneMeters(pane);
    return hr;
}

HRESULT CMixerManager::ApplySecondaryMeterRecordToAll(const MixerMeterRecord& record, int mask) {
    if (record.stripClass != 1) return E_INVALIDARG;
    // No class test is needed per entry, since this table holds second meters of track strips.
    for (auto& [key, r] : m_secondaryMeters) CopyMeterFields(record, mask, &r);
    CMixerBaseView* pane = GetPaneByIndex(0);
    if (!pane) return E_FAIL;
    MixerMeterRecord own = pane->GetSecondaryMeterRecord();
    CopyMeterFields(record, mask, &own);
    own.stripClass = 1;
    pane->SetSecondaryMeterRecord(own);
    ReconnectPaneMeters(pane);
    return S_OK;
}

HRESULT CMixerManager::SaveToProject(CSeq* project, KeepKey keep, void* context) {
    CSeqBagSet* bags = project ? project->GetBagSet() : nullptr;
    if (!bags) return E_UNEXPECTED;
    std::vector<BYTE> bytes;
    HRESULT hr = SaveState(&bytes, TRUE, keep, context);
    if (FAILED(hr)) return hr;
    // Replace runs only after SaveState has succeeded, so a failure there leaves the project's bag
    // as it was.
    return bags->Replace(kBagName, bytes.data(), DWORD(bytes.size())) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMixerManager::LoadFromProject(CSeq* project) {
    CSeqBagSet* bags = project ? project->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!bags || !bags->Find(kBagName, &bag) || !bag) return S_FALSE;
    const HRESULT hr = LoadState(bag->GetData(), bag->GetSize(), TRUE);
    if (FAILED(hr)) return hr;
    // Strips already shown were made from the tables just replaced: their value bars and
    // controller sliders are made again from the file's (which also mends and stores what the
    // file's lists need mending), and their meters connected again.
    for (int i = 0; i < 3; ++i)
        if (CMixerBaseView* pane = GetPaneByIndex(i)) {
            // Strips without a window are passed over, as there are no controls to rebuild yet.
            for (CMixerBaseStrip* s : pane->GetStrips())
                if (s->GetSafeHwnd()) s->RebuildControls();
            pane->SetStripsActive(TRUE);
        }
    RefreshPanes();
    return hr;
}

HRESULT CMixerManager::SaveDefaults(MixerManagerDefaults* out) const {
    if (!out) return E_POINTER;
    CMixerBaseView* panes[3] = {GetPaneByIndex(0), GetPaneByIndex(1), GetPaneByIndex(2)};
    if (!panes[0] || !panes[1] || !panes[2]) return E_FAIL;
    // Filled locally and moved out at the end, so a failure part way leaves the caller's struct
    // untouched.
    MixerManagerDefaults d;
    HRESULT hr = SaveState(&d.console, FALSE);
    if (FAILED(hr)) return hr;
    for (int i = 0; i < 3; ++i) d.widths[size_t(i)] = panes[i]->GetWidthMode();
    // Slots 0 and 1 are the track pane's first and second meters, slots 2 and 3 the bus and mains
    // panes, hence pane index i - 1 for the last two.
    const int classes[4] = {1, 1, 2, 3};
    for (int i = 0; i < 4; ++i) {
        MixerMeterRecord r;
        r.stripClass = classes[i];
        if (i == 1) r = panes[0]->GetSecondaryMeterRecord();
        else if (FAILED(hr = panes[i == 0 ? 0 : i - 1]->GetMeterRecord(&r))) return hr;
        // Set again after the read, because LoadDefaults hands these records to methods that
        // choose or refuse by class.
        r.stripClass = classes[i];
        d.meters[size_t(i)] = r;
    }
    *out = std::move(d);
    return S_OK;
}

HRESULT CMixerManager::LoadDefaults(const MixerManagerDefaults& d) {
    // All three panes are checked before anything is loaded, so a missing one cannot leave the
    // defaults half applied.
    for (int i = 0; i < 3; ++i)
        if (!GetPaneByIndex(i)) return E_FAIL;
    HRESULT hr = LoadState(d.console.data(), d.console.size(), FALSE);
    if (FAILED(hr)) return hr;
    for (int i = 0; i < 3; ++i) GetPaneByIndex(i)->SetWidthMode(d.widths[size_t(i)]);
    // Slot 1 is left out because it belongs to the second meters and goes through its own method
    // below.
    for (size_t i : {size_t(0), size_t(2), size_t(3)})
        if (FAILED(hr = ApplyMeterRecordToAll(d.meters[i], 0xFFFF))) return hr;
    return ApplySecondaryMeterRecordToAll(d.meters[1], 0xFFFF);
}

// ---- Batched layout ----

void CMixerManager::EndSuspend() {
    // Suspensions nest: with two open, the first end only lowers the count to 1 and the second
    // lays out. A surplus call does nothing.
    if (m_suspend > 0 && --m_suspend == 0) RefreshPanes();
}

void CMixerManager::RefreshPanes() {
    // Requests made while suspended are dropped, not queued; the single refresh in EndSuspend
    // covers them all.
    if (IsLayoutSuspended()) return;
    for (int i = 0; i < 3; ++i)
        if (CMixerBaseView* pane = GetPaneByIndex(i)) pane->LayoutAndUpdateScroll();
}
