/*
 * Keeps a panel's variables and actions, saves and loads its state block, and moves its widgets
 * along with recorded track events or the track mixer. A save writes the widget tree before the
 * picture table because the tree registers its pictures as it goes; a load reads both in that
 * order and then links the widgets. ChaseTo reads tracks into cursors, works out how far they have
 * moved and lets the widget tree follow. Loading, following and mixer reads share two guards, the
 * enabled flag and the load depth, which mark the values as not the user's.
 */
#include "panels/Panel.h"

#include <algorithm>
#include <cwctype>
#include <cstring>
#include <new>

#include "panels/PanelEvent.h"
#include "panels/PanelPictures.h"
#include "panels/PanelStrings.h"
#include "platform/mfc/MemFile.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"

CPanel::~CPanel() {
    EndGesture();
    // Widgets first: they give back the expressions and variables they hold.
    if (m_ownedRoot) {
        // A root given through SetRootCluster is not owned and is not deleted here. The panel's
        // own root is unhooked from m_root first, so code run by its delete does not reach the
        // dying tree through it.
        if (m_root == m_ownedRoot) m_root = nullptr;
        delete m_ownedRoot;
    }
    // Expressions and formulas give back their variables; what is left is freed with the panel.
    while (!m_expressions.empty()) delete *m_expressions.begin();
    while (!m_formulas.empty()) delete *m_formulas.begin();
    while (!m_variables.empty()) delete m_variables.back();
}

// Compares lower-cased characters up to the first difference; the terminator is below any other
// character, so "Vol" sorts before "volume". The variable list is both sorted and searched by this
// order, so the two must keep using it.
int CPanel::CompareNames(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        const wint_t x = std::towlower(static_cast<wint_t>(*a));
        const wint_t y = std::towlower(static_cast<wint_t>(*b));
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

CVariable* CPanel::FindVariable(const WCHAR* name) const {
    auto it = std::lower_bound(m_variables.begin(), m_variables.end(), name,
                               [](CVariable* v, const WCHAR* n) { return CompareNames(v->GetName(), n) < 0; });
    return it != m_variables.end() && CompareNames((*it)->GetName(), name) == 0 ? *it : nullptr;
}

CVariable* CPanel::GetOrCreateVariable(const WCHAR* name) {
    if (!name || !*name) return nullptr;
    if (CVariable* v = FindVariable(name)) return v;
    return new (std::nothrow) CVariable(this, name);
}

void CPanel::AddVariable(CVariable* v) {
    auto it = std::lower_bound(m_variables.begin(), m_variables.end(), v, [](CVariable* a, CVariable* b) {
        return CompareNames(a->GetName(), b->GetName()) < 0;
    });
    m_variables.insert(it, v);
}

// Looks for the pointer, not the name, so a variable whose name another one shares cannot take the
// other out.
void CPanel::RemoveVariable(CVariable* v) {
    auto it = std::find(m_variables.begin(), m_variables.end(), v);
    if (it != m_variables.end()) m_variables.erase(it);
}

void CPanel::ReportMessage(UINT id) {
    if (m_messages) m_messages(id);
}

BOOL CPanel::Send(int mode, int target, const PanelEvent& event) const {
    if (!m_output || target < 0) return FALSE;
    m_output(mode, target, event);
    return TRUE;
}

void CPanel::OnMidiEvent(const PanelEvent& event) {
    // Applying an event may propagate and so change the set; walk a copy.
    const std::vector<CAction*> actions(m_actions.begin(), m_actions.end());
    // The set is asked first because an action removed earlier in this walk may already be
    // deleted; one added during the walk does not get this event.
    for (CAction* a : actions)
        if (m_actions.count(a) && a->MatchesEvent(event, -1)) a->ApplyEvent(event);
}

void CPanel::SetHost(std::unique_ptr<IPanelHost> host) { m_host = std::move(host); }

void CPanel::PullTrackProperties(int track) {
    // Reading back propagates, which may change the set; walk a copy.
    const std::vector<CAction*> actions(m_actions.begin(), m_actions.end());
    for (CAction* a : actions)
        if (m_actions.count(a) && a->IsTrackPropertyFor(track)) a->PullTrackProperty(track == -1 ? a->TrackIndexOfWidget() : track);
}

CWCluster* CPanel::Root() {
    if (!m_root) {
        m_ownedRoot = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, this, nullptr));
        m_root = m_ownedRoot;
    }
    return m_root;
}

DWORD CPanel::RegisterBitmapForSave(const CSharedBitmap& bitmap) {
    if (!m_saveStore || bitmap.IsEmpty()) return 0;
    auto* picture = new CPanelPicture(bitmap);
    // The store writes the picture after the whole tree is saved, so it is kept here until
    // SaveState deletes it.
    m_savePictures.push_back(picture);
    return m_saveStore->Register(picture);
}

