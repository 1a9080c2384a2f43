// The exchange an edit command's undo record makes between a live clip and its edited duplicate:
// the contents change places while each stream object stays where the project, its track and
// its listeners know it. The audio registrations and the envelope connection's target move
// with the content.
#include <utility>

#include "foundation/CritSec.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/StreamImp.h"
#include "model/Track.h"

namespace {

// The values change places; each time keeps its converter.
void SwapValues(CXTime& a, CXTime& b) {
    const ULONGLONG r = a.GetRaw();
    a.SetRaw(b.GetRaw());
    b.SetRaw(r);
}

// The audio events of store, registered for s.
void RegisterAudio(CSeqAudBridge* bridge, CStreamImp* store, CStream* s) {
    for (LONG i = 0; i < store->GetCount(); ++i) {
        CEvent* ev = store->GetEventAt(i);
        if (ev->GetKind() == EventKind::WAVE) bridge->AddAudioEvent(s, ev);
    }
}

// Holds a stream's exchange lock for a scope; nothing when the stream has none.
class ExchangeGuard {
public:
    explicit ExchangeGuard(CCritSec* lock) : m_lock(lock) {
        if (m_lock) m_lock->Lock();
    }
    ~ExchangeGuard() {
        if (m_lock) m_lock->Unlock();
    }
    ExchangeGuard(const ExchangeGuard&) = delete;
    ExchangeGuard& operator=(const ExchangeGuard&) = delete;

private:
    CCritSec* m_lock;
};

}  // namespace

void CStream::NotifyStoreCleared(LONG arg) {
    if (m_store) m_store->NotifyCleared(arg);
}

// Everything a stream holds, apart from the ordinal, the clip object and the sink sets; the
// parents change places too, and the caller puts them back.
void CStream::SwapStreamFields(CStream& o) {
    // The base's contents, but each keeps its ordinal.
    CBaseSeqCont::SwapIdentity(o);
    std::swap(m_ordinal, o.m_ordinal);

    std::swap(m_secondsFlag, o.m_secondsFlag);
    std::swap(m_kind, o.m_kind);
    std::swap(m_envelopeCacheWord, o.m_envelopeCacheWord);
    std::swap(m_changed1, o.m_changed1);
    std::swap(m_changed2, o.m_changed2);
    std::swap(m_spare, o.m_spare);
    SwapValues(m_scratch1, o.m_scratch1);
    SwapValues(m_scratch2, o.m_scratch2);
    SwapValues(m_fadeInEnd, o.m_fadeInEnd);
    SwapValues(m_fadeOutStart, o.m_fadeOutStart);
    std::swap(m_store, o.m_store);
    std::swap(m_duplicationWord, o.m_duplicationWord);
    std::swap(m_clipId, o.m_clipId);
    std::swap(m_persisted, o.m_persisted);
    std::swap(m_editMode, o.m_editMode);
    std::swap(m_envelope, o.m_envelope);
    std::swap(m_envelopeState, o.m_envelopeState);
    std::swap(m_loopRemix, o.m_loopRemix);
    if (m_loopRemix) m_loopRemix->SetStream(this);
    if (o.m_loopRemix) o.m_loopRemix->SetStream(&o);
    std::swap(m_hasBinding, o.m_hasBinding);
    std::swap(m_binding, o.m_binding);
    std::swap(m_recordState, o.m_recordState);
    std::swap(m_linkSuspend, o.m_linkSuspend);
    std::swap(m_envelopeTellPending, o.m_envelopeTellPending);
    std::swap(m_notifyWord, o.m_notifyWord);
    std::swap(m_recordedPoints, o.m_recordedPoints);
    std::swap(m_decimationMode, o.m_decimationMode);
    std::swap(m_envelopeChanged, o.m_envelopeChanged);
    std::swap(m_lastRequestEnd, o.m_lastRequestEnd);
    std::swap(m_coveredStart, o.m_coveredStart);
    std::swap(m_coveredEnd, o.m_coveredEnd);
    std::swap(m_lastPointSeconds, o.m_lastPointSeconds);
    std::swap(m_pendingPunches, o.m_pendingPunches);
    std::swap(m_passWord, o.m_passWord);
    std::swap(m_pass, o.m_pass);
    std::swap(m_recordMode, o.m_recordMode);
    std::swap(m_streamSinks.telling, o.m_streamSinks.telling);
    std::swap(m_eventSinks.telling, o.m_eventSinks.telling);
    std::swap(m_bDirty, o.m_bDirty);
    std::swap(m_wCurrentVersion, o.m_wCurrentVersion);

    // The caches follow the content on their next use.
    for (CStream* s : {this, &o}) {
        s->m_mixedKinds = 2;
        s->m_lastEventIndex = -1;
        s->MarkContentStale();
        s->InvalidateTimes();
    }
}

