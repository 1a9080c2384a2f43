// A stream's clip object, its linked clips in the same project, and moves between tracks.
#include <cmath>
#include <string>
#include <vector>

#include "model/engine/AudioExportDescription.h"
#include "model/engine/AudioSource.h"
#include "model/AudEvent.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"

// Ties a stream to one reference-counted clip object and answers questions that depend on it, such
// as the time base and the streams sharing the clip. SetClip takes a reference and attaches the
// stream; replacing the clip or destroying the holder detaches first and then releases. Envelope
// edits are noted on the project and passed to the clip object, or left pending while segment
// links are suspended. A move to another track changes the clip lists first, then the audio
// document, the old bridge, the parent and converter, and last the new bridge. The rest derives
// export text, beats and tempo from the stream's times and its project.
CStream::ClipHolder::~ClipHolder() {
    if (!clip) return;
    clip->DetachStream(owner);
    clip->Release();
}

// The cast gives null for a missing clip as well as for an IClip that is no CClip; in both cases
// the name is dropped silently.
void CStream::RenameClipObject(LPCWSTR name) {
    if (CClip* c = dynamic_cast<CClip*>(m_clipObject.clip)) c->SetName(name);
}

// Having no clip is not an error: the result is S_OK with a null pointer. A non-null result
// carries a reference that the caller must release.
HRESULT CStream::GetClip(IClip** out) {
    if (!out) return E_POINTER;
    *out = m_clipObject.clip;
    if (*out) (*out)->AddRef();
    return S_OK;
}

void CStream::GetClipId(GUID* out) {
    if (!out) return;
    *out = GUID_NULL;
    if (m_clipObject.clip) m_clipObject.clip->GetId(out);
}

// A clip can be replaced here but not cleared, since null is refused. Setting the present clip
// again returns early, which keeps the stream from being attached and counted twice.
HRESULT CStream::SetClip(IClip* clip) {
    if (!clip) return E_INVALIDARG;
    if (clip == m_clipObject.clip) return S_OK;
    CSeqContLock lock(this);
    if (IClip* old = m_clipObject.clip) {
        old->DetachStream(this);
        // The clip this envelope leaves plays without it.
        if (CClip* c = m_envelope ? dynamic_cast<CClip*>(old) : nullptr) c->TellAudioBridge();
        // Released last, because this may drop the final reference and the calls above still use
        // the object.
        old->Release();
    }
    m_clipObject.clip = clip;
    // The holder's destructor detaches this owner, so it must be set together with the clip.
    m_clipObject.owner = this;
    clip->AddRef();
    clip->AttachStream(this);
    if (m_store)
        if (CClip* c = dynamic_cast<CClip*>(clip)) c->SetName(GetName());
    TellClipEnvelopeEdited();
    return S_OK;
}

void CStream::NoteEnvelopeInputEdit() {
    if (CSeq* project = GetProject()) project->NoteClipEnvelopeEdit();
}

// The project is told of every edit, but the clip object only when this stream has an envelope
// connection.
void CStream::TellClipEnvelopeEdited() {
    NoteEnvelopeInputEdit();
    // Only an envelope has a connection; the content's own edits reach the engine as audio.
    if (!m_envelope) return;
    // A write of several segments rebuilds the clip's track once, when it is done.
    if (m_linkSuspend > 0) {
        // The flag stands in for the call while links are suspended, however many edits arrive in
        // that time.
        m_envelopeTellPending = TRUE;
        return;
    }
    // This notification covers any postponed one, so the pending mark goes with it.
    m_envelopeTellPending = FALSE;
    if (CClip* c = dynamic_cast<CClip*>(m_clipObject.clip)) c->TellAudioBridge();
}

// Only bits inside the mask count: mask 6 with bits 3 sets 2 and clears 4. Clearing flags on a
// stream without a clip creates none, since TestClipFlags already reads a missing clip as having
// no flags.
HRESULT CStream::SetClipFlags(DWORD mask, DWORD bits) {
    if (!m_clipObject.clip) {
        if (!(bits & mask)) return S_OK;
        if (FAILED(CreateClip())) return E_FAIL;
    }
    return m_clipObject.clip->SetFlags(mask, bits & mask);
}

BOOL CStream::TestClipFlags(DWORD mask) { return m_clipObject.clip && m_clipObject.clip->TestFlags(mask) ? TRUE : FALSE; }

HRESULT CStream::CreateClip() { return CreateClipWith(ProjectServicesOf(GetProject()).clipObjects); }