BOOL CPanel::LookupLoadedBitmap(DWORD id, CSharedBitmap* out) const {
    ISharedBitmap* found = m_loadStore ? m_loadStore->FindLoaded(id) : nullptr;
    if (!found) return FALSE;
    *out = static_cast<CPanelPicture*>(found)->Bitmap();
    return TRUE;
}

namespace {

// Placement takes bytes 0..43, then come the record mode at 44, the update mode at 48, the edited
// flag at 52 and the track count at 84; SaveState and LoadState must agree on these offsets.
const int kStateHeaderBytes = 88;

void StatePut32(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
// The top byte is widened before its shift: 0x80 << 24 would not fit a signed int.
DWORD StateGet32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }

}  // namespace

BOOL CPanel::SaveState(CFile* file) {
    if (!WritePanelString(file, m_title.c_str())) return FALSE;
    BYTE header[kStateHeaderBytes] = {};
    std::memcpy(header, m_placement, sizeof m_placement);
    StatePut32(header + 44, m_recordMode);
    StatePut32(header + 48, m_updateMode);
    StatePut32(header + 52, m_edited ? 1 : 0);
    // The window's fields stay 0: no window shows the panel here.
    StatePut32(header + 84, static_cast<DWORD>(m_boundTracks.size()));
    if (!file->Write(header, kStateHeaderBytes)) return FALSE;
    for (DWORD index : m_boundTracks) {
        BYTE b[4];
        StatePut32(b, index);
        if (!file->Write(b, 4)) return FALSE;
    }
    CPanelPictureFactory factory;
    CPanelBitmapStore store(&factory);
    m_saveStore = &store;
    BOOL ok = Root()->Save(file);
    m_saveStore = nullptr;
    if (ok) ok = store.Save(file);
    for (ISharedBitmap* p : m_savePictures) p->Delete();
    m_savePictures.clear();
    if (ok) m_edited = FALSE;
    return ok;
}

BOOL CPanel::LoadState(CFile* source, DWORD blockSize, BOOL asDocument) {
    // The block alone, in memory: nothing it says can send a read into what follows it.
    const ULONGLONG at = source->GetPosition(), length = source->GetLength();
    // Checking the position first keeps length - at from wrapping below zero.
    if (at > length || blockSize > length - at) return FALSE;
    std::vector<BYTE> bytes(blockSize);
    if (blockSize && source->Read(bytes.data(), blockSize) != blockSize) return FALSE;
    CMemFile file(bytes.data(), blockSize);

    // Lowers the load depth again on every way out, early returns included.
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(m_loadDepth);

    std::u16string title;
    if (!ReadPanelString(&file, &title)) return FALSE;
    // Leading spaces and tabs are dropped; a title with nothing else in it leaves the present one.
    const size_t first = title.find_first_not_of(u" \t");
    if (first != std::u16string::npos) m_title = title.substr(first);
    BYTE header[kStateHeaderBytes];
    if (file.Read(header, kStateHeaderBytes) != kStateHeaderBytes) return FALSE;
    std::memcpy(m_placement, header, sizeof m_placement);
    m_recordMode = StateGet32(header + 44);
    m_updateMode = StateGet32(header + 48);
    m_edited = StateGet32(header + 52) != 0;
    if (asDocument) m_edited = FALSE;
    const DWORD trackCount = StateGet32(header + 84);
    const ULONGLONG left = file.GetLength() - file.GetPosition();
    // Dividing instead of multiplying avoids overflow: with 10 bytes left at most 2 indexes fit.
    if (trackCount > left / 4) return FALSE;
    if (trackCount > 0) {
        Root()->DeleteAllChildren();
        if (!asDocument) m_boundTracks.clear();
        for (DWORD i = 0; i < trackCount; ++i) {
            BYTE b[4];
            // Documents read the indexes too, though they bind none, so that the file stands at
            // the widget tree afterwards.
            if (file.Read(b, 4) != 4) return FALSE;
            const DWORD index = StateGet32(b);
            if (!asDocument && index < 0x10000 && HasTrack(static_cast<int>(index))) m_boundTracks.push_back(index);
        }
    }
    if (file.GetPosition() < file.GetLength()) {
        CWidget::ClearIdMap();
        CWidget* root = Root();
        const BOOL wasEnabled = m_enabled;
        m_enabled = FALSE;
        BOOL ok = CWidget::LoadWidget(&file, this, nullptr, &root, file.GetLength());
        CPanelPictureFactory factory;
        CPanelBitmapStore store(&factory);
        if (ok) ok = store.Load(&file);
        if (ok) {
            // The picture table lies behind the tree, so picture numbers can be looked up only
            // now, while m_loadStore is set.
            m_loadStore = &store;
            CWidget::ResolveTreeLinks(root);
            m_loadStore = nullptr;
        }
        CWidget::ClearIdMap();
        m_enabled = wasEnabled;
        if (!ok) return FALSE;
    }
    // The load depth is still raised here, so updating the values writes no track volume or pan.
    CDependent::Propagate(this, nullptr);
    return TRUE;
}

