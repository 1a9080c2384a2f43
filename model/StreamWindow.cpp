// The clip window as a whole: the content stream and its clip envelopes start, end and move
// together, the clip object follows in samples, and linked clips keep their events where they are
// heard. Also the fade points and the lookups of a clip's streams.
#include <algorithm>

#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"

namespace {

// The parameter type of a clip's level envelope.
constexpr GUID kClipLevelParamType = {0x27c8cb6b, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}};

LONG SampleWord(LONGLONG samples) { return static_cast<LONG>(samples); }

// Called with 0.0 and followed by SetSamples, this also serves to turn a sample count into a time.
CXTime SecondsTime(ITimeConvert* conv, double seconds) {
    CXTime t;
    t.InitSeconds(conv, seconds);
    return t;
}

// An absolute time plus (sign 1) or minus (-1) a length, in the domain of the length.
CXTime Offset(const CXTime& abs, const CXTime& length, int sign, ITimeConvert* conv) {
    // The addition happens in the unit of the length, because a length in seconds and one in ticks
    // reach different positions where the tempo changes. The result is in that unit as well.
    if (length.IsMusical()) return CXTime(conv, abs.GetFixedTicks() + sign * length.GetFixedTicks(&abs));
    return SecondsTime(conv, abs.GetSeconds() + sign * length.GetSeconds());
}

// An absolute time relative to the origin, in seconds or in musical time.
CXTime RelativeTo(const CXTime& abs, const CXTime& origin, BOOL seconds) {
    ITimeConvert* conv = origin.PeekConverter();
    // Both positions are converted before subtracting. Converting a finished difference would lose
    // where on the tempo map it lay.
    if (seconds) return SecondsTime(conv, abs.GetSeconds() - origin.GetSeconds());
    return CXTime(conv, abs.GetFixedTicks() - origin.GetFixedTicks());
}

}  // namespace

// ---- the streams of a clip ----

CStream::ClipStreams CStream::GetClipStreams() {
    // The envelope list may or may not contain this stream. Adding it only when absent keeps loops
    // over the clip from handling it twice.
    const std::vector<CStream*>& streams = GetClipEnvelopeStreams();
    const bool listed = std::find(streams.begin(), streams.end(), this) != streams.end();
    return ClipStreams(listed ? nullptr : this, streams);
}

// Picks the first stream whose events are audio or neither audio nor shapes. A stream without
// events never qualifies, so the result is null for a clip whose streams are all empty or
// envelopes.
CStream* CStream::GetClipContentStream() {
    for (CStream* s : GetClipStreams()) {
        const LONG k = s->GetStreamKind();
        if (k == 0 || k == 1) return s;
    }
    return nullptr;
}

// This is the start of the content stream's window, not of its first event, whereas
// GetClipContentEnd gives the end of the events, cut off at the window end.
BOOL CStream::GetClipContentStart(CXTime* out) {
    CStream* content = GetClipContentStream();
    if (!content || !out) return FALSE;
    const CXTime& start = content->GetAbsStart();
    if (!out->PeekConverter()) out->SetConverter(start.PeekConverter());
    out->SetRaw(start.GetRaw());
    return TRUE;
}

BOOL CStream::GetClipContentEnd(CXTime* out) {
    CStream* content = GetClipContentStream();
    if (!content || !out) return FALSE;
    content->GetContentEnd(out, 0, TRUE);
    return TRUE;
}

CStream* CStream::FindClipEnvelope(const GUID& parameterType) {
    for (CStream* s : GetClipEnvelopeStreams()) {
        // One that an undo parked away from the clip's track is not the clip's now.
        if (s->GetStreamKind() != 2 || !s->m_envelope || s->GetTrack() != GetTrack()) continue;
        GUID type = GUID_NULL;
        DWORD number = 0;
        // The type is compared only after a successful call, so a failing connection is passed
        // over and the search goes on.
        if (SUCCEEDED(s->m_envelope->GetParameterAttributes(&type, &number)) && type == parameterType) return s;
    }
    return nullptr;
}

