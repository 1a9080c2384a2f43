#include "model/StreamLoopRemix.h"

#include "model/SeqAudBridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/persist/ArchiveFloat.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/AudEvent.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/XTime.h"
#include "model/engine/AudEventServices.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr LONGLONG kFixedBeat = 960LL * xtime::kFixedPerTick;
// 16 ticks a second per beat a minute at 960 ticks a beat, times 65536 fixed-point units.
constexpr double kFixedPerBeatMinute = 1048576.0;
const double kSemitone = std::pow(2.0, 1.0 / 12.0);
const float kMaxSliceGain = static_cast<float>(std::pow(10.0, 0.6));

LONG SemitonesOf(double ratio) {
    const double s = std::floor(12.0 * std::log2(ratio) + 0.5);
    return static_cast<LONG>(std::clamp(s, -24.0, 24.0));
}

double CentsOf(double ratio) {
    const double exact = 12.0 * std::log2(ratio);
    const double s = std::floor(exact + 0.5);
    if (s < -24.0) return -50.0;
    if (s > 24.0) return 50.0;
    return std::floor((exact - s) * 10000.0 + 0.5) * 0.01;
}

double PitchRatioOf(double cents, LONG semitones) {
    return std::clamp(std::pow(kSemitone, cents * 0.01) * std::pow(kSemitone, semitones), 0.25, 4.0);
}

}  // namespace

CStreamLoopRemix::CStreamLoopRemix(CStream* stream)
    : COVKPersistObject(PERSIST_CStreamLoopRemix.Tag()), m_pStream(stream) {}

void CStreamLoopRemix::SetLooping(BOOL looping) {
    looping = looping ? TRUE : FALSE;
    if (looping == m_bLooping) return;
    IClip* clip = nullptr;
    if (m_pStream && SUCCEEDED(m_pStream->GetClip(&clip)) && clip) {
        if (CClip* object = dynamic_cast<CClip*>(clip)) object->SetLooping(looping);
        clip->Release();
    }
    m_bLooping = looping;
}

void CStreamLoopRemix::SetPitchRatio(double ratio) {
    m_dPitchRatio = std::isnan(ratio) ? 1.0 : std::clamp(ratio, 0.25, 4.0);
}

LONG CStreamLoopRemix::GetSemitones() const { return SemitonesOf(m_dPitchRatio); }

double CStreamLoopRemix::GetCents() const { return CentsOf(m_dPitchRatio); }

BOOL CStreamLoopRemix::StreamHasAudio() const {
    if (!m_pStream) return FALSE;
    for (LONG i = 0; i < m_pStream->GetEventCount(); ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        if (e && e->GetKind() == EventKind::WAVE) return TRUE;
    }
    return FALSE;
}

LONGLONG CStreamLoopRemix::TicksOf(const CEvent* e) const {
    // A copy of the clip may hold its events' times in seconds: measured, not read as ticks.
    return e->IsMusicalTime() ? e->GetFixedTicks() : e->GetFixedTicksFrom(m_pStream->GetAbsStart());
}

LONGLONG CStreamLoopRemix::ContentSpan() const {
    if (!m_pStream || m_pStream->GetEventCount() == 0) return 0;
    LONGLONG first = 0, end = 0;
    for (LONG i = 0; i < m_pStream->GetEventCount(); ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        if (!e) continue;
        const LONGLONG start = TicksOf(e);
        if (i == 0) first = end = start;
        end = std::max(end, start + static_cast<LONGLONG>(e->GetDurationTicks()) * xtime::kFixedPerTick);
    }
    return end - first;
}

LONG CStreamLoopRemix::GetSlicesPerLoop() const {
    if (!m_pStream) return 0;
    const BOOL audio = StreamHasAudio();
    const LONGLONG loop = m_bBeatMode && m_nBeats != 0 ? GetLoopLength() : 0;
    LONG counted = 0;
    LONGLONG first = 0;
    for (LONG i = 0; i < m_pStream->GetEventCount(); ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        if (!e || (audio && e->GetKind() != EventKind::WAVE)) continue;
        if (counted == 0) first = TicksOf(e);
        else if (loop > 0 && TicksOf(e) - first >= loop) return counted;
        ++counted;
    }
    return counted;
}

