// Clip duplication (new, shared or private store), the envelope tool's working copy, unlinking a
// selection from the clips outside it, merging another clip's events in, and the repair of
// envelope segments that a file left overlapping.
#include <new>
#include <set>
#include <vector>

#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"

namespace {

template <class T>
bool InSet(CSet<T*>* set, T* value) {
    const int i = set->LowerBound(value);
    return i < set->GetCount() && set->GetAt(i) == value;
}

// The time made one unit shorter: a fixed-point tick unit for musical times, 100 ns for seconds
// (the units in which the two forms compare equal).
CXTime OneUnitLess(CXTime t) {
    if (t.IsMusical()) t.SetFixedTicks(t.GetFixedTicks() - 1);
    else t.SetSeconds(t.GetSeconds() - 1e-7);
    return t;
}

}  // namespace

void CStream::CopyDuplicateFields(const CStream& src, ITimeConvert* server) {
    CopyWindowFrom(src);
    CopyGuidAndName(src);
    m_fadeInEnd = src.m_fadeInEnd;
    m_fadeInEnd.SetConverter(server);
    m_fadeOutStart = src.m_fadeOutStart;
    m_fadeOutStart.SetConverter(server);
    m_ordinal = src.m_ordinal;
    m_nextOrdinal = src.m_nextOrdinal;
    m_tag = src.m_tag;
    m_changed1 = src.m_changed1;
    m_changed2 = src.m_changed2;
    m_kind = src.m_kind;
    m_pass = src.m_pass;
    m_duplicationWord = src.m_duplicationWord;
    m_envelopeCacheWord = src.m_envelopeCacheWord;
    m_persisted = src.m_persisted;
    m_editMode = src.m_editMode;
    // The envelope binding kept from a file goes with the copy, so that it binds the same way.
    m_hasBinding = src.m_hasBinding;
    m_binding = src.m_binding;
    m_decimationMode = src.m_decimationMode;
}

CStream* CStream::Duplicate(CTrack* track, int storeMode, int one, IClip* clip, int linkMode) {
    return DuplicateImpl(track, storeMode, one, clip, linkMode, 0);
}

CStream* CStream::DuplicateFrom(CTrack* track, LONG first) { return DuplicateImpl(track, 2, 1, nullptr, 0, first); }

CStream* CStream::DuplicateImpl(CTrack* track, int storeMode, int one, IClip* clip, int linkMode, LONG first) {
    if (!track || m_kind != kListedClip || one != 1 || !m_store) return nullptr;
    if (storeMode < 0 || storeMode > 2) return nullptr;
    CSeqContLock lock(track);
    CSeq* project = track->GetProject();
    ITimeConvert* server = project ? project->GetTimeServer() : track->GetAbsoluteStart().PeekConverter();
    CStream* s = new (std::nothrow) CStream(server, m_kind, ProjectServicesOf(project).clipObjects);
    if (!s) return nullptr;

    if (clip) {
        s->SetClip(clip);
    } else if (FAILED(s->CreateClip())) {
        delete s;
        return nullptr;
    } else if (m_clipObject.clip) {
        s->m_clipObject.clip->CopyPropertiesFrom(m_clipObject.clip);
    }
    if (!track->InsertClipAt(track->GetClipCount(), s)) {
        delete s;
        return nullptr;
    }
    s->CopyDuplicateFields(*this, server);
    s->SetParent(track);

    switch (storeMode) {
    case 0:
        s->m_store = CStreamImp::Create(s, 1);
        if (s->m_store) {
            s->m_store->SetCursor(m_store->GetCursor());
            s->m_store->SetCursor2(m_store->GetCursor2());
            s->m_store->SetName(m_store->GetName().GetString());
        }
        break;
    case 1:
        s->m_store = m_store;
        if (!m_store->AddStream(s)) s->m_store = nullptr;
        break;
    default: {
        // No envelope joining while the copy is written.
        s->HoldSegmentLinks();
        CStreamImp* copy = nullptr;
        if (m_store->CloneFor(s, &copy, first)) s->m_store = copy;
        s->ReleaseSegmentLinks();
        break;
    }
    }
    // A copy that keeps the events keeps the loop settings that play them.
    if (s->m_store && storeMode != 0 && m_loopRemix) {
        CStreamLoopRemix* loop = s->GetLoopRemix();
        if (!loop) {
            Destroy(s);
            return nullptr;
        }
        loop->CopySettingsFrom(*m_loopRemix);
    }
    if (!s->m_store) {
        track->RemoveClip(s);
        delete s;
        return nullptr;
    }
    if (CClip* c = dynamic_cast<CClip*>(s->m_clipObject.clip)) c->SetName(s->GetName());
    if (storeMode != 0) {
        if (s->m_store->GetCount() > 0) track->InvalidateEventCount();
        if (GetAbsoluteStart().PeekConverter() != server) s->SetTimeConverter(server);
        s->ReapplyStart();
    }
    s->InvalidateTimes();
    // An envelope drives the same parameter as its source; a binding that cannot be made now
    // stays as the source kept it, for the file.
    if (m_envelope && FAILED(s->CopyEnvelopeBinding(this))) {
        s->m_hasBinding = m_hasBinding;
        s->m_binding = m_binding;
    }
    if (linkMode == 2 && m_clipObject.clip && s->m_clipObject.clip && s->m_clipObject.clip != m_clipObject.clip) {
        s->m_clipObject.clip->CopyPropertiesFrom(m_clipObject.clip);
        s->m_clipObject.clip->SetTrack(track);
    }
    if (storeMode == 2 && first == 0) {
        s->m_copiedFrom = this;
        s->m_copiedAtSource = m_editLog.Last();
        s->m_copiedAtCopy = s->m_editLog.Last();
    }
    return s;
}