CStream* CStream::FindClipLevelEnvelope() { return FindClipEnvelope(kClipLevelParamType); }

// ---- the window ----

// The base start setter, with the base length setter: the clip-wide one must not run again from
// inside it. A change of domain converts the length and every event in place.
void CStream::ApplyStartOnly(const CXTime& start, const CXTime& lengthLike) {
    NoteEnvelopeInputEdit();  // the window the clip plays moved
    const BOOL wasMusical = m_start.IsMusical();
    NoteWindowChange();
    // The absolute start and end are cached sums that include the old start, so both go before the
    // new one is stored.
    m_absStartCache.Invalidate();
    m_absEndCache.Invalidate();
    m_start = start;
    if (wasMusical == m_start.IsMusical()) {
        // With the start's domain unchanged, the events can stay as they are; only a length left
        // in the other domain is brought into line.
        if (m_length.IsMusical() != m_start.IsMusical()) CBaseSeqCont::SetLength(CXTime(m_length), 0);
        return;
    }
    CBaseSeqCont::SetLength(lengthLike, 0);
    if (!m_store) return;
    const CXTime origin(GetAbsoluteStart());
    // Each event is converted in place with the origin as its anchor, since the same relative time
    // is a different number of seconds elsewhere on the tempo map. The cached content end followed
    // the old domain and is dropped afterwards.
    for (LONG i = m_store->GetCount() - 1; i >= 0; --i) m_store->GetEventAt(i)->ConvertTimeLike(m_start, &origin);
    MarkContentStale();
}

// The clip object learns the window in samples; the engine, that the clip changed.
void CStream::TellClipRange() {
    // The clip object works in absolute samples, so this must run after the start, length or
    // origin has taken its new value.
    if (IClip* clip = m_clipObject.clip)
        clip->SetSampleRange(SampleWord(GetAbsStart().GetSamples()), SampleWord(GetAbsEnd().GetSamples()));
    if (m_kind != kEnvelopeStream)
        if (CSeqAudBridge* bridge = GetAudioBridge()) bridge->OnClipChanged(this);
}

HRESULT CStream::SetStart(const CXTime& startIn) {
    CSeqContLock lock(this);
    const CXTime origin(GetAbsoluteStart());
    ITimeConvert* conv = origin.PeekConverter();
    CXTime start(conv, 0);
    start = startIn;
    const BOOL seconds = UsesSecondsTimeBase();
    // The stream's time base decides the domain, not the caller's value. The fade points follow it
    // below, because they are held in the same domain as the start.
    if (seconds) start.MakeSeconds(&origin);
    else start.MakeMusical(&origin);
    m_fadeInEnd.ConvertLike(start, &origin);
    m_fadeOutStart.ConvertLike(start, &origin);

    LoopShape loop{};
    if (GetLoopShape(&loop) && loop.patternFixed > 0 && m_store &&
        start.GetFixedTicks(&origin) != GetStart().GetFixedTicks(&origin)) {
        const LONGLONG p = loop.patternFixed;
        const LONGLONG s = start.GetFixedTicks(&origin);
        LONGLONG n = 0;
        if (s < 0) n = -static_cast<LONGLONG>(CStreamImp::GetLoopUnits(CXTime(conv, -s), p));
        else if (s >= p) n = std::max<LONGLONG>(1, s / p);
        if (n != 0) {
            CSeq* project = GetProject();
            if (project && project->IsBeingLoaded())
                if (CSeqAudBridge* bridge = GetAudioBridge()) bridge->OnClipMoved(this);
            const LONGLONG oldOrigin = origin.GetFixedTicks();
            const LONGLONG newOrigin = oldOrigin + n * p;
            start = CXTime(conv, s - n * p);
            if (seconds) start.MakeSeconds(&origin);
            SetAbsOrigin(CXTime(conv, newOrigin));
            // Envelopes do not repeat with the pattern, so their events move back by what the
            // origin gained, -2000 in that example, and stay where they were heard. The looped
            // stream's own events need no move, as the shift is a whole number of patterns.
            for (CStream* e : GetClipStreams())
                if (e != this && e->GetStreamKind() == 2) e->OffsetEventTimes(oldOrigin - newOrigin);
        }
    }

    if (start.GetFixedTicks(&origin) != GetStart().GetFixedTicks(&origin)) m_changed1 = TRUE;
    // The length is copied before the loop because ApplyStartOnly changes the length of this
    // stream too; every stream of the clip must start from the same value.
    const CXTime length(GetLength());
    for (CStream* s : GetClipStreams()) s->ApplyStartOnly(start, length);
    TellClipRange();
    return S_OK;
}