LONGLONG CStreamLoopRemix::GetLoopLength() const {
    if (m_bBeatMode) return static_cast<LONGLONG>(m_nBeats) * kFixedBeat;
    if (!m_bLooping) return 0;
    if (m_bMidiLoop) return ContentSpan();
    return static_cast<LONGLONG>(static_cast<double>(GetContentSamples(FALSE)) * GetFixedTicksPerSample());
}

LONG CStreamLoopRemix::GetSampleRate() const {
    CSeq* project = m_pStream ? m_pStream->GetProject() : nullptr;
    LONG rate = project ? project->GetTimePropertyHost()->GetSampleRate() : 0;
    if (rate <= 0 && m_pStream)
        if (ITimeConvert* conv = m_pStream->GetAbsoluteStart().PeekConverter()) rate = conv->GetSampleRate();
    return rate > 0 ? rate : 0;
}

double CStreamLoopRemix::GetFixedTicksPerSample() const {
    const CEvent* first = m_pStream && m_pStream->GetEventCount() > 0 ? m_pStream->GetEventAt(0) : nullptr;
    if (const CAudEvent* audio = first ? first->GetAudEvent() : nullptr) return audio->GetTicksPerSample();
    const LONG rate = GetSampleRate();
    return rate > 0 ? m_dSourceTempo * kFixedPerBeatMinute / rate : 0.0;
}

LONGLONG CStreamLoopRemix::GetContentSamples(BOOL firstLoopOnly) const {
    if (!m_pStream) return 0;
    if (!StreamHasAudio()) {
        const double tps = GetFixedTicksPerSample();
        return tps > 0.0 ? static_cast<LONGLONG>(static_cast<double>(ContentSpan()) / tps) : 0;
    }
    const LONGLONG loop = firstLoopOnly && m_bBeatMode && m_nBeats ? GetLoopLength() : 0;
    LONGLONG total = 0, first = 0;
    bool seen = false;
    for (LONG i = 0; i < m_pStream->GetEventCount(); ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        const CAudEvent* audio = e ? e->GetAudEvent() : nullptr;
        if (!audio) continue;
        if (!seen) first = TicksOf(e), seen = true;
        else if (loop > 0 && TicksOf(e) - first >= loop) continue;
        total += audio->GetLength();
    }
    return total;
}

LONG CStreamLoopRemix::EnableBeatMode(DWORD beats) {
    if (m_bLooping || !m_pStream) return 0;
    const BOOL audio = StreamHasAudio();
    double tempo = m_dSourceTempo;
    if (audio) {
        // The tempo at which the audio spans the beats; no audio, no rate or no beats, no tempo.
        const LONG rate = GetSampleRate();
        const LONGLONG samples = GetContentSamples(FALSE);
        if (rate <= 0 || samples <= 0 || beats == 0) return 0;
        tempo = beats / ((static_cast<double>(samples) / rate) / 60.0);
        if (!(tempo > 0.0) || !std::isfinite(tempo)) return 0;
    }
    if (!m_pStream->DetachSharedEvents()) return 0;
    m_bMidiLoop = audio ? FALSE : TRUE;
    m_bBeatMode = TRUE;
    SetLooping(TRUE);
    m_dPitchRatio = 1.0;
    m_nBeats = beats;
    m_bFollowPitch = FALSE;
    m_nRootNote = 0;
    CSeq* project = m_pStream->GetProject();
    if (audio) m_dSourceTempo = tempo;
    else if (CTempoMap* map = project ? project->GetTempoMap() : nullptr)
        if (map->GetCount() > 0) m_dSourceTempo = map->GetEntry(0).tempo / 100.0;
    m_pStream->SetLength(CXTime(m_pStream->GetAbsoluteStart().PeekConverter(), GetLoopLength()), 0);
    ApplyToClips();
    if (audio) {
        BuildTransientList();
        m_nTicksPerSampleAtEnable = static_cast<LONGLONG>(GetFixedTicksPerSample());
        m_markers.SetTicksPerSampleAtEnable(m_nTicksPerSampleAtEnable);
    }
    Changed();
    return 1;
}

