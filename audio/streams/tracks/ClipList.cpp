/*
 * Keeps clips in the order they start to sound and finds which of them are heard in a span of
 * frames. Place and Sort set up the order that Seek and GatherAll walk along. A cursor holds the
 * next entry's index and a stack of earlier entries that later ones overlap; Seek sets it for a
 * time and GatherAll carries it forward, so spans must follow on from each other or come after a
 * new Seek. When the stack or a piece list is full, the gather fails instead of allocating.
 */
#include "audio/streams/tracks/ClipList.h"

#include <algorithm>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "model/ClipPlaySettings.h"

namespace {

// An event without a play range gets an empty one at its start; Seek and GatherAll pass over it,
// so it keeps its place but is not heard.
void PlayRangeOf(const CAudEventInTrack& e, LONG* s, LONG* t) {
    if (!e.GetPlayRange(s, t, nullptr)) *s = *t = e.GetStart();
}

}  // namespace

bool CAudClipCursor::Push(LONG entry) {
    if (size_t(m_depth) >= m_stack.size()) return false;  // never grown on a streaming thread
    m_stack[size_t(m_depth++)] = entry;
    return true;
}

CAudClipList::CAudClipList() { m_readPieces.reserve(kPieceCapacity); }

// When both starts are equal the longer entry goes first, so 100..500 comes ahead of 100..300 and
// is the one stacked while the shorter is walked.
bool CAudClipList::OrdersBefore(const CAudClipEntry& a, const CAudClipEntry& b) const {
    if (a.playStart != b.playStart) return a.playStart < b.playStart;
    if (a.event.GetStart() != b.event.GetStart()) return a.event.GetStart() < b.event.GetStart();
    return a.playEnd - a.playStart > b.playEnd - b.playStart;
}

LONG CAudClipList::Place(const CAudEventInTrack& event, IClipPlaySettings* settings, BOOL link) {
    CAudClipEntry e;
    e.event = event;
    e.settings = settings;
    PlayRangeOf(event, &e.playStart, &e.playEnd);
    const CAudClip* clip = event.GetClip();
    e.rawEnd = event.GetStart() + (clip ? clip->GetLength() : 0);
    LONG i = LONG(m_entries.size());
    // A start beyond m_end is appended without a search. Otherwise the new entry goes among those
    // with the same start by OrdersBefore, ahead of any it fully ties with.
    if (e.playStart <= m_end) {
        auto it = std::lower_bound(m_entries.begin(), m_entries.end(), e.playStart,
                                   [](const CAudClipEntry& x, LONG v) { return x.playStart < v; });
        i = LONG(it - m_entries.begin());
        while (i < LONG(m_entries.size()) && m_entries[size_t(i)].playStart == e.playStart) ++i;
        while (i > 0 && m_entries[size_t(i - 1)].playStart == e.playStart && !OrdersBefore(m_entries[size_t(i - 1)], e))
            --i;
    }
    IClipEffectsPass* pass = settings ? settings->GetEffectsPass() : nullptr;
    if (pass && std::find(m_passes.begin(), m_passes.end(), pass) == m_passes.end()) m_passes.push_back(pass);
    m_entries.insert(m_entries.begin() + i, e);
    m_end = std::max(m_end, e.rawEnd);
    if (link) {
        GUID id{}, other{};
        event.GetWindowId(&id);
        if (id != GUID{}) {
            // Events that share a window id are each cut off where the next begins, looking at the
            // nearest one on either side. With others at 0 and 4800, placing one at 2400 gives
            // both the new event and the one at 0 a length of 2400.
            for (LONG k = i + 1; k < LONG(m_entries.size()); ++k) {
                m_entries[size_t(k)].event.GetWindowId(&other);
                if (other == id) {
                    m_entries[size_t(i)].event.SetLengthOverride(m_entries[size_t(k)].event.GetStart() - event.GetStart());
                    break;
                }
            }
            for (LONG k = i - 1; k >= 0; --k) {
                m_entries[size_t(k)].event.GetWindowId(&other);
                if (other == id) {
                    m_entries[size_t(k)].event.SetLengthOverride(event.GetStart() - m_entries[size_t(k)].event.GetStart());
                    break;
                }
            }
        }
    }
    return i;
}

BOOL CAudClipList::RemoveAt(LONG index, LONG count) {
    if (index < 0 || index >= GetCount() || count < 0 || index + count > GetCount()) {
        EngineFail(E_INVALIDARG);
        return FALSE;
    }
    m_entries.erase(m_entries.begin() + index, m_entries.begin() + index + count);
    // Several entries can share one pass, so the list is rebuilt from those left. m_end stays as
    // it was until Sort or RecomputeEnd sets it again.
    CollectPasses();
    return TRUE;
}

void CAudClipList::CollectPasses() {
    m_passes.clear();
    for (const CAudClipEntry& e : m_entries) {
        IClipEffectsPass* pass = e.settings ? e.settings->GetEffectsPass() : nullptr;
        if (pass && std::find(m_passes.begin(), m_passes.end(), pass) == m_passes.end()) m_passes.push_back(pass);
    }
}

void CAudClipList::SwapEntries(CAudClipList& other) {
    m_entries.swap(other.m_entries);
    m_passes.swap(other.m_passes);
    std::swap(m_end, other.m_end);
    // The cursor's stack holds indexes into the entries just given away, so it is emptied and
    // starts at the first entry.
    m_readCursor.Reset();
    m_readCursor.SetNext(0);
}

void CAudClipList::RemoveAll() {
    m_entries.clear();
    m_passes.clear();
    m_end = 0;
}