HRESULT CStream::CreateClipWith(IClipObjectMaker* clips) {
    IClip* clip = nullptr;
    (clips ? *clips : ModelClipObjects()).MakeClip(&clip);
    // MakeClip's own result isn't read; a null pointer is the sign of failure.
    if (!clip) return E_FAIL;
    const HRESULT hr = SetClip(clip);
    // Gives up the reference obtained from MakeClip. SetClip has taken its own, so the stream's
    // holder keeps the object alive.
    clip->Release();
    return hr;
}

// Returns a reference, so the empty answer has to be a static vector that outlives the call.
const std::vector<CStream*>& CStream::GetClipEnvelopeStreams() {
    static const std::vector<CStream*> none;
    const CClip* c = dynamic_cast<const CClip*>(m_clipObject.clip);
    return c ? c->GetStreams() : none;
}

// An envelope stream answers from its own flag. For others a musical lock wins, then the content
// kind, then the clip's preference: kinds {2, 1} give TRUE, {0} gives FALSE, and {2} alone leaves
// it to the preference, where 0 means seconds.
BOOL CStream::UsesSecondsTimeBase() {
    if (m_kind == kEnvelopeStream) return m_secondsFlag;
    IClip* clip = m_clipObject.clip;
    if (clip && clip->IsMusicalLocked() != 0) return FALSE;
    const std::vector<CStream*>& streams = GetClipEnvelopeStreams();
    LONG contentClass = 2;
    for (CStream* s : streams) {
        const LONG k = s->GetStreamKind();
        // Kinds 2 and -1 don't decide anything. Among the others the last one in the list wins, so
        // 1 followed by 0 ends as 0.
        if (k != 2 && k != -1) contentClass = k;
    }
    if (contentClass == 1 && !streams.empty()) return TRUE;
    return clip && clip->GetMusicalPreference() == 0 && contentClass != 0 ? TRUE : FALSE;
}

// The stream itself is not counted, so a clip whose links all lie in other projects gives 0.
LONG CStream::CountLinkedInProject() {
    CSet<CStream*>* linked = GetLinkedStreams();
    CBaseSeqCont* project = GetGrandParent();
    if (!linked || !project) return 0;  // a clip outside a project shares no project with anyone
    LONG n = 0;
    for (int i = 0; i < linked->GetCount(); ++i) {
        CStream* s = linked->GetAt(i);
        if (s != this && s->GetGrandParent() == project) ++n;
    }
    return n;
}

// The start is relative to the stream's origin: origin 100, start 20 and length 50 end at 170.
CXTime* CStream::ComputeAbsEnd(CXTime* out) {
    if (!out) return nullptr;
    CXTime end(GetAbsoluteStart());
    end += GetStart();
    end += GetLength();
    *out = end;
    return out;
}

BOOL CStream::MoveToTrack(CTrack* newTrack, BOOL updateClipLists) {
    CTrack* oldTrack = GetTrack();
    CSeqContLock streamLock(this);
    CSeqContLock newLock(newTrack);
    // For a move within one track the second lock gets null, as newLock already covers that track.
    CSeqContLock oldLock(oldTrack != newTrack ? oldTrack : nullptr);
    // Listed on the new track first: a list short of room leaves the clip where it was, whole.
    if (updateClipLists && m_kind == kListedClip) {
        if (oldTrack == newTrack) {
            // To the end of its own list: the place it leaves is the room it takes.
            if (oldTrack && oldTrack->RemoveClip(this)) oldTrack->InsertClipAt(oldTrack->GetClipCount(), this);
        } else {
            // The only failing exit, taken before the parent, the files or the audio have changed.
            // A null newTrack just takes the clip off its old list.
            if (newTrack && !newTrack->InsertClipAt(newTrack->GetClipCount(), this)) return FALSE;
            if (oldTrack) oldTrack->RemoveClip(this);
        }
    }
    CSeq* oldProject = oldTrack ? oldTrack->GetProject() : nullptr;
    CSeq* newProject = newTrack ? newTrack->GetProject() : nullptr;

    // An audio clip that changes projects takes its files to the new project's audio document.
    IAudioSource* source = nullptr;
    if (IsStreamKind(1) && m_clipObject.clip) m_clipObject.clip->GetAudioSource(&source);
    if (source) {
        // Needs two different projects of which at least one has m_flagA set; otherwise the source
        // keeps its document.
        if (oldProject && newProject && oldProject != newProject && (oldProject->m_flagA || newProject->m_flagA)) {
            // TRUE only for a move from an unflagged project into a flagged one; flagged to
            // flagged and flagged to unflagged both pass FALSE.
            source->SetProjectMoveFlag(newProject->m_flagA && !oldProject->m_flagA ? TRUE : FALSE);
            IAudioFileHolder* holder = nullptr;
            if (SUCCEEDED(source->GetFileHolder(&holder)) && holder) {
                holder->SetAudioDocument(newProject->GetAudioDocument());
                holder->Release();
            }
        }
        source->Release();
    }

    // Read once before the move, so the removal from the old bridge and the adding to the new one
    // rest on the same answer.
    const bool hasAudio = GetAudioEventCount() > 0;
    if (oldTrack && hasAudio)
        if (CSeqAudBridge* bridge = oldProject ? oldProject->GetAudioBridge() : nullptr) bridge->RemoveAllAudio(this);

    // An envelope left on another track than its clip's plays no more (and the other way round).
    NoteEnvelopeInputEdit();
    // The edit is noted on both sides of this call, because GetProject means the old project
    // before it and the new one after.
    SetParent(newTrack);
    NoteEnvelopeInputEdit();
    if (newTrack) {
        // Without a project the converter comes from the track's own start time.
        ITimeConvert* server = newProject ? newProject->GetTimeServer() : newTrack->GetAbsoluteStart().PeekConverter();
        SetTimeConverter(server);
    }
    // Times worked out under the old parent and converter must be dropped before the new bridge is
    // given the events.
    InvalidateTimes();

    if (hasAudio)
        if (CSeqAudBridge* bridge = newProject ? newProject->GetAudioBridge() : nullptr)
            for (LONG i = 0; i < GetEventCount(); ++i) {
                CEvent* ev = m_store->GetEventAt(i);
                // Other kinds of event in the same stream are not registered with the bridge.
                if (ev->kind == EventKind::WAVE) bridge->AddAudioEvent(this, ev);
            }

    if (oldTrack) oldTrack->InvalidateEventCount();
    if (newTrack) newTrack->InvalidateEventCount();
    return TRUE;
}