LONG CStreamLoopRemix::DisableBeatMode() {
    if (!m_bBeatMode || !m_pStream) return 0;
    m_pStream->DetachSharedEvents();
    ITimeConvert* conv = m_pStream->GetAbsoluteStart().PeekConverter();
    m_pStream->SetLength(CXTime(conv, GetLoopLength()), 0);
    const BOOL audio = !m_bMidiLoop && StreamHasAudio();
    if (audio) UnsliceIntoNewFile();
    if (audio) {
        LeaveLooping(TRUE);
        Changed();
        return 1;
    }
    m_bBeatMode = FALSE;
    SetLooping(FALSE);
    m_dPitchRatio = 1.0;
    m_bFollowPitch = FALSE;
    m_nRootNote = 0;
    m_bMidiLoop = FALSE;
    Changed();
    return 1;
}

void CStreamLoopRemix::BuildTransientList() {
    m_transients.clear();
    CAudEvent* first = m_bMidiLoop ? nullptr : SliceAt(0);
    IAudEventServices* services = first ? AudEventServicesOf(m_pStream->GetProject()) : nullptr;
    std::vector<LONG> positions;
    std::vector<float> strengths;
    if (!services || !services->DetectTransients(first, &positions, &strengths)) return;
    for (size_t i = 0; i < positions.size() && i < strengths.size(); ++i)
        m_transients.push_back({positions[i], strengths[i]});
}

BOOL CStreamLoopRemix::HasPlayableAudio() const { return GetSampleRate() > 0 && GetContentSamples(FALSE) > 0; }

void CStreamLoopRemix::LeaveLooping(BOOL audio) {
    m_bBeatMode = FALSE;
    SetLooping(FALSE);
    m_dPitchRatio = 1.0;
    m_bFollowPitch = FALSE;
    m_nRootNote = 0;
    if (audio) {
        // Back to real time: the clip is as long as its audio.
        CXTime length(m_pStream->GetAbsoluteStart().PeekConverter(), 0);
        length.SetSamples(GetContentSamples(FALSE), GetSampleRate());
        m_pStream->SetLength(length, 0);
    }
    ApplyToClips();
}

LONG CStreamLoopRemix::EnableLoopMode(double tempo) {
    if (m_bLooping || !m_pStream) return 0;
    if (!(tempo > 0.0) || !std::isfinite(tempo)) return 0;
    const BOOL audio = StreamHasAudio();
    if (audio && !HasPlayableAudio()) return 0;
    if (!m_pStream->DetachSharedEvents()) return 0;
    m_bMidiLoop = audio ? FALSE : TRUE;
    m_bBeatMode = FALSE;
    SetLooping(TRUE);
    m_dPitchRatio = 1.0;
    m_nBeats = 0;
    m_bFollowPitch = FALSE;
    m_nRootNote = 0;
    m_dSourceTempo = tempo;
    // The window keeps its span; its form is the stream's time base's.
    ApplyToClips();
    if (audio) {
        BuildTransientList();
        m_nTicksPerSampleAtEnable = static_cast<LONGLONG>(GetFixedTicksPerSample());
        m_markers.SetTicksPerSampleAtEnable(m_nTicksPerSampleAtEnable);
    }
    Changed();
    return 1;
}

LONG CStreamLoopRemix::DisableLoopMode() {
    if (!m_bLooping || !m_pStream) return 0;
    m_pStream->DetachSharedEvents();
    const BOOL audio = !m_bMidiLoop && StreamHasAudio();
    if (audio) UnsliceIntoNewFile();
    LeaveLooping(audio);
    Changed();
    return 1;
}

LONG CStreamLoopRemix::SetBeatsAndTempo(DWORD beats, double tempo) {
    if (!m_pStream || !(tempo > 0.0) || !std::isfinite(tempo)) return 0;
    ITimeConvert* conv = m_pStream->GetAbsoluteStart().PeekConverter();
    const CXTime length(m_pStream->GetLength());
    m_pStream->SetLength(CXTime(conv, GetLoopLength()), 0);
    const BOOL audio = !m_bMidiLoop && StreamHasAudio();
    if (audio) Unslice();
    m_dSourceTempo = tempo;
    m_nBeats = beats;
    ApplyToClips();
    if (audio) Rebuild(TRUE);
    m_pStream->SetLength(length, 0);
    Changed();
    return 1;
}