void CAudClipList::Sort() {
    // The stored ranges are read afresh before sorting, as the order rests on them and events may
    // have changed since they were placed.
    for (auto& e : m_entries) PlayRangeOf(e.event, &e.playStart, &e.playEnd);
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [this](const CAudClipEntry& a, const CAudClipEntry& b) { return OrdersBefore(a, b); });
    LONG end = 0;
    for (const auto& e : m_entries) end = std::max(end, e.playEnd);
    m_end = end;
}

LONG CAudClipList::RecomputeEnd() {
    LONG end = 0;
    for (const auto& e : m_entries) {
        IClipWindow* w = nullptr;
        // Only events with a window count here, by the window's own range rather than the stored
        // play ends. The reference GetWindow hands out is released.
        if (e.event.GetWindow(&w) == S_OK && w) {
            LONG a = 0, b = 0;
            if (SUCCEEDED(w->GetWindowRange(&a, &b))) end = std::max(end, b);
            w->Release();
        }
    }
    m_end = end;
    return end;
}

// Looks at the top of the stack only: an ended entry below a longer one stays, and GatherAll drops
// it because its span comes out empty.
void CAudClipList::PopEnded(CAudClipCursor& c, LONG t) const {
    while (c.m_depth > 0 && m_entries[size_t(c.GetTop())].rawEnd <= t) c.Pop();
}

BOOL CAudClipList::Seek(LONG t, CAudClipCursor& c) const {
    c.Reset();
    const LONG n = GetCount();
    if (n <= 1) {
        c.m_next = t >= m_end ? 1 : 0;
        return TRUE;
    }
    LONG i = 1;
    for (; i < n; ++i) {
        const CAudClipEntry& prev = m_entries[size_t(i - 1)];
        const LONG s1 = m_entries[size_t(i)].playStart;
        if (prev.playStart == prev.playEnd) continue;
        if (s1 > t) break;
        if (s1 < prev.playEnd) {
            if (!c.Push(i - 1)) return EngineFail(E_OUTOFMEMORY), FALSE;
        } else {
            PopEnded(c, prev.playEnd);
        }
    }
    PopEnded(c, t);
    c.m_next = m_entries[size_t(i - 1)].playEnd <= t ? i : i - 1;
    return TRUE;
}

bool CAudClipList::AddPiece(std::vector<CAudClipPiece>& pieces, LONG entry, LONG from, LONG to, BOOL* effects) const {
    for (auto& p : pieces) {
        // Spans of one entry that touch or overlap become one piece, so 100..200 and 200..300 give
        // 100..300. This works even when the list is full.
        if (p.entry == entry && p.from <= to && from <= p.to) {
            p.from = std::min(p.from, from);
            p.to = std::max(p.to, to);
            return true;
        }
    }
    if (pieces.size() >= pieces.capacity()) return false;
    pieces.push_back({entry, from, to});
    if (effects && m_entries[size_t(entry)].event.HasClipEffects()) *effects = TRUE;
    return true;
}

BOOL CAudClipList::GatherAll(LONG from, LONG to, CAudClipCursor& c, std::vector<CAudClipPiece>& pieces,
                             BOOL clear, BOOL* effects) const {
    if (clear) {
        pieces.clear();
        if (effects) *effects = FALSE;
    }
    PopEnded(c, from);
    // Entries stacked by earlier spans may still be sounding and are gathered first.
    for (LONG k = 0; k < c.m_depth; ++k) {
        const CAudClipEntry& e = m_entries[size_t(c.m_stack[size_t(k)])];
        const LONG a = std::max(e.playStart, from), b = std::min(e.playEnd, to);
        if (a < b && !AddPiece(pieces, c.m_stack[size_t(k)], a, b, effects)) return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    LONG t = from;
    const LONG n = GetCount();
    while (t < to && c.m_next < n) {
        const CAudClipEntry& e = m_entries[size_t(c.m_next)];
        if (e.playStart == e.playEnd) {
            ++c.m_next;
            continue;
        }
        const LONG a = std::max(e.playStart, t), b = std::min(e.playEnd, to);
        if (a >= b || a >= to) break;
        bool pushed = false;
        // The following entry starts inside this one, so this one is stacked to be found again by
        // later spans, and t stays put for the overlapping entry. For 0..512 with entries 0..1000
        // and 200..400 the pieces are 0..512 and 200..400, and the next span finds the first entry
        // on the stack.
        if (c.m_next + 1 < n && m_entries[size_t(c.m_next + 1)].playStart < b) {
            if (!c.Push(c.m_next)) return EngineFail(E_OUTOFMEMORY), FALSE;
            ++c.m_next;
            pushed = true;
        }
        if (!AddPiece(pieces, pushed ? c.m_next - 1 : c.m_next, a, b, effects)) return EngineFail(E_OUTOFMEMORY), FALSE;
        if (!pushed) {
            t = b;
            PopEnded(c, t);
            // An entry cut short by the end of the span stays the next one, so the following span
            // continues it.
            if (b == e.playEnd) ++c.m_next;
        }
    }
    return TRUE;
}

BOOL CAudClipList::GatherForRead(LONG from, LONG to, LONG limit) {
    if (!(from <= to - limit && to - limit <= to)) return FALSE;
    if (!GatherAll(from, to - limit, m_readCursor, m_readPieces, TRUE)) return FALSE;
    // The last limit frames are gathered ahead, but the cursor goes back to before them: from 0 to
    // 4096 with a limit of 1024, the next read starts at 3072. Entries that run across 3072 are
    // joined by AddPiece.
    m_savedCursor = m_readCursor;
    const BOOL ok = GatherAll(to - limit, to, m_readCursor, m_readPieces, FALSE);
    m_readCursor = m_savedCursor;
    return ok;
}
