/*
 * Keeps the selected indices of one stream on the same events while that stream is edited. Create
 * registers the set as an events sink before handing it out; from then on the stream's callbacks
 * shift, cut or swap the index ranges, and the destructor unregisters. The queries read those
 * ranges against the stream's current event count. A second sink at the end moves a backward
 * cursor in a similar way, for walks whose callback edits the stream.
 */
#include "commands/selection/EvtSel.h"

#include <new>

#include "model/Event.h"

CEvtSel* CEvtSel::Create(CStream* stream) {
    if (!stream) return nullptr;
    CEvtSel* set = new (std::nothrow) CEvtSel(stream);
    if (!set) return nullptr;
    if (!stream->AddEventsSink(set)) {
        // The destructor unregisters from a non-null stream, so the pointer goes first: this sink
        // was never added.
        set->m_stream = nullptr;
        delete set;
        return nullptr;
    }
    return set;
}

CEvtSel::~CEvtSel() {
    if (m_stream) m_stream->RemoveEventsSink(this);
}

CEvtSel* CEvtSel::Clone() const {
    CEvtSel* copy = Create(m_stream);
    if (copy && !copy->AssignFrom(*this)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void CEvtSel::SelectAll() {
    const LONG n = m_stream ? m_stream->GetEventCount() : 0;
    if (n > 0) m_ranges.Add(0, n);
}

BOOL CEvtSel::IsAllSelected() const {
    const LONG n = m_stream ? m_stream->GetEventCount() : 0;
    // An empty stream answers FALSE, since its selection holds no range to compare.
    return m_ranges.GetCount() == 1 && m_ranges.GetAt(0) == CIndexRanges::Range{0, n} ? TRUE : FALSE;
}

BOOL CEvtSel::ReplaceStream(CStream* oldStream, CStream* newStream) {
    if (oldStream != m_stream || !newStream) return FALSE;
    if (newStream == m_stream) return TRUE;
    // Joins the new stream before leaving the old one, so a refusal leaves the set registered
    // where it was. The ranges carry over as plain indices.
    if (!newStream->AddEventsSink(this)) return FALSE;
    m_stream->RemoveEventsSink(this);
    m_stream = newStream;
    return TRUE;
}

BOOL CEvtSel::AssignFrom(const CEvtSel& other) {
    if (!m_ranges.Assign(other.m_ranges)) return FALSE;
    m_clip = other.m_clip;
    return TRUE;
}

void CEvtSel::SwapSelections(CEvtSel* other, BOOL exchangeStreams) {
    if (!other || other == this) return;
    m_ranges.Swap(other->m_ranges);
    std::swap(m_clip, other->m_clip);
    if (exchangeStreams) std::swap(m_stream, other->m_stream);
}

namespace {

// Select takes any index, so a range may reach past the last event; the count bounds the loop.
template <class Test>
BOOL AnySelected(const CIndexRanges& ranges, CStream* stream, Test test) {
    if (!stream) return FALSE;
    const LONG n = stream->GetEventCount();
    for (const auto& r : ranges.Ranges())
        for (LONG i = r.first; i < r.second && i < n; ++i)
            if (CEvent* e = stream->GetEventAt(i); e && test(e->GetKind())) return TRUE;
    return FALSE;
}

}  // namespace

BOOL CEvtSel::HasSelectedAudioEvents() const {
    if (!m_stream || m_stream->GetStreamKind() != 1) return FALSE;
    return AnySelected(m_ranges, m_stream, [](BYTE k) { return k == EventKind::WAVE; });
}

BOOL CEvtSel::HasSelectedMidiEvents() const {
    if (!m_stream || m_stream->GetStreamKind() != 0) return FALSE;
    return AnySelected(m_ranges, m_stream, [](BYTE k) { return k != EventKind::WAVE && k != EventKind::SHAPE; });
}

BOOL CEvtSel::GetFirstSelectedTicks(LONGLONG* ticks) const {
    // Ranges are sorted, so the first one starts at the lowest selected index. On FALSE, *ticks
    // stays unwritten.
    if (!m_stream || m_ranges.IsEmpty() || m_ranges.GetAt(0).first >= m_stream->GetEventCount()) return FALSE;
    LONGLONG abs = 0;
    if (!m_stream->GetEventAt(m_ranges.GetAt(0).first, &abs)) return FALSE;
    if (ticks) *ticks = abs;
    return TRUE;
}

void CEvtSel::OnEventsInserted(CStream* stream, LONG first, LONG count) {
    if (stream == m_stream) m_ranges.OnInserted(first, count);
}

void CEvtSel::OnEventsRemoved(CStream* stream, LONG first, LONG count) {
    if (stream == m_stream) m_ranges.OnRemoved(first, count);
}

void CEvtSel::OnEventsSwapped(CStream* stream, LONG a, LONG b) {
    if (stream != m_stream) return;
    // Only a swap of a selected with an unselected event changes the set: with 2 selected and 5
    // not, [2,3) goes and [5,6) comes in.
    const BOOL sa = m_ranges.Contains(a), sb = m_ranges.Contains(b);
    if (sa == sb) return;
    m_ranges.Remove(sa ? a : b, (sa ? a : b) + 1);
    m_ranges.Add(sa ? b : a, (sa ? b : a) + 1);
}

void CEvtSel::OnStreamCleared(CStream*, LONG arg) {
    if (arg == 0) Clear();
}

CStreamIndexReverse::CStreamIndexReverse(CStream* stream) : m_stream(stream) {
    m_registered = stream && stream->AddEventsSink(this) ? TRUE : FALSE;
}

CStreamIndexReverse::~CStreamIndexReverse() {
    if (m_registered) m_stream->RemoveEventsSink(this);
}

void CStreamIndexReverse::OnEventsInserted(CStream* stream, LONG at, LONG count) {
    // An insert at the cursor itself also pushes it up: two events put in at 5 move a cursor at 5
    // to 7, where its event now is.
    if (stream != m_stream || at > index) return;
    index += count;
    changed = TRUE;
}

void CStreamIndexReverse::OnEventsRemoved(CStream* stream, LONG at, LONG count) {
    // Removing the event under the cursor leaves the index alone, because the walk's own decrement
    // then reaches the next event below.
    if (stream != m_stream || at >= index) return;
    // A block over the cursor leaves it at the block's start, so the walk goes on just below it.
    index = at + count <= index ? index - count : at;
    changed = TRUE;
}