LONG CStreamLoopRemix::SetSourceTempo(double tempo) {
    if (!m_pStream || !(tempo > 0.0) || !std::isfinite(tempo)) return 0;
    const double old = m_dSourceTempo;
    const BOOL audio = !m_bMidiLoop && StreamHasAudio();
    if (audio) Unslice();
    m_dSourceTempo = tempo;
    ApplyToClips();
    if (audio) Rebuild(TRUE);
    if (old != 0.0) {
        // Offset and length stretch with the tempo; the start gives way to the offset's growth.
        const double ratio = tempo / old;
        ITimeConvert* conv = m_pStream->GetAbsoluteStart().PeekConverter();
        const LONGLONG offset = m_pStream->GetStart().GetFixedTicks();
        const LONGLONG grown = static_cast<LONGLONG>(static_cast<double>(offset) * ratio);
        const LONGLONG length = m_pStream->GetLength().GetFixedTicks(&m_pStream->GetAbsStart());
        CXTime origin(m_pStream->GetAbsoluteStart());
        origin.MakeMusical();
        origin -= CXTime(conv, grown - offset);
        m_pStream->SetAbsOrigin(origin);
        m_pStream->SetStart(CXTime(conv, grown));
        m_pStream->SetLength(CXTime(conv, static_cast<LONGLONG>(static_cast<double>(length) * ratio)), 0);
    }
    Changed();
    return 1;
}

void CStreamLoopRemix::Changed() {
    if (CSeqAudBridge* bridge = m_pStream ? m_pStream->GetAudioBridge() : nullptr) bridge->OnClipChanged(m_pStream);
}

LONG CStreamLoopRemix::EventCount() const { return m_pStream ? m_pStream->GetEventCount() : 0; }

CAudEvent* CStreamLoopRemix::SliceEventAt(LONG eventIndex) const {
    CEvent* e = m_pStream->GetEventAt(eventIndex);
    return e ? e->GetAudEvent() : nullptr;
}

CAudEvent* CStreamLoopRemix::SliceAt(LONG index) const {
    if (!m_pStream || index < 0) return nullptr;
    for (LONG i = 0, k = 0; i < m_pStream->GetEventCount(); ++i) {
        CEvent* e = m_pStream->GetEventAt(i);
        CAudEvent* audio = e ? e->GetAudEvent() : nullptr;
        if (audio && k++ == index) return audio;
    }
    return nullptr;
}

namespace {
// The event index of the audio event that is slice index; -1 when none.
LONG EventOfSlice(CStream* s, LONG index) {
    for (LONG i = 0, k = 0; s && i < s->GetEventCount(); ++i) {
        const CEvent* e = s->GetEventAt(i);
        if (e && e->GetAudEvent() && k++ == index) return i;
    }
    return -1;
}

LONG AudioEventCount(CStream* s) {
    LONG n = 0;
    for (LONG i = 0; s && i < s->GetEventCount(); ++i)
        if (const CEvent* e = s->GetEventAt(i); e && e->GetAudEvent()) ++n;
    return n;
}
}  // namespace

LONG CStreamLoopRemix::FindSliceAtSample(LONG first, LONGLONG sampleOffset, LONGLONG* start,
                                          LONGLONG* offsetInSlice) const {
    if (m_bMidiLoop || !m_pStream) return -1;
    const LONG slices = GetSlicesPerLoop();
    LONGLONG running = 0;
    for (LONG i = 0, k = 0; i < m_pStream->GetEventCount() && k < slices; ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        const CAudEvent* audio = e ? e->GetAudEvent() : nullptr;
        if (!audio) continue;
        const LONGLONG before = running;
        running += audio->GetLength();
        if (k >= std::max<LONG>(first, 0) && running > sampleOffset) {
            if (start) *start = before;
            if (offsetInSlice) *offsetInSlice = sampleOffset - before;
            return k;
        }
        ++k;
    }
    return -1;
}

float CStreamLoopRemix::GetSliceGain(LONG index) const {
    const CAudEvent* a = m_bLooping ? SliceAt(index) : nullptr;
    return a ? a->GetSliceGain() : 0.0f;
}

float CStreamLoopRemix::GetSlicePan(LONG index) const {
    const CAudEvent* a = m_bLooping ? SliceAt(index) : nullptr;
    return a ? a->GetSlicePan() : 0.0f;
}

LONG CStreamLoopRemix::GetSliceSemitones(LONG index) const {
    const CAudEvent* a = m_bLooping ? SliceAt(index) : nullptr;
    return a ? SemitonesOf(a->GetSlicePitchRatio()) : 0;
}