CStream* CStream::CloneEnvelopeStream() {
    if (!m_store) return nullptr;
    ITimeConvert* server = GetAbsoluteStart().PeekConverter();
    CStream* s = new (std::nothrow) CStream(server, kEnvelopeStream, ProjectServicesOf(GetProject()).clipObjects);
    if (!s) return nullptr;
    s->CopyDuplicateFields(*this, server);
    s->m_kind = kEnvelopeStream;
    s->m_parent = m_parent;  // the same parent, but not listed in its clips
    CStreamImp* copy = nullptr;
    if (!m_store->CloneFor(s, &copy)) {
        delete s;
        return nullptr;
    }
    s->m_store = copy;
    s->m_secondsFlag = UsesSecondsTimeBase();
    s->InvalidateTimes();
    s->ReapplyStart();
    return s;
}

BOOL CStream::SplitSharedStores(CSet<CStream*>* selection) {
    if (!selection) return TRUE;
    std::set<CStreamImp*> handled;
    // The selection is read from a copy: moving streams changes no set we walk.
    std::vector<CStream*> chosen;
    for (int i = 0; i < selection->GetCount(); ++i) chosen.push_back(selection->GetAt(i));
    for (CStream* s : chosen) {
        CStreamImp* store = s ? s->m_store : nullptr;
        if (!store || !handled.insert(store).second) continue;
        std::vector<CStream*> inside;
        bool outside = false;
        CSet<CStream*>& sharing = store->GetStreams();
        for (int k = 0; k < sharing.GetCount(); ++k) {
            CStream* t = sharing.GetAt(k);
            if (InSet(selection, t)) inside.push_back(t);
            else outside = true;
        }
        if (!outside || inside.empty()) continue;
        CStreamImp* copy = nullptr;
        if (!store->CloneFor(inside[0], &copy)) return FALSE;
        handled.insert(copy);
        for (size_t k = 0; k < inside.size(); ++k) {
            CStream* t = inside[k];
            store->RemoveStream(t);  // others stay, so the old store lives on
            t->m_store = copy;
            if (k > 0) copy->AddStream(t);
            t->MarkContentStale();
            t->m_mixedKinds = 2;
        }
    }
    return TRUE;
}

BOOL CStream::MergeFrom(CStream* src, int count, int /*reserved*/, BOOL all, const CXTime* offset) {
    if (!src || src == this || !m_store || !src->m_store) return FALSE;
    const CXTime off = offset ? *offset : CXTime(GetAbsoluteStart().PeekConverter(), 0);
    DetachFromOtherProjects();
    m_editMode = 2;
    // A linked clip becomes independent before it takes the other's events.
    if (src->m_store == m_store && !DetachSharedEvents()) return FALSE;
    const LONG n = count < src->GetEventCount() ? count : src->GetEventCount();
    ITimeConvert* srcConv = src->GetAbsoluteStart().PeekConverter();
    for (LONG i = 0; i < n; ++i) {
        CEvent ev;
        src->GetAbsoluteEventRef(ev, i);
        CXTime t = ev.GetTime(srcConv);
        if (!all && ev.GetKind() != EventKind::WAVE && !src->ContainsTime(t)) continue;
        t += off;
        ev.SetTime(t);
        const LONG at = UpperBoundTicks(t);
        if (FAILED(AddEvent(at, &ev, 0))) return FALSE;
    }
    return TRUE;
}

HRESULT CStream::RepairEnvelopeSegments() {
    if (!m_store || !IsShapeStream()) return E_UNEXPECTED;
    DetachFromOtherProjects();
    auto shapeAt = [this](LONG i) { return m_store->GetEventAt(i)->GetShapeEvent(); };
    // The record keeps its time in step with the segment's start.
    auto syncTime = [this](LONG i, const CShapeEvent* shape) { m_store->GetEventAt(i)->SetRawTime(shape->GetStart().GetRaw()); };
    BOOL repaired = FALSE;
    LONG i = 0;
    while (i + 1 < GetEventCount()) {
        CShapeEvent* a = shapeAt(i);
        CShapeEvent* b = shapeAt(i + 1);
        if (!a || !b) {
            ++i;
            continue;
        }
        const CXTime as = a->GetStart();
        const CXTime bs = b->GetStart();
        CXTime ae, be;
        a->GetEnd(&ae);
        b->GetEnd(&be);
        if (as.IsEqual(bs)) {
            repaired = TRUE;
            if (ae.IsEqual(be)) {
                RemoveEvents(i, 1);
                continue;
            }
            if (be.IsBeforeRounded(ae)) {
                m_store->SwapEvents(i, i + 1);
                std::swap(a, b);
                std::swap(ae, be);
            }
            // The later-ending one starts one unit after the other ends, at its curve's value there.
            CXTime length(be);
            length -= ae;
            if (FAILED(b->Trim(OneUnitLess(length), TRUE))) {
                RemoveEvents(i + 1, 1);  // nothing of it lies past the other
                continue;
            }
            syncTime(i + 1, b);
            for (LONG j = i + 1; j + 1 < GetEventCount(); ++j) {
                CShapeEvent* next = shapeAt(j + 1);
                if (!next || !shapeAt(j)->GetStart().IsAfter(next->GetStart())) break;
                m_store->SwapEvents(j, j + 1);
            }
            continue;
        }
        if (ae.IsAfter(bs)) {
            CXTime length(bs);
            length -= as;
            if (SUCCEEDED(a->Trim(OneUnitLess(length), FALSE))) repaired = TRUE;
        }
        ++i;
    }
    if (repaired) MarkContentStale();
    return repaired ? S_OK : S_FALSE;
}