HRESULT CStream::SetAbsOrigin(const CXTime& originIn) {
    CSeqContLock lock(this);
    CXTime origin(GetAbsoluteStart().PeekConverter(), 0);
    origin = originIn;
    // Whatever the caller passes, the origin is stored in musical time.
    origin.MakeMusical();
    for (CStream* s : GetClipStreams()) {
        if (s->GetAbsoluteStart().GetRaw() == origin.GetRaw()) continue;
        const bool audio = s->GetAudioEventCount() > 0;
        CSeqAudBridge* bridge = audio ? s->GetAudioBridge() : nullptr;
        // The audio is taken out while the stream still has its old origin and is added again
        // after the change, so the engine does not keep events at the old place. Doing it the
        // other way round would remove them under the new times.
        if (bridge) bridge->RemoveAllAudio(s);
        // The base setter is named explicitly, because the clip-wide one would walk all the
        // streams again from inside this loop.
        s->CBaseSeqCont::SetAbsOrigin(origin);
        s->NoteEnvelopeInputEdit();
        if (audio) {
            if (IClip* clip = s->m_clipObject.clip)
                clip->SetSampleRange(SampleWord(s->GetAbsStart().GetSamples()), SampleWord(s->GetAbsEnd().GetSamples()));
            if (bridge)
                for (LONG i = 0; i < s->GetEventCount(); ++i) {
                    CEvent* ev = s->m_store->GetEventAt(i);
                    if (ev->kind == EventKind::WAVE) bridge->AddAudioEvent(s, ev);
                }
        }
        s->m_changed1 = s->m_changed2 = TRUE;
    }
    return S_OK;
}

HRESULT CStream::SetLength(const CXTime& lengthIn, int patternFlag) {
    CSeqContLock lock(this);
    const CXTime absStart(GetAbsStart());
    CXTime length(GetLength().PeekConverter() ? GetLength().PeekConverter() : absStart.PeekConverter(), 0);
    length = lengthIn;
    // A negative length is held at 0, so the window end never falls before its start.
    if (length.IsNegative()) length.SetFixedTicks(0);
    // The length takes the start's domain, except when the start is 0, where it keeps the one it
    // was given. The conversion is anchored at the window start, where the length begins.
    if (!GetStart().IsZero()) length.ConvertLike(GetStart(), &absStart);
    CXTime oldEnd;
    // The old end has to be read before the length changes, because the loop content is updated
    // from both ends. That update also runs when the length turns out equal.
    GetEnd(&oldEnd);
    if (length.GetFixedTicks(&absStart) != GetLength().GetFixedTicks(&absStart)) {
        for (CStream* s : GetClipStreams()) {
            s->CBaseSeqCont::SetLength(length, 0);
            s->m_changed1 = s->m_changed2 = TRUE;
            s->NoteEnvelopeInputEdit();  // the window the clip plays moved
        }
        TellClipRange();
    }
    CXTime newEnd;
    GetEnd(&newEnd);
    UpdateLoopContent(newEnd, oldEnd, patternFlag);
    return S_OK;
}