double CStreamLoopRemix::GetSliceCents(LONG index) const {
    const CAudEvent* a = m_bLooping ? SliceAt(index) : nullptr;
    return a ? CentsOf(a->GetSlicePitchRatio()) : 0.0;
}

double CStreamLoopRemix::GetSlicePitchRatio(LONG index) const {
    const CAudEvent* a = m_bLooping ? SliceAt(index) : nullptr;
    if (!a) return 0.0;
    return PitchRatioOf(GetSliceCents(index), GetSliceSemitones(index));
}

template <class F>
void CStreamLoopRemix::ForSlices(LONG index, BOOL allLoops, F f) {
    if (!m_bLooping || !m_pStream || index < 0) return;
    const LONG count = AudioEventCount(m_pStream);
    const LONG perLoop = GetSlicesPerLoop();
    if (index >= (allLoops ? perLoop : count)) return;
    LONG k = 0;
    ForEachSlice([&](CAudEvent* a) {
        if (allLoops ? k % perLoop == index : k == index) f(a);
        ++k;
    });
}

float CStreamLoopRemix::LimitGain(float gain) { return std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, kMaxSliceGain); }

float CStreamLoopRemix::LimitPan(float pan) { return std::isnan(pan) ? 0.0f : std::clamp(pan, 0.0f, 1.0f); }

void CStreamLoopRemix::SetSliceGain(LONG index, float gain, BOOL allLoops) {
    const float g = LimitGain(gain);
    ForSlices(index, allLoops, [g](CAudEvent* a) { a->SetSliceGain(g); });
}

void CStreamLoopRemix::SetSlicePan(LONG index, float pan, BOOL allLoops) {
    const float p = LimitPan(pan);
    ForSlices(index, allLoops, [p](CAudEvent* a) { a->SetSlicePan(p); });
}

void CStreamLoopRemix::SetSliceSemitones(LONG index, LONG semitones, BOOL allLoops) {
    if (semitones < -24 || semitones > 24) return;
    ForSlices(index, allLoops, [semitones](CAudEvent* a) {
        a->SetSlicePitchRatio(PitchRatioOf(CentsOf(a->GetSlicePitchRatio()), semitones));
    });
}

void CStreamLoopRemix::SetSliceCents(LONG index, double cents, BOOL allLoops) {
    if (!(cents >= -50.0 && cents <= 50.0)) return;
    ForSlices(index, allLoops, [cents](CAudEvent* a) {
        a->SetSlicePitchRatio(PitchRatioOf(cents, SemitonesOf(a->GetSlicePitchRatio())));
    });
}

void CStreamLoopRemix::ApplyToClips() {
    if (!m_pStream) return;
    AudLoopSettings settings;
    settings.looping = m_bLooping;
    settings.beatMode = m_bBeatMode;
    settings.followPitch = m_bFollowPitch;
    settings.beats = static_cast<LONG>(m_nBeats);
    settings.rootNote = static_cast<LONG>(m_nRootNote);
    settings.sourceTempo = m_dSourceTempo;
    settings.loopPitchRatio = m_dPitchRatio;
    const LONG rate = GetSampleRate();
    settings.ticksPerSample = rate > 0 ? m_dSourceTempo * kFixedPerBeatMinute / rate : 0.0;
    ForEachSlice([&](CAudEvent* a) { a->SetLoopSettings(settings); });
}

void CStreamLoopRemix::SnapshotSliceSettings() {
    m_sliceSettings.clear();
    ForEachSlice([&](const CAudEvent* a) {
        m_sliceSettings.push_back({a->GetSourcePosition(), a->GetSliceGain(), a->GetSlicePan(), a->GetSlicePitchRatio()});
    });
}

void CStreamLoopRemix::ApplySliceSettings() {
    size_t next = 0;
    ForEachSlice([&](CAudEvent* a) {
        const LONGLONG position = a->GetSourcePosition();
        while (next < m_sliceSettings.size() && m_sliceSettings[next].position < position) ++next;
        if (next < m_sliceSettings.size() && m_sliceSettings[next].position == position) {
            a->SetSliceGain(m_sliceSettings[next].gain);
            a->SetSlicePan(m_sliceSettings[next].pan);
            a->SetSlicePitchRatio(m_sliceSettings[next].pitchRatio);
        } else {
            a->SetSliceGain(1.0f);
            a->SetSlicePan(0.5f);
            a->SetSlicePitchRatio(1.0);
        }
    });
}