// Brings length and start into the domain that the content calls for: musical if the clip is
// locked, else seconds if there is audio or the preference is 0.
void CStream::ReapplyTimeBase() {
    IClip* clip = m_clipObject.clip;
    BOOL seconds = FALSE;
    if (!(clip && clip->IsMusicalLocked() != 0))
        seconds = (GetAudioEventCount() > 0 || (clip && clip->GetMusicalPreference() == 0)) ? TRUE : FALSE;
    const CXTime length(GetLength());
    SetLength(length, 0);
    const CXTime start(GetStart());
    if ((start.IsSeconds() ? TRUE : FALSE) != seconds) {
        // Setting the start again converts it to the domain of the stream.
        CXTime wanted(start);
        // The stream's origin is passed along because the same musical distance lasts a different
        // time at another tempo.
        if (seconds) wanted.MakeSeconds(&GetAbsoluteStart());
        else wanted.MakeMusical(&GetAbsoluteStart());
        SetStart(wanted);
    }
}

// Stores both points as given, with no conversion and no check of their order.
void CStream::SetPersistedTimes(const CXTime& fadeInEnd, const CXTime& fadeOutStart) {
    m_fadeInEnd = fadeInEnd;
    m_fadeOutStart = fadeOutStart;
}

// Without a remix object both getters answer 0, which callers take to mean that the stream is not
// a loop clip.
LONG CStream::GetPatternValue() const { return m_loopRemix ? m_loopRemix->GetPatternValue() : 0; }
LONG CStream::GetPatternCount() const { return m_loopRemix ? m_loopRemix->GetPatternCount() : 0; }

// For a clip "Verse" on the first track, named "Vox", of project "Demo", the description reads:
// Verse - Audio in track Track 1 (Vox) in project 'Demo'. An unnamed clip drops the leading name
// and dash, an unnamed track its brackets.
void CStream::DescribeAudioExport(CAudioExportDescription* target) {
    if (!target) return;
    CTrack* track = GetTrack();
    CSeq* project = track ? track->GetProject() : nullptr;
    LONGLONG samples = 0;
    if (GetEventCount() > 0) {
        CEvent first;
        GetAbsoluteEvent(&first, 0);
        samples = first.GetTime(GetAbsoluteStart().PeekConverter()).GetSamples();
    }
    // The field is unsigned, so an event that starts before zero is written as 0 instead of
    // wrapping to a huge value.
    target->timeReference = samples > 0 ? static_cast<ULONGLONG>(samples) : 0;

    const CString projectName = project ? project->m_title : CString();
    auto number = [](LONG n) {
        const std::string digits = std::to_string(n);
        return CString(std::u16string(digits.begin(), digits.end()).c_str());
    };
    CString label = u"Track ";
    // Indexes count from 0 and the label from 1; the -1 used without a project or track therefore
    // shows as 0.
    label += number((project && track ? project->TrackIdToIndex(track->GetId()) : -1) + 1);
    const CString trackName = track ? CString(track->CBaseSeqCont::GetName()) : CString();
    if (trackName.GetLength() != 0) label += CString(u" (") + trackName + CString(u")");
    const CString name = GetName() ? CString(GetName()) : CString();
    CString text = name.GetLength() == 0 ? CString() : name + CString(u" - ");
    text += CString(u"Audio in track ") + label + CString(u" in project '") + projectName + CString(u"'");
    target->description = text;
    target->originator = project ? project->m_info[3] : CString();
}