void CStream::ExchangeContents(CStream* other) {
    if (!other || other == this || !m_store || !other->m_store) return;
    ExchangeGuard exchange(m_exchangeLock);
    // A copy of all this clip's events, edited and handed back (the note tools' way) while this
    // clip was not edited: its edits are this clip's, so only what they touched is read again.
    CEventEditLog replayed = m_editLog;
    const bool replay = other->m_copiedFrom == this && other->m_copiedAtSource == m_editLog.Last() &&
                        other->m_editLog.Since(other->m_copiedAtCopy,
                                               [&](LONG first, LONG tail, LONG count) { replayed.Note(first, tail, count); });
    CSeqAudBridge* bridgeA = GetAudioBridge();
    CSeqAudBridge* bridgeB = other->GetAudioBridge();
    CSeqContLock lockA(this);
    CSeqContLock lockB(other);

    const BOOL bridges = bridgeA && bridgeB;
    const BOOL audioA = GetAudioEventCount() > 0;
    const BOOL audioB = other->GetAudioEventCount() > 0;
    if (bridges && audioA) bridgeA->RemoveAllAudio(this);
    if (bridges && audioB) bridgeB->RemoveAllAudio(other);

    // Each clip object moves to the stream that takes its content.
    SwapWindow(*other);
    std::swap(m_clipObject.clip, other->m_clipObject.clip);
    CClip* clipA = dynamic_cast<CClip*>(m_clipObject.clip);
    CClip* clipB = dynamic_cast<CClip*>(other->m_clipObject.clip);
    const CString nameA = clipA ? CString(clipA->GetName()) : CString();
    const CString nameB = clipB ? CString(clipB->GetName()) : CString();
    // Attached before detached: a clip left without a stream for a moment lets its effects go.
    if (m_clipObject.clip) {
        m_clipObject.clip->AttachStream(this);
        m_clipObject.clip->DetachStream(other);
    }
    if (other->m_clipObject.clip) {
        other->m_clipObject.clip->AttachStream(other);
        other->m_clipObject.clip->DetachStream(this);
    }
    // Whatever the re-attachment did to the names, each clip keeps the one it had.
    if (clipA) clipA->SetName(nameA.GetString());
    if (clipB) clipB->SetName(nameB.GetString());

    // Registered under the stream that will hold the events, at the window it will have.
    if (bridges && audioA) RegisterAudio(bridgeB, m_store, other);
    if (bridges && audioB) RegisterAudio(bridgeA, other->m_store, this);
    SwapWindow(*other);

    m_store->ExchangeStreams(this, other->m_store, other);
    CBaseSeqCont* parentA = m_parent;
    CBaseSeqCont* parentB = other->m_parent;
    SwapStreamFields(*other);
    SetParent(parentA);
    other->SetParent(parentB);
    // SwapStreamFields kept each stream's converters; the times are measured with them again.
    ITimeConvert* convA = GetAbsoluteStart().PeekConverter();
    ITimeConvert* convB = other->GetAbsoluteStart().PeekConverter();
    SetTimeConverter(convA);
    other->SetTimeConverter(convB);

    // A connection reports to the stream that now holds it; one that moved alone is pointed at
    // its new holder as well.
    if (m_envelope) m_envelope->SetTarget(this);
    if (other->m_envelope) other->m_envelope->SetTarget(other);

    if (CTrack* t = GetTrack()) t->InvalidateEventCount();
    if (CTrack* t = other->GetTrack()) t->InvalidateEventCount();
    // The registration above came before the stores changed hands: a bridge that placed the
    // clips at once read the old events and left them out. Each places them again now.
    if (bridges && audioB) bridgeA->OnClipChanged(this);
    if (bridges && audioA) bridgeB->OnClipChanged(other);
    if (replay) m_editLog = replayed;
    other->m_copiedFrom = nullptr;
    TellClipEnvelopeEdited();
    other->TellClipEnvelopeEdited();
}