BOOL CStreamLoopRemix::SplitSlice(LONG index, LONGLONG splitSample, LONGLONG position) {
    if (m_bMidiLoop || !m_pStream) return FALSE;
    const LONG at = EventOfSlice(m_pStream, index);
    if (at < 0) return FALSE;
    LONGLONG start = 0;
    for (LONG i = 0; i < at; ++i)
        if (const CAudEvent* a = m_pStream->GetEventAt(i)->GetAudEvent()) start += a->GetLength();
    const LONG first = EventOfSlice(m_pStream, 0);
    return SplitEventAt(at, start, splitSample, position, TicksOf(m_pStream->GetEventAt(first)));
}

BOOL CStreamLoopRemix::SplitEventAt(LONG at, LONGLONG start, LONGLONG splitSample, LONGLONG position,
                                    LONGLONG firstTicks) {
    CEvent* event = m_pStream->GetEventAt(at);
    CAudEvent* audio = event->GetAudEvent();
    const LONGLONG end = start + audio->GetLength();
    if (!(start < splitSample && splitSample < end)) return FALSE;
    const LONG keep = static_cast<LONG>(splitSample - start);
    CAudEvent* tail = audio->Clone();
    if (!tail) return FALSE;
    CEvent piece(*event);
    BOOL ok = tail->RemoveRange(0, keep);
    if (ok) {
        tail->SetSourcePosition(position);
        ok = piece.SetAudEvent(tail);
    }
    DeleteAudEvent(tail);
    if (!ok) return FALSE;
    piece.SetFixedTicks(firstTicks + position);
    // The second part is placed first: a failure leaves the slice whole.
    if (!m_pStream->InsertEventRaw(at + 1, &piece)) return FALSE;
    audio = m_pStream->GetEventAt(at)->GetAudEvent();
    if (!audio->RemoveRange(keep, audio->GetLength())) {
        m_pStream->RemoveEvents(at + 1, 1);
        return FALSE;
    }
    return TRUE;
}

BOOL CStreamLoopRemix::MergeSlicePair(LONG index) {
    if (m_bMidiLoop || !m_pStream || index < 1) return FALSE;
    const LONG a = EventOfSlice(m_pStream, index - 1), b = EventOfSlice(m_pStream, index);
    if (a < 0 || b < 0) return FALSE;
    CAudEvent* left = m_pStream->GetEventAt(a)->GetAudEvent();
    const CAudEvent* right = m_pStream->GetEventAt(b)->GetAudEvent();
    if (!left->AppendClip(right, left->GetLength())) return FALSE;
    m_pStream->RemoveEvents(b, 1);
    return TRUE;
}

LONG CStreamLoopRemix::JoinSlices() {
    if (m_bMidiLoop || !m_pStream) return 0;
    std::vector<LONG> events;
    for (LONG i = 0; i < EventCount(); ++i)
        if (SliceEventAt(i)) events.push_back(i);
    if (events.size() < 2) return 0;
    // Everything goes onto the first slice in order, each slice's pieces copied once; the joined
    // ones then leave from the last back (a run of them at once).
    CAudEvent* joined = SliceEventAt(events[0]);
    size_t taken = 1;
    for (; taken < events.size(); ++taken)
        if (!joined->AppendClip(SliceEventAt(events[taken]), joined->GetLength())) break;
    for (size_t k = taken; k-- > 1;) {
        size_t run = k;
        while (run > 1 && events[run - 1] == events[k] - LONG(k - run + 1)) --run;
        m_pStream->RemoveEvents(events[run], events[k] - events[run] + 1);
        k = run;
    }
    return static_cast<LONG>(taken);
}

void CStreamLoopRemix::Unslice() { JoinSlices(); }

BOOL CStreamLoopRemix::SlicesContinueOneSource() const {
    CSeq* project = m_pStream ? m_pStream->GetProject() : nullptr;
    IAudEventServices* services = AudEventServicesOf(project);
    std::vector<AudSegmentFile> files;
    bool any = false;
    AudSegmentFile last;
    LONG slices = 0;
    BOOL all = TRUE;
    ForEachSlice([&](CAudEvent* a) {
        if (!all) return;
        ++slices;
        if (!services->GetSegmentFiles(a, &files) || files.empty() || LONG(files.size()) != a->GetSegmentCount()) {
            all = FALSE;
            return;
        }
        for (const AudSegmentFile& f : files) {
            if (any && !(f.path == last.path && LONGLONG(f.fileOffset) == LONGLONG(last.fileOffset) + last.length)) {
                all = FALSE;
                return;
            }
            last = f;
            any = true;
        }
    });
    return all && slices >= 2;
}