HRESULT CStream::SetTimeConverter(ITimeConvert* converter) {
    const HRESULT hr = CBaseSeqCont::SetTimeConverter(converter);
    NoteEnvelopeInputEdit();
    m_scratch1.SetConverter(converter);
    m_scratch2.SetConverter(converter);
    m_fadeInEnd.SetConverter(converter);
    m_fadeOutStart.SetConverter(converter);
    if (!m_store || !IsShapeStream()) return hr;
    bool rebind = false;
    // Looks for one shape that still holds another converter. If there is none, the method returns
    // early and spares the detaching and the rewrite of the events.
    for (LONG i = 0; i < m_store->GetCount() && !rebind; ++i) {
        const CShapeEvent* shape = m_store->GetEventAt(i)->GetShapeEvent();
        rebind = shape && shape->GetStart().PeekConverter() != converter;
    }
    if (!rebind) return hr;
    // Detaching comes before the events are touched, because streams can share a store and the new
    // converter is meant for this one's project.
    DetachFromOtherProjects();
    for (LONG i = 0; i < m_store->GetCount(); ++i) m_store->GetEventAt(i)->SetTimeConverter(converter);
    MarkContentStale();
    return hr;
}

// A clip's content stream re-applies its own origin to the whole clip; a stream alone goes back to
// origin 0 in the domain of its current origin.
void CStream::ResetOriginFromContent(const CXTime&) {
    if (m_kind == kEnvelopeStream) return;
    if (CStream* content = GetClipContentStream(); content && content != this) {
        const CXTime origin(content->GetAbsoluteStart());
        content->SetAbsOrigin(origin);
        return;
    }
    // The base setter is used for this stream alone, so the other streams of the clip keep their
    // origins.
    CXTime zero(GetAbsoluteStart());
    if (zero.IsMusical()) zero.SetFixedTicks(0);
    else zero.SetSeconds(0.0);
    CBaseSeqCont::SetAbsOrigin(zero);
    NoteEnvelopeInputEdit();
}

// Moves the origin and every event of the clip the other way, so that the content keeps its
// place; streams that share the store keep theirs too.
HRESULT CStream::MoveOrigin(const CXTime& newOrigin) {
    if (!m_store) return E_UNEXPECTED;
    CSeqContLock lock(this);
    LoopShape loop{};
    // A loop that has loop units and no remix flag is refused before anything has been moved.
    if (GetLoopShape(&loop) && m_store->GetLoopUnitCount() > 0 && !loop.remixFlag) return E_FAIL;
    const CXTime old(GetAbsoluteStart());
    ITimeConvert* conv = old.PeekConverter();
    CXTime target(conv, 0);
    target = newOrigin;
    LONGLONG deltaFixed = 0;
    // An origin no time of the stream can be measured from (a damaged file's) is not taken.
    if (__builtin_sub_overflow(old.GetFixedTicks(), target.GetFixedTicks(), &deltaFixed)) return E_INVALIDARG;
    const double deltaSeconds = old.GetSeconds() - target.GetSeconds();
    if (deltaFixed == 0) return S_OK;
    const CXTime targetMusical(conv, target.GetFixedTicks());
    // Over the span from the new origin to the old one, seconds records move by exactly the
    // difference in seconds.
    std::vector<CStreamImp*> moved;
    for (CStream* s : GetClipStreams()) {
        CStreamImp* store = s->m_store;
        // Streams of the clip may share one store, and shifting it once per stream would move its
        // events twice. The list remembers which stores are done.
        if (!store || std::find(moved.begin(), moved.end(), store) != moved.end()) continue;
        moved.push_back(store);
        store->OffsetEventTimes(targetMusical, deltaFixed);
    }
    CSet<CStream*>& streams = m_store->GetStreams();
    std::vector<CStream*> sharing;
    // The pointers are copied out first, so the loop below does not depend on the set while the
    // setters run.
    for (int k = 0; k < streams.GetCount(); ++k) sharing.push_back(streams.GetAt(k));
    for (CStream* s : sharing) {
        CXTime start(s->GetStart());
        // The window start gains the same difference as the events, which keeps the window over
        // the same content. It is added in the start's own domain, hence the two forms of the
        // difference.
        if (start.IsMusical()) start.SetFixedTicks(start.GetFixedTicks() + deltaFixed);
        else start.SetSeconds(start.GetSeconds() + deltaSeconds);
        s->SetStart(start);
        if (s == this) s->SetAbsOrigin(targetMusical);
        else s->SetAbsOrigin(CXTime(conv, HeldDifference(s->GetAbsoluteStart().GetFixedTicks(), deltaFixed)));
        // Linked streams can sit at other origins, so each moves by the same difference from its
        // own origin and does not take this stream's target.
        s->m_changed1 = TRUE;
        s->MarkContentStale();
    }
    return S_OK;
}