namespace {

void PullMixerValues(CWidget* w) {
    if (w->IsCluster()) {
        for (CWidget* child : static_cast<CWCluster*>(w)->Children()) PullMixerValues(child);
        return;
    }
    CWidgetCtl* c = w->GetControl();
    int v = 0;
    if (!c || !c->IsEnabled() || w->GetOutputMode() != 0 || !w->GetTrackMixerValue(&v)) return;
    // Held to the control's range, so a mixer value of 127 shows as 100 where the maximum is 100.
    v = std::clamp(v, c->GetMin(), c->GetMax());
    if (v != w->GetValue()) w->SetValue(v, TRUE, nullptr, FALSE);
}

void FollowTree(CWidget* w, DWORD to, DWORD from) {
    if (w->IsCluster()) {
        // A followed value may show or hide other widgets: walk a copy.
        const std::vector<CWidget*> children = static_cast<CWCluster*>(w)->Children();
        for (CWidget* child : children) FollowTree(child, to, from);
        return;
    }
    w->FollowTrack(to, from);
}

}  // namespace

void CPanel::RebuildTrackCursors() { m_cursors.clear(); }

// The returned pointer leads into m_cursors and is good until the cursors are rebuilt.
const std::vector<PanelEvent>* CPanel::GetTrackCursor(int index, size_t* position) {
    auto it = m_cursors.find(index);
    if (it == m_cursors.end() || !it->second.exists || !it->second.changed) return nullptr;
    *position = it->second.position;
    return &it->second.events;
}

void CPanel::ChaseTo(DWORD t, BOOL reset) {
    if (!m_updateMode) return;
    // Going back cannot undo events, so the span restarts at 0: after a chase to 960, a t of 480
    // follows from 0 to 480.
    if (reset || m_lastChase == 0xFFFFFFFF || t < m_lastChase) m_lastChase = 0;
    const DWORD from = m_lastChase;
    // Cursors of the tracks the widgets are bound to, each read once until rebuilt.
    std::set<int> tracks;
    std::vector<CWidget*> stack;
    if (m_root) stack.push_back(m_root);
    while (!stack.empty()) {
        CWidget* w = stack.back();
        stack.pop_back();
        if (w->IsCluster())
            for (CWidget* child : static_cast<CWCluster*>(w)->Children()) stack.push_back(child);
        else if (w->GetOutputMode() == 0 && w->GetTrackIndex() >= 0)
            tracks.insert(w->GetTrackIndex());
    }
    for (int index : tracks) {
        TrackCursor& c = m_cursors[index];
        if (!c.loaded) {
            c.loaded = TRUE;
            c.events.clear();
            c.exists = m_trackEvents && HasTrack(index) && m_trackEvents(index, &c.events);
            // Stable, so events of the same tick keep the order the source gave them.
            std::stable_sort(c.events.begin(), c.events.end(), [](const PanelEvent& a, const PanelEvent& b) { return a.time < b.time; });
            c.lastPosition = 0;
        }
        // Counts the events at or before t: times 0, 480, 480, 960 and t = 480 give 3.
        c.position = static_cast<size_t>(std::upper_bound(c.events.begin(), c.events.end(), t,
                                                          [](DWORD time, const PanelEvent& e) { return time < e.time; }) -
                                         c.events.begin());
        // A restart from 0 reads the track again even where the cursor stands where it stood.
        c.changed = c.position != c.lastPosition || from == 0;
        c.lastPosition = c.position;
    }
    if (m_root) {
        // Following sends nothing, records nothing and writes no track's mixer: the values came
        // from the project.
        const BOOL wasEnabled = m_enabled;
        m_enabled = FALSE;
        BeginContentBuild();
        FollowTree(m_root, t, from);
        EndContentBuild();
        m_enabled = wasEnabled;
    }
    // Stored last, so GetLastChaseTime gives the start of the span while the widgets follow.
    m_lastChase = t;
}

void CPanel::PullTrackMixerValues() {
    if (!m_root) return;
    const BOOL wasEnabled = m_enabled;
    // With the panel disabled and the depth raised, taking over a mixer value neither performs
    // actions nor writes the mixer again.
    m_enabled = FALSE;
    ++m_loadDepth;
    PullMixerValues(m_root);
    --m_loadDepth;
    m_enabled = wasEnabled;
}