void CStreamLoopRemix::UnsliceIntoNewFile() {
    if (m_bMidiLoop || !m_pStream) return;
    // Slices that still play one stretch of one file become one new file of it; others are
    // joined in memory.
    const BOOL oneSource = SlicesContinueOneSource();
    const LONG joined = JoinSlices();
    if (!oneSource || joined < 2 || AudioEventCount(m_pStream) != 1) return;
    CString path;
    // A failed write or attach keeps the joined clip as it is.
    if (WriteStreamAudioToNewFile(m_pStream, nullptr, &path)) PointStreamAudioAtFile(m_pStream, path.GetString());
}

void CStreamLoopRemix::CutAtMarkers() {
    // The slices of the first loop with their event indexes and starts. The markers are taken in
    // order, so each cut lies in the part left after the last cut or in a later slice: the
    // search only walks forward, and the second part of a cut goes straight after the first
    // (at the stream's end while the loop is one slice), so nothing already cut moves.
    const LONG perLoop = GetSlicesPerLoop();
    std::vector<LONG> events;
    std::vector<LONGLONG> starts;
    LONGLONG total = 0;
    for (LONG i = 0; i < EventCount() && LONG(events.size()) < perLoop; ++i)
        if (const CAudEvent* a = SliceEventAt(i)) {
            events.push_back(i);
            starts.push_back(total);
            total += a->GetLength();
        }
    if (events.empty()) return;
    starts.push_back(total);
    const LONGLONG firstTicks = TicksOf(m_pStream->GetEventAt(events[0]));
    LONG inserted = 0, at = events[0];
    size_t next = 1;
    LONGLONG start = 0, end = starts[1];
    for (const LoopMarker& marker : m_markers.GetMarkers()) {
        if (marker.disabled) continue;
        const LONGLONG samples = m_markers.FixedTicksToSamples(marker.position);
        if (samples >= total) break;
        while (samples >= end) {
            at = events[next] + inserted;
            start = starts[next];
            end = starts[++next];
        }
        // A marker where a slice begins cuts nothing.
        if (samples > start && SplitEventAt(at, start, samples, marker.position, firstTicks)) {
            ++inserted;
            ++at;
            start = samples;
        }
    }
}

void CStreamLoopRemix::Rebuild(BOOL keepWindow) {
    m_markers.CollectUserMarkers();
    m_markers.CollectDisabledMarkers();
    m_markers.BuildGridMarkers();
    m_markers.BuildTransientMarkers();
    m_markers.MergeMarkerLists();
    if (!m_pStream || m_bMidiLoop) return;
    ITimeConvert* conv = m_pStream->GetAbsoluteStart().PeekConverter();
    const CXTime length(m_pStream->GetLength());
    if (m_bBeatMode) m_pStream->SetLength(CXTime(conv, GetLoopLength()), 0);
    SnapshotSliceSettings();
    // The slices are cut again at once: joined in memory only.
    Unslice();
    CutAtMarkers();
    m_pStream->CommitEdit();
    if (m_bBeatMode && keepWindow) m_pStream->SetLength(length, 0);
    ApplyToClips();
    ApplySliceSettings();
}