// ---- fades ----

HRESULT CStream::SetFadePoints(const CXTime& fadeInLength, const CXTime& fadeOutLength) {
    CSeqContLock lock(this);
    IClip* clip = m_clipObject.clip;
    if (!clip) return E_FAIL;
    const CXTime origin(GetAbsoluteStart());
    ITimeConvert* conv = origin.PeekConverter();
    const CXTime absStart(GetAbsStart());
    const CXTime absEnd(GetAbsEnd());
    const CXTime inAbs = Offset(absStart, fadeInLength, 1, conv);
    const CXTime outAbs = Offset(absEnd, fadeOutLength, -1, conv);
    const BOOL seconds = GetStart().IsSeconds();
    const CXTime in = RelativeTo(inAbs, origin, seconds);
    const CXTime out = RelativeTo(outAbs, origin, seconds);
    for (CStream* s : GetClipStreams()) {
        s->m_fadeInEnd.SetRaw(in.GetRaw());
        s->m_fadeOutStart.SetRaw(out.GetRaw());
    }
    clip->SetFadePoints(SampleWord(inAbs.GetSamples()), SampleWord(outAbs.GetSamples()));
    return S_OK;
}

// The way back from SetFadePoints: the clip object's absolute sample positions become times
// relative to the origin, in the start's domain, for every stream of the clip. If the clip object
// fails, the stored points stay unchanged.
HRESULT CStream::PullFadePoints() {
    IClip* clip = m_clipObject.clip;
    if (!clip) return E_FAIL;
    LONG in = 0, out = 0;
    const HRESULT hr = clip->GetFadePoints(&in, &out);
    if (FAILED(hr)) return hr;
    const CXTime origin(GetAbsoluteStart());
    ITimeConvert* conv = origin.PeekConverter();
    const BOOL seconds = GetStart().IsSeconds();
    const CXTime inTime = RelativeTo(SecondsTime(conv, 0.0).SetSamples(in), origin, seconds);
    const CXTime outTime = RelativeTo(SecondsTime(conv, 0.0).SetSamples(out), origin, seconds);
    for (CStream* s : GetClipStreams()) {
        s->m_fadeInEnd.SetRaw(inTime.GetRaw());
        s->m_fadeOutStart.SetRaw(outTime.GetRaw());
    }
    return S_OK;
}

HRESULT CStream::GetFadeCurves(LONG* fadeIn, LONG* fadeOut) {
    IClip* clip = m_clipObject.clip;
    if (!clip) return E_FAIL;
    // Reading into locals keeps the caller's values untouched on failure. The clip object's own
    // success code is passed on.
    LONG in = 1, out = 1;
    const HRESULT hr = clip->GetFadeCurves(&in, &out);
    if (FAILED(hr)) return hr;
    if (fadeIn) *fadeIn = in;
    if (fadeOut) *fadeOut = out;
    return hr;
}

HRESULT CStream::SetFadeCurves(LONG fadeIn, LONG fadeOut) {
    IClip* clip = m_clipObject.clip;
    return clip ? clip->SetFadeCurves(fadeIn, fadeOut) : E_FAIL;
}

HRESULT CStream::GetFadeLengthTimes(CXTime* fadeIn, CXTime* fadeOut) {
    IClip* clip = m_clipObject.clip;
    if (!clip) return E_FAIL;
    LONG in = 0, out = 0;
    const HRESULT hr = clip->GetFadeLengths(&in, &out);
    if (FAILED(hr)) return hr;
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    // These are lengths, not positions, so no origin is subtracted as in PullFadePoints. Either
    // output may be null.
    if (fadeIn) *fadeIn = SecondsTime(conv, 0.0).SetSamples(in);
    if (fadeOut) *fadeOut = SecondsTime(conv, 0.0).SetSamples(out);
    return S_OK;
}