// The code is an exponent of two, so 3 gives 8. Codes outside 0 to 5 give 4, including the -1
// passed when no meter entry is found.
LONG GetMeterUnit(LONG code) {
    static const LONG units[] = {1, 2, 4, 8, 16, 32};
    return code >= 0 && code < 6 ? units[code] : 4;
}

BOOL CStream::IsMultiSegmentAudio() {
    if (GetPatternCount() != 0 || GetEventCount() == 0) return FALSE;
    const CAudEvent* audio = GetEventAt(0)->GetAudEvent();
    return audio && audio->GetSegmentCount() > 1 ? TRUE : FALSE;
}

// Null outputs, another mode, no samples or no sample rate, or a project without maps return early
// with both outputs unwritten.
void CStream::GetLoopBeatsAndTempo(DWORD* beats, double* tempo, LONG mode) {
    if (!beats || !tempo || (mode != 0 && mode != 1)) return;
    // Loop clips answer from their remix object, which the model does not hold yet.
    CXTime start(GetAbsStart()), end;
    ComputeAbsEnd(&end);
    const BOOL audio = GetAudioEventCount() > 0 ? TRUE : FALSE;
    // Narrows the span to where the window and the audio overlap, so silence beyond the audio's
    // ends doesn't count towards the tempo.
    if (audio && !IsWindowEmpty()) {
        CXTime contentStart, contentEnd;
        GetContentStart(&contentStart);
        GetContentEnd(&contentEnd, 0, FALSE);
        if (contentStart.IsAfter(start)) start = contentStart;
        if (end.IsAfter(contentEnd)) end = contentEnd;
    }
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    const double rate = conv ? static_cast<double>(conv->GetSampleRate()) : 0.0;
    const double samples = static_cast<double>(end.GetSamples() - start.GetSamples());
    const LONGLONG fixed = end.GetFixedTicks() - start.GetFixedTicks();
    if (mode == 1) {
        // Mode 1 gives no beat count, only a tempo from the musical length over the played time.
        // The divisor is 960 ticks in 1/65536 units, so 3840 ticks lasting 2 seconds give 4 / (2 /
        // 60) = 120.
        if (samples <= 0.0 || rate <= 0.0) return;
        *beats = 0;
        *tempo = (static_cast<double>(fixed) / 62914560.0) / ((samples / rate) / 60.0);
        return;
    }
    if (audio) {
        if (samples <= 0.0 || rate <= 0.0) return;
        // Counts half seconds, which is beats at a tempo of 120, and the next line rounds to the
        // nearest power of two on a log scale. Four seconds give x = 8, so 8 beats at 120; three
        // seconds give x = 6, also 8 beats, but at 160.
        const double x = samples / (rate * 0.5);
        const LONG n = static_cast<LONG>(std::log10(x) / std::log10(2.0) + 0.5);
        *beats = static_cast<DWORD>(std::pow(2.0, n));
        *tempo = *beats / ((samples / rate) / 60.0);
        return;
    }
    CSeq* project = GetProject();
    CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
    CTempoMap* tempos = project ? project->GetTempoMap() : nullptr;
    if (!meters || !tempos) return;
    const LONG at = static_cast<LONG>(start.GetFixedTicks() >> 16);
    LONG u = meters->GetBeatLengthAt(at);
    // Keeps the divisor below at 1 or more.
    if (u < 2) u = 1;
    const MeterEntry* meter = meters->GetEntry(meters->FindEntryAtTicks(at));
    // The beat count rounds up: with u = 960 and a beat unit of 4, 3840 ticks make 4 beats and
    // 3841 make 5. The factor 4 over the beat unit turns the meter's beats into quarters, so four
    // eighths count as 2. The tempo entry is in hundredths, 12000 for 120.
    const LONGLONG whole = fixed >> 16;
    *beats = static_cast<DWORD>(((whole - 1 + u) / u * 4) / GetMeterUnit(meter ? meter->beatUnit : -1));
    *tempo = tempos->GetEntry(tempos->FindEntryAtTicks(at)).tempo * 0.01;
}