STDMETHODIMP CStreamLoopRemix::Serialize(DWORD tag, CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    HRESULT hr = S_OK;
    switch (PersistTagVersion(tag)) {
    case 0: {
        BOOL* flags[] = {&m_bBeatMode, &m_bLooping, &m_bFollowPitch, &m_bReserved1, &m_bReserved2};
        BOOL read[5] = {};
        for (int i = 0; i < 5 && SUCCEEDED(hr); ++i) {
            read[i] = *flags[i];
            hr = ar->SerializeBool(&read[i]);
        }
        DWORD beats = m_nBeats, root = m_nRootNote, resolution = m_nSliceResolution, sensitivity = m_nTransientSensitivity;
        double tempo = m_dSourceTempo, ratio = m_dPitchRatio;
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&beats);
        if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &tempo);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&root);
        if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &ratio);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&resolution);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&sensitivity);
        DWORD n = static_cast<DWORD>(m_transients.size());
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&n);
        if (SUCCEEDED(hr) && !storing) hr = ar->CheckRemaining(n, 8);
        std::vector<Transient> transients;
        for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i) {
            Transient t = storing ? m_transients[i] : Transient{0, 0.0f};
            hr = ar->SerializeDWord(&t.position);
            if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &t.strength);
            if (SUCCEEDED(hr) && !storing) transients.push_back(t);
        }
        if (SUCCEEDED(hr)) hr = ar->SerializeChild(m_markers.GetPersistStreamInitFace());
        if (FAILED(hr)) return hr;
        if (!storing) {
            m_bBeatMode = read[0];
            m_bFollowPitch = read[2];
            m_bReserved1 = read[3];
            m_bReserved2 = read[4];
            SetLooping(read[1]);
            m_nBeats = beats;
            m_dSourceTempo = tempo;
            m_nRootNote = root;
            m_dPitchRatio = ratio;
            m_nSliceResolution = resolution;
            m_nTransientSensitivity = sensitivity;
            m_transients.swap(transients);
            // Markers of a clip that is no loop are read and dropped.
            if (!m_bBeatMode && !m_bLooping && !m_bFollowPitch) m_markers.ClearMarkers();
        }
        return S_OK;
    }
    case 1:
        return ar->SerializeBool(&m_bMidiLoop);
    case 2: {
        // Per-slice settings of one loop; records beyond the current slices are read and dropped.
        // A plain clip keeps its audio events' own gain and pan here.
        DWORD n = storing && m_pStream ? static_cast<DWORD>(GetSlicesPerLoop()) : 0;
        hr = ar->SerializeDWord(&n);
        const LONG perLoop = m_pStream ? GetSlicesPerLoop() : 0;
        if (FAILED(hr) || m_bMidiLoop || perLoop < 1) return hr;
        if (!storing && FAILED(hr = ar->CheckRemaining(n, 20))) return hr;
        for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i) {
            const LONG k = static_cast<LONG>(i);
            CAudEvent* own = m_bLooping ? nullptr : SliceAt(k);
            float gain = storing ? (own ? own->GetSliceGain() : GetSliceGain(k)) : 0.0f;
            float pan = storing ? (own ? own->GetSlicePan() : GetSlicePan(k)) : 0.0f;
            LONG semitones = storing ? GetSliceSemitones(k) : 0;
            double cents = storing ? GetSliceCents(k) : 0.0;
            hr = SerializeFloatBits(ar, &gain);
            if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &pan);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&semitones);
            if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &cents);
            if (SUCCEEDED(hr) && !storing && own) {
                // Earlier saves wrote zeros for a clip that had left loop mode: they say nothing.
                if (gain != 0.0f || pan != 0.0f) {
                    own->SetSliceGain(LimitGain(gain));
                    own->SetSlicePan(LimitPan(pan));
                }
            } else if (SUCCEEDED(hr) && !storing && k < perLoop) {
                SetSliceGain(k, gain, TRUE);
                SetSlicePan(k, pan, TRUE);
                SetSliceSemitones(k, semitones, TRUE);
                SetSliceCents(k, cents, TRUE);
            }
        }
        return hr;
    }
    default:
        return kUnknownVersion;
    }
}

void CStreamLoopRemix::CopySettingsFrom(const CStreamLoopRemix& other) {
    if (&other == this) return;
    m_bBeatMode = other.m_bBeatMode;
    m_bLooping = other.m_bLooping;
    m_bFollowPitch = other.m_bFollowPitch;
    m_bReserved1 = other.m_bReserved1;
    m_bReserved2 = other.m_bReserved2;
    m_bMidiLoop = other.m_bMidiLoop;
    m_nBeats = other.m_nBeats;
    m_dSourceTempo = other.m_dSourceTempo;
    m_nRootNote = other.m_nRootNote;
    m_dPitchRatio = other.m_dPitchRatio;
    m_nSliceResolution = other.m_nSliceResolution;
    m_nTransientSensitivity = other.m_nTransientSensitivity;
    m_transients = other.m_transients;
    m_markers.CopyFrom(other.m_markers, m_pStream, this);
    m_nTicksPerSampleAtEnable = other.m_nTicksPerSampleAtEnable;
    m_sliceSettings = other.m_sliceSettings;
}
