/*
 * Holds the widgets of a panel: their values and bindings, their gangs and groups, their nesting
 * in clusters and their saved form. A value enters through SetValue, which clamps it to the
 * control's range, hands it to the bound source and the current action, resets the rest of a group
 * and then notifies dependents. Gangs and groups are circular lists through m_gangNext and
 * m_groupNext, so a widget that is alone points to itself. Loading creates widgets from nested
 * records and keeps the neighbours' ids; ResolveTreeLinks must run afterwards to turn those ids
 * into pointers.
 */
#include "panels/Widget.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <new>

#include "panels/Panel.h"
#include "panels/PanelExpr.h"
#include "panels/PanelStrings.h"
#include "panels/PanelValues.h"
#include "platform/mfc/File.h"

namespace {

// Process-wide, as the panels share them: the nesting of value changes with the project time the
// outermost one read, the id counter and the ids read from the block being loaded.
int g_setValueDepth = 0;
DWORD g_setValueNow = 0;
DWORD g_nextId = 1;
// Holds plain pointers without owning them; a widget takes its entries out when it is destroyed.
std::map<DWORD, CWidget*> g_idMap;

// 16 bytes of class id and 4 bytes of length.
const int kHeaderBytes = 20;

// Writes the fields byte by byte, lowest byte first, so the saved form does not depend on the
// machine's byte order: a Data1 of 0x01020304 goes out as 04 03 02 01.
void GuidToBytes(const GUID& g, BYTE* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(g.Data1 >> (8 * i));
    out[4] = static_cast<BYTE>(g.Data2);
    out[5] = static_cast<BYTE>(g.Data2 >> 8);
    out[6] = static_cast<BYTE>(g.Data3);
    out[7] = static_cast<BYTE>(g.Data3 >> 8);
    for (int i = 0; i < 8; ++i) out[8 + i] = g.Data4[i];
}

GUID GuidFromBytes(const BYTE* b) {
    GUID g{};
    g.Data1 = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
    g.Data2 = static_cast<WORD>(b[4] | b[5] << 8);
    g.Data3 = static_cast<WORD>(b[6] | b[7] << 8);
    for (int i = 0; i < 8; ++i) g.Data4[i] = b[8 + i];
    return g;
}

// length counts the bytes after the header, not the header's own 20.
BOOL WriteHeader(CFile* file, const GUID& kind, DWORD length) {
    BYTE header[kHeaderBytes];
    GuidToBytes(kind, header);
    for (int i = 0; i < 4; ++i) header[16 + i] = static_cast<BYTE>(length >> (8 * i));
    return file->Write(header, kHeaderBytes);
}

// On a short read the destination is left as it was.
BOOL ReadU32(CFile* file, DWORD* v) {
    BYTE b[4];
    if (file->Read(b, 4) != 4) return FALSE;
    *v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
    return TRUE;
}

BOOL WriteU32(CFile* file, DWORD v) {
    BYTE b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(v >> (8 * i));
    return file->Write(b, 4);
}

// The bounds may come in either order, as a control's range can run downwards: Clamp(130, 127, 0)
// gives 127.
int Clamp(int v, int a, int b) {
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// Widgets.

CWidget::CWidget(CPanel* panel, CWCluster* parent)
    : CDependent(panel), m_mainAction(panel, this, 0), m_minAction(panel, this, CAction::kNone) {
    SetParent(parent);
}

// The links to other objects are undone one by one, because neighbours on the rings, the parent
// and the bound nodes would otherwise keep pointing at freed memory. Leaving the gang still reads
// the control's range, so the control must exist until then.
CWidget::~CWidget() {
    // Every parameter node goes back once, before the actions themselves go.
    m_mainAction.Setup(0, nullptr, nullptr, nullptr, 0, 0);
    m_minAction.Setup(CAction::kNone, nullptr, nullptr, nullptr, 0, 0);
    LeaveGang(this, TRUE);
    LeaveGroup(this);
    SetParent(nullptr);
    DropBinding(m_source);
    DropBinding(m_trackNode);
    DropBinding(m_portNode);
    for (auto it = g_idMap.begin(); it != g_idMap.end();) {
        if (it->second == this)
            it = g_idMap.erase(it);
        else
            ++it;
    }
}

// The early return keeps a widget from being listed twice in the same cluster. A null parent only
// takes it out of the old one.
void CWidget::SetParent(CWCluster* parent) {
    if (parent == m_parent) return;
    if (m_parent) m_parent->RemoveChild(this);
    m_parent = parent;
    if (parent) parent->AddChild(this);
}

// Ids are handed out on first request; 0 means that none was given yet.
DWORD CWidget::GetId() {
    if (m_id == 0) m_id = g_nextId++;
    return m_id;
}

// Returns FALSE when nothing was done: without force, an equal value or a call that comes back
// while this widget is still updating is dropped, which ends loops between widgets and variables
// bound to each other. The depth counter must be lowered on each way out, or later changes would
// no longer count as outermost.
BOOL CWidget::SetValue(int value, BOOL notify, CDependent* origin, BOOL force) {
    if (++g_setValueDepth == 1) g_setValueNow = m_owner ? m_owner->GetNowTicks() : 0;
    if (!force && (m_updating || value == m_value)) {
        --g_setValueDepth;
        return FALSE;
    }
    m_dirty = FALSE;
    m_updating = TRUE;
    m_value = m_control ? Clamp(value, m_control->GetMin(), m_control->GetMax()) : value;
    // At the very start of the project a volume or pan controller also sets its track's strip.
    if (g_setValueNow == 0 && m_owner && m_owner->GetLoadDepth() == 0 && m_mainAction.GetActionKind() == CAction::kController) {
        const int track = GetTrackIndex();
        CDependent* number = m_mainAction.GetParam(1);
        if (track >= 0 && number && m_owner->HasTrack(track)) {
            const int controller = number->GetValue();
            // A controller value of 0 to 127 becomes a level of 0.0 to 1.0; 64 gives about 0.504.
            const double level = m_value < 0 ? 0.0 : m_value > 127 ? 1.0 : m_value / 127.0;
            if (controller == 7 || controller == 10) m_owner->SetTrackMixer(track, controller == 10, level);
        }
    }
    // The source hears the value as given, before clamping.
    if (m_source)
        if (CDependent* target = m_source->GetAssignTarget()) target->SetValue(value, FALSE, nullptr, force);
    // A bound cluster hides while its value equals the start of its range. One without a parent
    // stays shown.
    if (IsVisibilityBound() && m_control) {
        const BOOL shown = m_control->GetRangeStart() != m_value || !m_parent;
        if (shown != m_control->IsShownFlag()) {
            m_control->SetShown(shown);
            m_control->SetVisibilityBound(TRUE);
        }
    }
    if (m_control && m_control->IsEnabled()) {
        // Chosen after m_value is stored, since CurrentAction compares the stored value with the
        // control's minimum.
        CAction& action = CurrentAction();
        action.SetValue(m_value, FALSE, nullptr, FALSE);
        action.MarkDirty();
    }
    if (m_owner) m_owner->OnWidgetChanged(this);
    // Only the outermost change resets the group. The resets go through SetValue themselves at a
    // greater depth, so the members do not reset each other, or this widget, in turn.
    if (g_setValueDepth == 1 && m_groupNext != this) ResetGroupOthers();
    if (notify) Propagate(m_owner, origin);
    m_dirty = FALSE;
    m_updating = FALSE;
    --g_setValueDepth;
    return TRUE;
}

// Pulls the source's value if the widget was marked dirty. m_updating is set only after SetValue,
// which would refuse the value with the flag set and clears it when done; once set, it holds off
// unforced changes.
BOOL CWidget::BeginUpdate() {
    if (m_dirty && !m_updating) {
        if (m_source) SetValue(m_source->GetValue(), FALSE, nullptr, FALSE);
        m_dirty = FALSE;
        m_updating = TRUE;
    }
    return TRUE;
}

// A push from the source, or from the variable its formula assigns to, is taken over at once. A
// push from the track's node can change which track is meant, so only the enabled state is worked
// out again. Anything else marks the widget dirty for the next BeginUpdate.
void CWidget::OnVariablePushed(CVariable* variable, int value, BOOL force) {
    CDependent* v = variable;
    if (m_source && (m_source == v || (m_source->GetKind() == KindFormula && m_source->GetAssignTarget() == v)))
        SetValue(value, FALSE, nullptr, force);
    else if (m_trackNode && m_trackNode == v)
        RefreshEnabled();
    else
        MarkDirty();
}

CDependent* CWidget::GetSourceVariable() const {
    if (!m_source) return nullptr;
    if (m_source->IsVariable()) return m_source;
    if (m_source->GetKind() == KindFormula) return m_source->GetAssignTarget();
    return nullptr;
}

// Tries the text as a formula first and as a plain expression second. The result is either a
// shared node or one this widget owns, and DropBinding tells them apart by IsShared. The caller
// stores it and calls OnLinked. Null means that the text was blank without leave or did not
// compile.
CDependent* CWidget::ResolveBinding(const WCHAR* text, BOOL allowBlank) {
    if (!m_owner) return nullptr;
    ResetExprError();
    if (!allowBlank && IsBlankText(text)) return nullptr;
    CFormula* formula = nullptr;
    if (CompileFormula(m_owner, text, &formula)) {
        if (CDependent* target = formula->GetAssignTarget()) Link(target, Mutual);
        return formula;
    }
    ResetExprError();
    CExpression* e = nullptr;
    if (!CompileExpression(m_owner, text, &e)) return nullptr;
    // When the expression stands for a shared node, that node is bound directly and the expression
    // around it is freed, unless the two are the same object.
    if (CDependent* v = e->IsShared()) {
        Link(v, Mutual);
        if (v != e) delete e;
        return v;
    }
    Link(e, Input);
    return e;
}

// Undoes what ResolveBinding linked. A shared node gets the OnUnlinked that answers the caller's
// OnLinked; any other node belongs to this widget and is deleted.
void CWidget::DropBinding(CDependent*& node) {
    CDependent* n = node;
    if (!n) return;
    // The member is cleared first, so code reached from the unlinking below finds no binding
    // instead of one half taken apart.
    node = nullptr;
    // A formula's target was linked to the widget too: without this the widget would keep
    // hearing (and keeping alive) the variable of a source it no longer has.
    if (n->GetKind() == KindFormula)
        if (CDependent* target = n->GetAssignTarget()) Unlink(target);
    Unlink(n);
    if (n->IsShared())
        n->OnUnlinked();
    else
        delete n;
}

// Null removes the source. text must not point into m_sourceText, which is cleared before text is
// read.
void CWidget::SetSource(const WCHAR* text) {
    DropBinding(m_source);
    m_sourceText.clear();
    if (!text) return;
    // Kept even when it does not compile, so that saving writes back what was entered.
    m_sourceText = text;
    m_source = ResolveBinding(text, FALSE);
    const bool cluster = m_control && m_control->GetKind() == kWidgetCluster;
    if (!m_source) {
        if (cluster) {
            m_control->SetShown(TRUE);
            m_control->SetVisibilityBound(FALSE);
        }
        return;
    }
    m_source->OnLinked();
    if (cluster) {
        m_control->SetShown(m_control->GetRangeStart() != m_value || !m_parent);
        m_control->SetVisibilityBound(TRUE);
    }
}

// Mode 0 sets the track's side, any other the port's. A null text clears that side only and leaves
// m_outputMode alone, so callers can clear the unused side and then set the used one.
void CWidget::SetOutputText(DWORD mode, const WCHAR* text) {
    std::u16string& kept = mode == 0 ? m_trackText : m_portText;
    CDependent*& node = mode == 0 ? m_trackNode : m_portNode;
    DropBinding(node);
    kept.clear();
    if (text) {
        m_outputMode = mode;
        kept = text;
        // Whether a blank text may be bound depends on the kinds of the two actions, so when
        // loading they have to be set up before this is called.
        const BOOL blankAllowed =
            CAction::KindNeedsTrack(m_mainAction.GetActionKind()) || CAction::KindNeedsTrack(m_minAction.GetActionKind());
        node = ResolveBinding(text, blankAllowed);
        if (node) node->OnLinked();
    }
    RefreshEnabled();
}

void CWidget::SetTrackText(const WCHAR* text) { SetOutputText(0, text); }
void CWidget::SetPortText(const WCHAR* text) { SetOutputText(1, text); }

// n counts from 1, as GetTrackIndex subtracts 1 from the bound value: 3 addresses the track with
// index 2.
void CWidget::SetTrackNumber(int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", n);
    std::u16string text(digits, digits + std::char_traits<char>::length(digits));
    SetTrackText(text.c_str());
}

// The second action takes over only while the value sits at the control's minimum, and only if it
// has a kind; otherwise the main action serves that value too.
CAction& CWidget::CurrentAction() {
    if (m_control && m_value == m_control->GetMin() && m_minAction.GetActionKind() != CAction::kNone) return m_minAction;
    return m_mainAction;
}

int CWidget::GetTrackChannel() const {
    const int index = GetTrackIndex();
    return index >= 0 && m_owner ? m_owner->GetTrackChannel(index) : -1;
}

// Brings the widget to the state the track has at time `to`, using the latest matching event not
// older than `from`. A widget that is held, or ganged with the held one, is left alone so that
// playback does not pull against it.
void CWidget::FollowTrack(DWORD to, DWORD from) {
    if (!m_owner || m_outputMode != 0 || !m_control || !m_control->IsEnabled()) return;
    CWidget* held = m_owner->GetHeldWidget();
    if (held && (held == this || IsInGang(held))) return;
    const int track = GetTrackIndex();
    if (track < 0 || !m_owner->HasTrack(track)) return;
    size_t position = 0;
    const std::vector<PanelEvent>* events = m_owner->GetTrackCursor(track, &position);
    if (!events) return;
    const int channel = GetTrackChannel();
    // Walks back from the cursor: a position of 3 visits events 2, 1 and 0. Breaking at the first
    // event before `from` relies on the events being in time order. For one event the main action
    // is asked before the second one.
    for (size_t i = position; i-- > 0;) {
        const PanelEvent& e = (*events)[i];
        if (e.time < from) break;
        if (e.time > to) continue;
        if (m_mainAction.MatchesEvent(e, channel)) {
            m_mainAction.ApplyEvent(e);
            return;
        }
        if (m_minAction.GetActionKind() != CAction::kNone && m_minAction.MatchesEvent(e, channel)) {
            m_minAction.ApplyEvent(e);
            return;
        }
    }
    int v = 0;
    // No event matched. Only when the window reaches back to time 0 does the track's mixer supply
    // the value.
    if (from == 0 && GetTrackMixerValue(&v) && v != m_value)
        SetValue(std::clamp(v, m_control->GetMin(), m_control->GetMax()), TRUE, nullptr, FALSE);
}

// The reverse of the strip setting in SetValue, for controllers 7 and 10 only. On FALSE the
// destination is not written.
BOOL CWidget::GetTrackMixerValue(int* value) {
    if (!m_owner || m_mainAction.GetActionKind() != CAction::kController) return FALSE;
    const int track = GetTrackIndex();
    CDependent* number = m_mainAction.GetParam(1);
    if (track < 0 || !number || !m_owner->HasTrack(track)) return FALSE;
    const int controller = number->GetValue();
    if (controller != 7 && controller != 10) return FALSE;
    double level = 0;
    if (!m_owner->GetTrackMixer(track, controller == 10, &level)) return FALSE;
    // Adding 0.5 rounds to the nearest step: a level of 0.5 gives 64.0 and so 64. The test below
    // is written as a negated range so that a NaN is refused too, before the conversion to int.
    const double scaled = level * 127.0 + 0.5;
    if (!(scaled >= 0 && scaled < 128)) return FALSE;
    *value = static_cast<int>(scaled);
    return TRUE;
}

// -1 means no track: the output goes to a port or nothing is bound. Otherwise the value counts
// from 1 and is held within the range, so 0 and 1 both give index 0 and 300 gives 255.
int CWidget::GetTrackIndex() const {
    if (m_outputMode != 0 || !m_trackNode) return -1;
    return Clamp(m_trackNode->GetValue() - 1, 0, 255);
}

// Output to a port is enabled without a check, output to a track only while that track exists.
// SetValue drives the actions only when this left the control enabled.
BOOL CWidget::RefreshEnabled() {
    if (!m_control) return FALSE;
    if (m_outputMode == 1) {
        m_control->SetEnabled(TRUE);
    } else {
        const int index = GetTrackIndex();
        m_control->SetEnabled(index >= 0 && m_owner && m_owner->HasTrack(index));
    }
    return m_control->IsEnabled();
}

void CWidget::SetPosition(int x, int y, int width, int height) {
    if (m_control) m_control->SetPosition(x, y, width, height);
}

BOOL CWidget::GetBounds(RECT* r) const {
    if (!m_control) return FALSE;
    *r = m_control->GetBounds();
    return TRUE;
}

CWidget* CWidget::HitTest(int x, int y) {
    return m_control && m_control->IsVisible() && m_control->PointInBounds(x, y) ? this : nullptr;
}

void CWidget::SetParentShown(BOOL parentShown) { m_shownAll = parentShown && (!m_control || m_control->IsShownFlag()); }

// 0 finds nothing, since widgets without an id yet all carry it.
CWidget* CWidget::FindById(DWORD id) { return id != 0 && id == m_id ? this : nullptr; }

// An id that is 0 or was not loaded links the widget to itself, which is a ring of one. All
// widgets of the block must be loaded first, as a link may point to a later one.
void CWidget::ResolveLinks() {
    auto find = [this](DWORD id) {
        auto it = g_idMap.find(id);
        return id != 0 && it != g_idMap.end() ? it->second : this;
    };
    m_gangNext = find(m_gangNextId);
    m_groupNext = find(m_groupNextId);
    if (m_control) m_control->ResolveBitmaps();
}

namespace {

void CollectTree(CWidget* w, std::vector<CWidget*>* out) {
    out->push_back(w);
    if (w->IsCluster())
        for (CWidget* child : static_cast<CWCluster*>(w)->Children()) CollectTree(child, out);
}

}  // namespace

// Loaded links may form no proper rings, and the ring functions below would then never come back
// to their start. Take A to B, B to C and C to B: the walk from A goes round B and C until the
// step limit ends it, so A is set alone, while B and C stay a ring.
void CWidget::ResolveTreeLinks(CWidget* root) {
    root->ResolveLinks();
    std::vector<CWidget*> all;
    CollectTree(root, &all);
    const size_t n = all.size();
    // Each widget has one next: a widget is on a ring exactly when following next brings it back.
    // The others (chains into a ring, links to widgets of the other kind of ring) stand alone.
    for (CWidget* CWidget::*next : {&CWidget::m_gangNext, &CWidget::m_groupNext}) {
        std::vector<CWidget*> alone;
        for (CWidget* w : all) {
            CWidget* p = w->*next;
            size_t steps = 1;
            while (p != w && steps <= n) p = p->*next, ++steps;
            if (p != w) alone.push_back(w);
        }
        for (CWidget* w : alone) w->*next = w;
    }
}

// Gangs and groups.

namespace {

// Gangs and groups are rings of widgets, each through its own link.
using RingLink = CWidget* CWidget::*;

// The start itself is tested first, so a widget counts as a member of its own ring.
bool RingHolds(const CWidget* start, const CWidget* w, RingLink next) {
    const CWidget* p = start;
    do {
        if (p == w) return true;
        p = p->*next;
    } while (p != start);
    return false;
}

int RingSize(const CWidget* start, RingLink next) {
    int n = 1;
    for (const CWidget* p = start->*next; p != start; p = p->*next) ++n;
    return n;
}

// Takes `m` out of the ring through `start`: the member that was before it (`m` itself when it
// was alone), or null when it is not on that ring.
CWidget* RingUnlink(CWidget* start, CWidget* m, RingLink next) {
    CWidget* x = start;
    while (x->*next != m) {
        x = x->*next;
        if (x == start) return nullptr;
    }
    x->*next = m->*next;
    m->*next = m;
    return x;
}

// m must be alone. If it were still on another ring, its predecessor there would go on pointing to
// it.
void RingInsertAfter(CWidget* at, CWidget* m, RingLink next) {
    m->*next = at->*next;
    at->*next = m;
}

int Fit32(int64_t v) { return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }

// Maps x from a0..a1 to b0..b1, dropping the fraction: 64 from 0..127 to 0..100 gives 50. If
// either range is a single point the result is b0, which also avoids dividing by zero.
int MapLinear(int64_t x, int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    if (a0 == a1 || b0 == b1) return static_cast<int>(b0);
    return Fit32((x - a0) * (b1 - b0) / (a1 - a0) + b0);
}

// Finds the low end for a member so that its value mv lies at the same fraction of its range as pv
// does in the partner's, with mhi fixed. A partner at 50 in 0..100 and a member at 20 with high
// 100 give 100 - 100 * 80 / 50 = -60. If the partner stands at its high end there is no answer and
// the old low stays.
int SolveLow(int64_t pv, int64_t plo, int64_t phi, int64_t mv, int64_t mlo, int64_t mhi) {
    if (phi == pv) return static_cast<int>(mlo);
    return Fit32(mhi - (phi - plo) * (mhi - mv) / (phi - pv));
}

// The same with the low end fixed: a partner at 50 in 0..100 and a member at 20 with low 0 give a
// high of 40.
int SolveHigh(int64_t pv, int64_t plo, int64_t phi, int64_t mv, int64_t mlo, int64_t mhi) {
    if (plo == pv) return static_cast<int>(mhi);
    return Fit32((phi - plo) * (mv - mlo) / (pv - plo) + mlo);
}

// Start and end come in the control's own order, so s can be greater than e. Without a control
// both are -1.
void ControlEnds(const CWidget* w, int* s, int* e) {
    if (CWidgetCtl* c = w->GetControl()) {
        c->GetRange(s, e, nullptr, nullptr);
    } else {
        *s = *e = -1;
    }
}

}  // namespace

BOOL CWidget::IsInGang(const CWidget* w) const { return RingHolds(this, w, &CWidget::m_gangNext); }

int CWidget::GangCount() const { return RingSize(this, &CWidget::m_gangNext); }

BOOL CWidget::FirstOtherInGang(const CWidget* except, CWidget** out) {
    CWidget* p = this;
    do {
        if (p != except) {
            *out = p;
            return TRUE;
        }
        p = p->m_gangNext;
    } while (p != this);
    return FALSE;
}

// Swaps both ends for the whole gang if each member's range runs against its control. One member
// that already agrees stops this, because the ends must be swapped for all or none to keep the
// members' directions relative to each other.
void CWidget::NormalizeOrientation() {
    CWidget* p = this;
    do {
        int s, e;
        ControlEnds(p, &s, &e);
        if ((p->m_gangLow <= p->m_gangHigh) == (s <= e)) return;
        p = p->m_gangNext;
    } while (p != this);
    p = this;
    do {
        std::swap(p->m_gangLow, p->m_gangHigh);
        p = p->m_gangNext;
    } while (p != this);
}

// Moves the gang's low ends outwards or inwards until the member with the least room touches its
// control's end, then solves the others' lows so that the present values still correspond. Members
// whose range is a single point are not considered for this choice.
void CWidget::RebaseLows() {
    CWidget* best = nullptr;
    int64_t bestRoom = 0;
    CWidget* p = this;
    do {
        if (p->m_gangLow != p->m_gangHigh) {
            int s, e;
            ControlEnds(p, &s, &e);
            const bool rising = p->m_gangLow < p->m_gangHigh;
            // The distance from the gang's low to the control's end on that side, negative when
            // the low lies beyond it. A rising low of 10 on a control of 0 to 127 has a room of
            // 10.
            const int64_t room = s < e ? (rising ? int64_t(p->m_gangLow) - s : int64_t(e) - p->m_gangLow)
                                       : (rising ? int64_t(p->m_gangLow) - e : int64_t(s) - p->m_gangLow);
            if (!best || room <= bestRoom) best = p, bestRoom = room;
        }
        p = p->m_gangNext;
    } while (p != this);
    if (!best) return;
    int s, e;
    ControlEnds(best, &s, &e);
    best->m_gangLow = (best->m_gangLow <= best->m_gangHigh) == (s <= e) ? s : e;
    p = this;
    do {
        // For best itself this gives back the low just set, so its ends can be read unchanged for
        // the members that follow.
        p->m_gangLow = SolveLow(best->m_value, best->m_gangLow, best->m_gangHigh, p->m_value, p->m_gangLow, p->m_gangHigh);
        p = p->m_gangNext;
    } while (p != this);
}

// The counterpart of RebaseLows for the high ends, with the lows held fixed.
void CWidget::RebaseHighs() {
    CWidget* best = nullptr;
    int64_t bestRoom = 0;
    CWidget* p = this;
    do {
        if (p->m_gangLow != p->m_gangHigh) {
            int s, e;
            ControlEnds(p, &s, &e);
            const bool rising = p->m_gangLow < p->m_gangHigh;
            const int64_t room = s < e ? (rising ? int64_t(e) - p->m_gangHigh : int64_t(p->m_gangHigh) - s)
                                       : (rising ? int64_t(s) - p->m_gangHigh : int64_t(p->m_gangHigh) - e);
            if (!best || room <= bestRoom) best = p, bestRoom = room;
        }
        p = p->m_gangNext;
    } while (p != this);
    if (!best) return;
    int s, e;
    ControlEnds(best, &s, &e);
    best->m_gangHigh = (best->m_gangLow <= best->m_gangHigh) == (s <= e) ? e : s;
    p = this;
    do {
        p->m_gangHigh = SolveHigh(best->m_value, best->m_gangLow, best->m_gangHigh, p->m_value, p->m_gangLow, p->m_gangHigh);
        p = p->m_gangNext;
    } while (p != this);
}

// Adds m after this widget, taking it out of its former gang first. With remap its range is fitted
// so that the two present values correspond; without it m keeps the range it has, as the order of
// its ends allows.
void CWidget::JoinGang(CWidget* m, BOOL remap) {
    if (!m || m == this) return;
    if (m->m_gangNext != m) m->LeaveGang(m, TRUE);
    m->NormalizeOrientation();
    NormalizeOrientation();
    RingInsertAfter(this, m, &CWidget::m_gangNext);
    if (!remap) return;
    int s, e;
    ControlEnds(m, &s, &e);
    CWidget* o = nullptr;
    if (GangCount() > 1 && FirstOtherInGang(m, &o)) {
        m->m_gangLow = s;
        // Take two controls of 0 to 127, with o at 64 and m at 127. m's high becomes 127 * 127 /
        // 64 = 252, beyond its control. RebaseHighs then picks m as the tightest, sets its high to
        // 127 and brings o's high to 64, so 64 and 127 still match.
        m->m_gangHigh = SolveHigh(o->m_value, o->m_gangLow, o->m_gangHigh, m->m_value, s, e);
        RebaseHighs();
    } else {
        m->m_gangLow = s;
        m->m_gangHigh = e;
    }
}

// m gets its control's full range back. FALSE means that m was not on this widget's ring.
BOOL CWidget::LeaveGang(CWidget* m, BOOL rebase) {
    CWidget* x = RingUnlink(this, m, &CWidget::m_gangNext);
    if (!x) return FALSE;
    const int oldLow = m->m_gangLow, oldHigh = m->m_gangHigh;
    int s, e;
    ControlEnds(m, &s, &e);
    m->m_gangLow = s;
    m->m_gangHigh = e;
    if (rebase && x != m) {
        // A member whose range touched its control's end may have been what limited the gang
        // there, so the remaining members are fitted again from x, which is still on the ring.
        if (oldLow == s || oldLow == e) x->RebaseLows();
        if (oldHigh == s || oldHigh == e) x->RebaseHighs();
        x->NormalizeOrientation();
    }
    return TRUE;
}

// Gives each enabled member the value that corresponds to `value` in this widget's range. With
// 0..127 here and 0..63 there, 64 becomes 31. A member stops at its control's limits while the
// others go on.
void CWidget::SetGangValue(int value, BOOL force, BOOL skipSelf) {
    if (!m_owner) return;
    const int lo = m_gangLow, hi = m_gangHigh;
    CWidget* m = this;
    do {
        // Taken before SetValue, whose notifications run further code.
        CWidget* next = m->m_gangNext;
        CWidgetCtl* c = m->m_control.get();
        if (!(skipSelf && m == this) && c && c->IsEnabled()) {
            const int v = Clamp(MapLinear(value, lo, hi, m->m_gangLow, m->m_gangHigh), c->GetMin(), c->GetMax());
            if (v != m->m_value || force) m->SetValue(v, TRUE, this, force);
        }
        m = next;
    } while (m != this);
}

BOOL CWidget::IsInGroup(const CWidget* w) const { return RingHolds(this, w, &CWidget::m_groupNext); }

int CWidget::GroupCount() const { return RingSize(this, &CWidget::m_groupNext); }

// The value m has on joining is the one it returns to when another member changes. This widget's
// own rest value is not touched.
void CWidget::JoinGroup(CWidget* m) {
    if (!m || m == this) return;
    if (m->m_groupNext != m) m->LeaveGroup(m);
    m->m_groupRestValue = m->m_value;
    RingInsertAfter(this, m, &CWidget::m_groupNext);
}

BOOL CWidget::LeaveGroup(CWidget* m) { return RingUnlink(this, m, &CWidget::m_groupNext) != nullptr; }

// Sends the other enabled members back to their rest values, so that one member at a time stands
// out. Called from the outermost SetValue.
void CWidget::ResetGroupOthers() {
    if (!m_owner) return;
    for (CWidget* m = m_groupNext; m != this; m = m->m_groupNext) {
        CWidgetCtl* c = m->m_control.get();
        if (!c || !c->IsEnabled()) continue;
        const int v = Clamp(m->m_groupRestValue, c->GetMin(), c->GetMax());
        if (v != m->m_value) m->SetValue(v, TRUE, this, FALSE);
    }
}

// The control comes first because SetValue clamps to its range. On a fresh copy the value is set
// before the rings are joined and the source is bound, so copying neither resets the group's other
// members nor writes to the source.
void CWidget::CopyFrom(CWidget* other) {
    if (other->m_control) m_control.reset(other->m_control->Clone(this));
    m_outputMode = other->m_outputMode;
    if (m_outputMode == 0) {
        SetPortText(nullptr);
        // An empty text that still has a node is a blank binding and is passed on as such; without
        // a node it means no binding, hence null.
        SetTrackText(other->m_trackText.empty() && !other->m_trackNode ? nullptr : other->m_trackText.c_str());
    } else {
        SetTrackText(nullptr);
        SetPortText(other->m_portText.empty() && !other->m_portNode ? nullptr : other->m_portText.c_str());
    }
    m_outputMode = other->m_outputMode;
    m_mainAction.CopyFrom(other->m_mainAction);
    m_minAction.CopyFrom(other->m_minAction);
    SetValue(other->m_value, FALSE, nullptr, FALSE);
    m_gangLow = other->m_gangLow;
    m_gangHigh = other->m_gangHigh;
    // A copy of a ganged or grouped widget belongs to the same gang or group.
    if (other->m_gangNext != other) {
        if (m_gangNext != this) LeaveGang(this, FALSE);
        RingInsertAfter(other, this, &CWidget::m_gangNext);
    }
    m_groupRestValue = other->m_groupRestValue;
    if (other->m_groupNext != other) {
        if (m_groupNext != this) LeaveGroup(this);
        RingInsertAfter(other, this, &CWidget::m_groupNext);
    }
    SetSource(other->m_sourceText.empty() && !other->m_source ? nullptr : other->m_sourceText.c_str());
}

// The copy belongs to the cluster it is put in; a null parent means the original's. Without a
// control there is nothing to copy and the result is null.
CWidget* CWidget::Clone(CWCluster* parent) {
    if (!m_control) return nullptr;
    CWidget* copy = CreateWidget(m_control->GetKind(), m_owner, parent ? parent : m_parent);
    if (copy) copy->CopyFrom(this);
    return copy;
}

// Asking the neighbours for their ids gives them one if they had none, so the links match the ids
// those widgets save later. The actions' parameter texts are not part of the record; Save writes
// them after it.
void CWidget::GetState(WidgetRecord* r) {
    r->Put(0x00, GetId());
    r->Put(0x04, m_parent ? m_parent->GetId() : 0);
    r->Put(0x08, m_gangNext->GetId());
    r->Put(0x0C, m_groupNext->GetId());
    if (m_control) m_control->GetState(r);
    r->Put(0x60, m_outputMode);
    r->Put(0x6C, static_cast<DWORD>(m_gangLow));
    r->Put(0x70, static_cast<DWORD>(m_gangHigh));
    r->Put(0x78, static_cast<DWORD>(m_value));
    r->Put(0x7C, static_cast<DWORD>(m_groupRestValue));
    r->Put(0xA8, 0);
    r->Put(0xAC, m_mainAction.GetActionKind());
    r->Put(0xB0, static_cast<DWORD>(m_mainAction.GetCommandId()));
    r->Put(0xB4, static_cast<DWORD>(m_mainAction.GetPropertySelector()));
    r->Put(0xB8, m_minAction.GetActionKind());
    r->Put(0xBC, static_cast<DWORD>(m_minAction.GetCommandId()));
    r->Put(0xC0, static_cast<DWORD>(m_minAction.GetPropertySelector()));
}

void CWidget::SetState(const WidgetRecord& r) {
    const DWORD id = r.U32(0x00);
    if (id != 0) {
        // emplace does not replace an entry, so the first widget with an id keeps it. A later one
        // with the same id goes without and gets a new number from GetId. 0xFFFFFFFF does not move
        // the counter, as adding 1 would wrap to 0, the mark for no id.
        g_idMap.emplace(id, this);
        if (g_idMap[id] == this) {
            m_id = id;
            // Later widgets of this run never get a number a loaded one has.
            if (id >= g_nextId && id != 0xFFFFFFFFu) g_nextId = id + 1;
        }
    }
    m_gangNextId = r.U32(0x08);
    m_groupNextId = r.U32(0x0C);
    m_outputMode = r.U32(0x60) == 1 ? 1 : 0;
    m_groupRestValue = r.I32(0x7C);
    const int start = r.I32(0x64), end = r.I32(0x68);
    m_gangLow = Clamp(r.I32(0x6C), start, end);
    m_gangHigh = Clamp(r.I32(0x70), start, end);
    if (r.U32(0xAC) == CAction::kMenuCommand) m_mainAction.Setup(CAction::kMenuCommand, nullptr, nullptr, nullptr, r.I32(0xB0), 0);
    if (r.U32(0xB8) == CAction::kMenuCommand) m_minAction.Setup(CAction::kMenuCommand, nullptr, nullptr, nullptr, r.I32(0xBC), 0);
    if (m_control) {
        // The control takes its range from the record before the value is set at the end, which is
        // clamped to it.
        m_control->SetState(r);
        const RECT b = m_control->GetBounds();
        SetPosition(b.left, b.top, b.right - b.left, b.bottom - b.top);
    }
    SetValue(r.I32(0x78), FALSE, nullptr, FALSE);
}

// Writes a header, the fixed record, nine strings and, for a cluster, a child count with the
// children nested inside. The length is known only at the end, so the header is written twice:
// first to hold its place, then over itself with the true length. The file is left at the record's
// end, where the next one follows.
BOOL CWidget::Save(CFile* file) {
    if (!m_control) return FALSE;
    GUID kind;
    m_control->GetFactory()->GetClassId(&kind);
    const ULONGLONG start = file->GetPosition();
    if (!WriteHeader(file, kind, kWidgetRecordBytes)) return FALSE;
    const ULONGLONG afterHeader = file->GetPosition();
    WidgetRecord record;
    GetState(&record);
    if (!file->Write(record.bytes, kWidgetRecordBytes)) return FALSE;
    // LoadBody reads the strings back in this same order; the two lists have to change together.
    const std::u16string* texts[] = {&m_control->GetName(), &m_sourceText,
                                     &m_mainAction.GetText(0), &m_mainAction.GetText(1), &m_mainAction.GetText(2),
                                     &m_minAction.GetText(0), &m_minAction.GetText(1), &m_minAction.GetText(2),
                                     m_outputMode == 0 ? &m_trackText : &m_portText};
    for (const std::u16string* t : texts)
        if (!WritePanelString(file, t->c_str())) return FALSE;
    if (IsCluster()) {
        const auto& children = static_cast<CWCluster*>(this)->Children();
        if (!WriteU32(file, static_cast<DWORD>(children.size()))) return FALSE;
        for (CWidget* child : children) {
            if (!child->Save(file)) {
                file->Seek(static_cast<LONGLONG>(start), CFile::begin);
                return FALSE;
            }
        }
    }
    const ULONGLONG end = file->GetPosition();
    if (end <= afterHeader) return file->Seek(static_cast<LONGLONG>(start), CFile::begin) == start;
    if (file->Seek(static_cast<LONGLONG>(start), CFile::begin) != start) return FALSE;
    if (!WriteHeader(file, kind, static_cast<DWORD>(end - afterHeader))) return FALSE;
    return file->Seek(static_cast<LONGLONG>(end), CFile::begin) == end;
}

// Testing position against end first matters, as the unsigned subtraction would wrap to a huge
// number otherwise.
BOOL CWidget::LoadBody(CFile* file, ULONGLONG end) {
    const ULONGLONG position = file->GetPosition();
    if (position > end || end - position < kWidgetRecordBytes) return FALSE;
    WidgetRecord record;
    if (file->Read(record.bytes, kWidgetRecordBytes) != kWidgetRecordBytes) return FALSE;
    std::u16string name, source, main[3], min[3], output;
    std::u16string* texts[] = {&name, &source, &main[0], &main[1], &main[2], &min[0], &min[1], &min[2], &output};
    for (std::u16string* t : texts)
        if (!ReadPanelString(file, t, end)) return FALSE;
    if (m_control) m_control->SetName(name.c_str());
    // The actions come before the output text, because their kinds decide whether a blank track or
    // port text is accepted.
    m_mainAction.Setup(record.U32(0xAC), main[0].c_str(), main[1].c_str(), main[2].c_str(), record.I32(0xB0), record.I32(0xB4));
    m_minAction.Setup(record.U32(0xB8), min[0].c_str(), min[1].c_str(), min[2].c_str(), record.I32(0xBC), record.I32(0xC0));
    if (record.U32(0x60) == 1) {
        SetTrackText(nullptr);
        SetPortText(output.c_str());
    } else {
        SetPortText(nullptr);
        SetTrackText(output.c_str());
    }
    SetState(record);
    // Bound last, so that for a new widget the saved value is already in place and SetState did
    // not write it to the source.
    SetSource(source.c_str());
    return TRUE;
}

BOOL CWidget::Load(CFile* file, ULONGLONG end, int) { return LoadBody(file, end); }

// Reads one record into *io, or into a new widget when *io is null. TRUE with *io still null means
// that an unknown kind was passed over. If loading fails after the widget was created, it stays
// with its parent, which owns it. The depth limit bounds the recursion through nested clusters.
BOOL CWidget::LoadWidget(CFile* file, CPanel* panel, CWCluster* parent, CWidget** io, ULONGLONG end, int depth) {
    if (depth > kMaxNesting) return FALSE;
    const ULONGLONG start = file->GetPosition();
    if (start > end || end - start < kHeaderBytes) return FALSE;
    BYTE header[kHeaderBytes];
    if (file->Read(header, kHeaderBytes) != kHeaderBytes) return FALSE;
    const DWORD length = header[16] | header[17] << 8 | header[18] << 16 | static_cast<DWORD>(header[19]) << 24;
    const ULONGLONG bodyStart = start + kHeaderBytes;
    // The check above ensures bodyStart is not past end, so the subtraction cannot wrap. Held to
    // this limit, a nested record cannot reach beyond its parent's.
    if (length > end - bodyStart) return FALSE;
    const ULONGLONG recordEnd = bodyStart + length;
    CWidget* widget = *io;
    if (!widget) {
        CWidgetCtlFactory* factory = FindFactoryByClassId(GuidFromBytes(header));
        if (!factory) {
            // A kind this program does not know: its record is passed over whole.
            return file->Seek(static_cast<LONGLONG>(recordEnd), CFile::begin) == recordEnd;
        }
        widget = CreateWidget(factory->GetKind(), panel, parent);
        if (!widget) return FALSE;
        *io = widget;
    }
    if (!widget->Load(file, recordEnd, depth)) return FALSE;
    // Goes to the end the header states, even if the body was read only in part, so the next
    // record starts at the right place.
    return file->Seek(static_cast<LONGLONG>(recordEnd), CFile::begin) == recordEnd;
}

// Ids left from an earlier block would claim the same numbers in the next one and draw its links
// to the old widgets. The counter for new ids keeps running.
void CWidget::ClearIdMap() { g_idMap.clear(); }

// Clusters.

CWCluster::~CWCluster() { DeleteAllChildren(); }

// The loop ends because each widget's destructor takes it out of m_children through
// SetParent(nullptr).
void CWCluster::DeleteAllChildren() {
    while (!m_children.empty()) delete m_children.back();
}

void CWCluster::AddChild(CWidget* w) {
    if (w) m_children.push_back(w);
}

void CWCluster::RemoveChild(CWidget* w) {
    auto it = std::find(m_children.begin(), m_children.end(), w);
    if (it != m_children.end()) m_children.erase(it);
}

// The first entry is the front one, as HitTest asks the children in this order: bringing c forward
// in a, b, c gives c, a, b. AddChild appends, so a new child starts at the back.
BOOL CWCluster::BringChildToFront(CWidget* w) {
    auto it = std::find(m_children.begin(), m_children.end(), w);
    if (it == m_children.end()) return FALSE;
    std::rotate(m_children.begin(), it, it + 1);
    return TRUE;
}

BOOL CWCluster::SendChildToBack(CWidget* w) {
    auto it = std::find(m_children.begin(), m_children.end(), w);
    if (it == m_children.end()) return FALSE;
    std::rotate(it, it + 1, m_children.end());
    return TRUE;
}

// Nested clusters are copied with their children through the virtual Clone. A copied child that
// was ganged or grouped joins the original's ring, as CopyFrom does for a single widget.
CWidget* CWCluster::Clone(CWCluster* parent) {
    CWidget* copy = CWidget::Clone(parent);
    if (!copy || !copy->IsCluster()) return copy;
    // The copy keeps the children's stacking order.
    const std::vector<CWidget*> children = m_children;
    for (CWidget* child : children) child->Clone(static_cast<CWCluster*>(copy));
    return copy;
}

// Children are attached to this cluster as they are created, so after a failure those already
// loaded remain and are freed with it. A child of unknown kind counts as read.
BOOL CWCluster::Load(CFile* file, ULONGLONG end, int depth) {
    if (!LoadBody(file, end)) return FALSE;
    DWORD count = 0;
    const ULONGLONG position = file->GetPosition();
    if (position > end || end - position < 4 || !ReadU32(file, &count)) return FALSE;
    // Every child takes at least its header: a count larger than the bytes allow is damage.
    if (count > (end - position - 4) / kHeaderBytes) return FALSE;
    for (DWORD i = 0; i < count; ++i) {
        CWidget* child = nullptr;
        if (!LoadWidget(file, m_owner, this, &child, end, depth + 1)) return FALSE;
    }
    return TRUE;
}

BOOL CWCluster::Save(CFile* file) { return CWidget::Save(file); }

// Children shift with the cluster's top left corner and keep their sizes; a change of size alone
// does not move them. The bounds are read back after the move, so the shift is the one the control
// really made.
void CWCluster::SetPosition(int x, int y, int width, int height) {
    if (!m_control) return;
    const RECT old = m_control->GetBounds();
    m_control->SetPosition(x, y, width, height);
    const RECT now = m_control->GetBounds();
    const int dx = now.left - old.left, dy = now.top - old.top;
    if (dx == 0 && dy == 0) return;
    for (CWidget* child : m_children) {
        CWidgetCtl* c = child->GetControl();
        if (!c) continue;
        const RECT b = c->GetBounds();
        child->SetPosition(b.left + dx, b.top + dy, b.right - b.left, b.bottom - b.top);
    }
}

// The union of the children's bounds, not the cluster's own. FALSE, with the destination
// unwritten, when no child has a control.
BOOL CWCluster::GetBounds(RECT* r) const {
    bool any = false;
    RECT u{};
    for (CWidget* child : m_children) {
        CWidgetCtl* c = child->GetControl();
        if (!c) continue;
        const RECT& b = c->GetBounds();
        if (!any) {
            u = b;
            any = true;
        } else {
            u.left = std::min(u.left, b.left);
            u.top = std::min(u.top, b.top);
            u.right = std::max(u.right, b.right);
            u.bottom = std::max(u.bottom, b.bottom);
        }
    }
    if (any) *r = u;
    return any;
}

// A child is asked only for points inside the cluster, so parts of it that stick out cannot be
// hit. The first hit from the front wins, and the cluster answers where no child does.
CWidget* CWCluster::HitTest(int x, int y) {
    if (!m_control || !m_control->IsVisible() || !m_control->PointInBounds(x, y)) return nullptr;
    for (CWidget* child : m_children)
        if (CWidget* hit = child->HitTest(x, y)) return hit;
    return this;
}

void CWCluster::SetParentShown(BOOL parentShown) {
    CWidget::SetParentShown(parentShown);
    for (CWidget* child : m_children) child->SetParentShown(m_shownAll);
}

// A cluster is enabled when at least one child is, so an empty one is disabled. The loop does not
// stop at the first enabled child, since the rest need refreshing too.
BOOL CWCluster::RefreshEnabled() {
    BOOL enabled = FALSE;
    for (CWidget* child : m_children)
        if (child->RefreshEnabled()) enabled = TRUE;
    if (m_control) m_control->SetEnabled(enabled);
    return enabled;
}

CWidget* CWCluster::FindById(DWORD id) {
    if (CWidget* w = CWidget::FindById(id)) return w;
    for (CWidget* child : m_children)
        if (CWidget* w = child->FindById(id)) return w;
    return nullptr;
}

void CWCluster::ResolveLinks() {
    CWidget::ResolveLinks();
    for (CWidget* child : m_children) child->ResolveLinks();
}

// Grows the cluster to the right and downwards to hold its children, then lets the parents do the
// same. It never shrinks, and the top left corner is passed on unchanged.
void CWCluster::FitToChildren(CWidget* changedChild, BOOL keepSize) {
    if (m_children.empty() || keepSize || !m_control) return;
    RECT u;
    if (!GetBounds(&u)) return;
    RECT b = m_control->GetBounds();
    // The gap on the left, held to 0 to 12, is repeated on the right: children from 8 to 100 in a
    // cluster starting at 0 need a right edge of at least 108.
    const int mx = Clamp(u.left - b.left, 0, 12);
    b.right = std::max(b.right, u.right + mx);
    const int my = Clamp(u.top - b.top, 0, 12);
    b.bottom = std::max(b.bottom, u.bottom + my);
    SetPosition(b.left, b.top, b.right - b.left, b.bottom - b.top);
    if (m_parent) m_parent->FitToChildren(this, FALSE);
}

// Null when the kind has no factory or memory runs out. The parent is set last, so a cluster gets
// the widget with its control already attached.
CWidget* CreateWidget(int kind, CPanel* panel, CWCluster* parent) {
    CWidgetCtlFactory* factory = GetFactoryOfKind(kind);
    if (!factory) return nullptr;
    CWidget* w = kind == kWidgetCluster ? new (std::nothrow) CWCluster(panel, nullptr) : new (std::nothrow) CWidget(panel, nullptr);
    if (!w) return nullptr;
    w->AttachControl(factory->CreateControl(w));
    w->SetParent(parent);
    return w;
}
