#include "app/documents/AudioProcessCommands.h"

#include <algorithm>
#include <cmath>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudFxFindPulse.h"
#include "audio/dxframework/offline/AudFxGate.h"
#include "audio/dxframework/offline/AudFxImp.h"
#include "audio/dxframework/offline/ClipPitch.h"
#include "audio/engine/EngineRoot.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "commands/DuperSwapper.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/TopologyManager.h"

namespace {

// Told when Pitch Detect finds no time-stretch analysis to run.
constexpr UINT kNoPitchAnalysis = 34380;

}  // namespace

BOOL CCmdAud::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    if (!m_run || !m_run->run.fileSys || !m_run->run.files || !m_run->run.names) return FALSE;
    ITimeConvert* conv = record->GetProject()->GetTimeServer();
    m_start = LONG(std::clamp<LONGLONG>(CXTime(conv, selection->GetFrom()).GetSamples(), 0, 0x7FFFFFFF));
    m_end = LONG(std::clamp<LONGLONG>(CXTime(conv, selection->GetThru()).GetSamples(), 0, 0x7FFFFFFF));
    return m_end > m_start ? TRUE : FALSE;
}

int CCmdAud::OnStream(CTrkEvtSelection*, CStream* stream) {
    // The duplicates' audio must be their own before it is rewritten.
    stream->DetachFromOtherProjects();
    return kWalkContinue;
}

int CCmdAud::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CEvent* ev = stream->GetEventAt(index);
    auto* clip = ev ? dynamic_cast<CAudClip*>(ev->GetAudEvent()) : nullptr;
    if (!clip) return kWalkContinue;
    DWORD start = 0, end = 0;
    stream->GetEventSampleRange(index, &start, &end);
    if (m_trackName.empty())
        if (CTrack* track = stream->GetTrack(); track && track->GetName()) m_trackName = track->GetName();
    m_track->PlaceClip(LONG(start), clip, nullptr, nullptr, FALSE);
    m_placed.push_back({LONG(start), clip});
    if (std::find(m_streams.begin(), m_streams.end(), stream) == m_streams.end()) m_streams.push_back(stream);
    return kWalkContinue;
}

BOOL CCmdAud::RunOver(CAudFx& fx, aud::CAudTrack& track, LONG start, LONG end) {
    return fx.Apply(m_run->run, track, m_trackName.empty() ? nullptr : m_trackName.c_str(), start, end);
}

BOOL CCmdAud::Execute(CTrkEvtSelection* work) {
    if (!work->ForEachStream(this, FALSE, kStreamsAudio)) return FALSE;
    aud::CAudTrack track;
    m_track = &track;
    m_placed.clear();
    m_streams.clear();
    // Every selected audio event (a clip selected whole keeps no index ranges, which the walk
    // by ranges would pass over).
    BOOL ok = work->ForEachEvent(this, FALSE, FALSE, kStreamsAudio);
    if (ok && !m_placed.empty()) ok = ProcessWorkTrack();
    track.RemoveAllClips();
    m_track = nullptr;
    // The clips' audio changed under their streams.
    for (CStream* s : m_streams) s->MarkContentStale();
    return ok && !m_placed.empty() ? TRUE : FALSE;
}

BOOL CCmdAudReverse::ProcessWorkTrack() {
    CAudFxReverse fx;
    return RunOver(fx, *m_track, m_start, m_end);
}

BOOL CCmdAudFade::ProcessWorkTrack() {
    if (!m_curve) return FALSE;
    CAudFxFade fx(m_curve);
    return RunOver(fx, *m_track, m_start, m_end);
}

BOOL CCmdAudNormalize::ProcessWorkTrack() {
    CAudFxNormalize fx(&m_params);
    return RunOver(fx, *m_track, m_start, m_end);
}

BOOL CCmdAudGain::ProcessWorkTrack() {
    CAudFxGain fx(&m_params);
    return RunOver(fx, *m_track, m_start, m_end);
}

BOOL CCmdAudRemoveDC::ProcessWorkTrack() {
    m_params.leftOffset = m_params.rightOffset = 0;
    CAudFxRemoveDc fx(&m_params);
    return RunOver(fx, *m_track, m_start, m_end);
}

std::vector<std::pair<size_t, size_t>> CCmdAudXFade::FindPairs(const std::vector<std::pair<LONG, LONG>>& clips,
                                                               LONG start, LONG end) {
    std::vector<std::pair<size_t, size_t>> pairs;
    const size_t n = clips.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        const LONGLONG loI = std::max<LONGLONG>(start, clips[i].first);
        const LONGLONG hiI = std::min<LONGLONG>(end, LONGLONG(clips[i].first) + clips[i].second);
        for (size_t j = i + 1; j < n; ++j) {
            const LONGLONG loJ = std::max<LONGLONG>(start, clips[j].first);
            const LONGLONG hiJ = std::min<LONGLONG>(end, LONGLONG(clips[j].first) + clips[j].second);
            if (loJ >= hiI) break;
            // A clip wholly inside the other is no partner.
            if (loJ > loI && hiJ < hiI) continue;
            pairs.emplace_back(i, j);
            break;
        }
    }
    return pairs;
}

BOOL CCmdAudXFade::ProcessWorkTrack() {
    if (!m_a || !m_b) return FALSE;
    std::vector<Placed> placed = m_placed;
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) { return x.start < y.start; });
    std::vector<std::pair<LONG, LONG>> spans;
    for (const Placed& p : placed) spans.emplace_back(p.start, p.clip->GetLength());
    const auto pairs = FindPairs(spans, m_start, m_end);
    m_overlap = pairs.empty() ? FALSE : TRUE;
    // Nothing to crossfade is no step.
    if (!m_overlap) return FALSE;
    for (const auto& [i, j] : pairs) {
        const LONG lo = std::max(m_start, spans[j].first);
        const LONG hi = LONG(std::min<LONGLONG>(m_end, LONGLONG(spans[i].first) + spans[i].second));
        // Each fade over a track of its clip alone, so that the other is not run through it.
        for (const auto& [index, curve] : {std::pair<size_t, const FadeSegment*>{i, m_a}, {j, m_b}}) {
            aud::CAudTrack alone;
            alone.PlaceClip(placed[index].start, placed[index].clip, nullptr, nullptr, FALSE);
            CAudFxFade fx(curve);
            const BOOL ok = RunOver(fx, alone, lo, hi);
            alone.RemoveAllClips();
            if (!ok) return FALSE;
        }
    }
    return TRUE;
}

// ---- Remove silence ---------------------------------------------------------------------------

namespace {

// Zeroes the frames that lie in the given stretches (absolute positions on the track).
class CSilenceRangesFx final : public CAudFxImp {
public:
    explicit CSilenceRangesFx(const std::vector<std::pair<LONG, LONG>>& ranges) : m_ranges(ranges) {}
    BOOL SupportsFormat(const WAVEFORMATEX* f) const override {
        return f && (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) &&
               (f->nChannels == 1 || f->nChannels == 2) &&
               (f->wBitsPerSample == 16 || f->wBitsPerSample == 24 || f->wBitsPerSample == 32);
    }
    BOOL IsInPlace() const override { return TRUE; }
    BOOL Process(CAudFxJob& job) override {
        const LONG channels = job.Channels();
        const LONG frameBytes = channels * (job.format.wBitsPerSample / 8);
        if (channels < 1 || frameBytes <= 0) return FALSE;
        const LONGLONG first = GetClipOrigin() + job.current, last = first + job.frames;
        for (const auto& [from, to] : m_ranges) {
            const LONGLONG a = std::max<LONGLONG>(from, first), b = std::min<LONGLONG>(to, last);
            if (a >= b) continue;
            std::fill(job.input.begin() + (a - first) * frameBytes, job.input.begin() + (b - first) * frameBytes, BYTE(0));
        }
        return TRUE;
    }

private:
    const std::vector<std::pair<LONG, LONG>>& m_ranges;
};

class CAudFxSilenceRanges final : public CAudFx {
public:
    explicit CAudFxSilenceRanges(const std::vector<std::pair<LONG, LONG>>& ranges) : CAudFx(new CSilenceRangesFx(ranges)) {}
};

}  // namespace

BOOL CCmdAudRemoveSilence::ProcessWorkTrack() {
    if (m_run->sampleRate <= 0) return FALSE;
    GateParams params{std::clamp<LONG>(m_options.openDb, -96, 100),   std::clamp<LONG>(m_options.closeDb, -96, 100),
                      std::clamp<LONG>(m_options.attackMs, 0, 65535), std::clamp<LONG>(m_options.holdMs, 0, 65535),
                      std::clamp<LONG>(m_options.releaseMs, 0, 65535), std::clamp<LONG>(m_options.lookAheadMs, 1, 65535)};
    m_silences.clear();
    for (const Placed& p : m_placed) {
        aud::CAudTrack alone;
        alone.PlaceClip(p.start, p.clip, nullptr, nullptr, FALSE);
        CAudFxGate gate(DWORD(m_run->sampleRate), &params);
        const BOOL ran = gate.Apply(m_run->run, alone, nullptr, std::max(m_start, p.start), m_end);
        alone.RemoveAllClips();
        if (!ran) return FALSE;
        const FWArray<long>& found = gate.GetGateResults();
        for (int i = 0; i + 1 < found.GetCount(); i += 2) {
            const LONG a = std::max<LONG>(LONG(found.GetAt(i)), m_start), b = std::min<LONG>(LONG(found.GetAt(i + 1)), m_end);
            if (a < b) m_silences.emplace_back(a, b);
        }
    }
    // Nothing to silence is no step: the clips stay as they are, and the user is told.
    m_noSilence = m_silences.empty() ? TRUE : FALSE;
    if (m_noSilence) return FALSE;
    CAudFxSilenceRanges fx(m_silences);
    return RunOver(fx, *m_track, m_start, m_end);
}

// ---- Extract timing ---------------------------------------------------------------------------

namespace {

constexpr UINT kTimingTempoRange = 16395, kTimingNoMemory = 17146;

LONG TimingMulDivTrunc(LONGLONG a, LONGLONG b, LONGLONG c) { return c ? LONG(a * b / c) : 0; }

}  // namespace

BOOL ExtractTimingTempos(std::vector<LONG> pulses, LONG sampleRate, LONG resolution, LONG pow2, LONG minSpacing,
                         LONG startTick, std::vector<TimingTempo>* out) {
    out->clear();
    if (resolution < 1 || pow2 < 1 || sampleRate < 1) return FALSE;
    std::sort(pulses.begin(), pulses.end());
    // One pulse is a resolution note: 3840 / resolution ticks, whatever the meter.
    const LONG step = 3840 / resolution;
    LONG last = LONG(0x80000000);
    LONGLONG acc = 0;
    for (size_t i = 1; i < pulses.size(); ++i, acc += step) {
        const LONGLONG gap = LONGLONG(pulses[i]) - pulses[i - 1];
        if (gap < minSpacing || gap <= 0) continue;
        const LONG tempo = TimingMulDivTrunc(sampleRate, LONGLONG(pow2) * 6000, gap * resolution);
        if (tempo < 800 || tempo > 100000) return FALSE;
        if (tempo / 10 == last / 10) continue;
        last = tempo;
        out->push_back({LONG(std::min<LONGLONG>(startTick + acc, 0x7FFFFFFF)), tempo});
    }
    return TRUE;
}

BOOL CCmdAudExtractTiming::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    return CCmdAud::Prepare(selection, record) && record->AddTempoMeterMaps() ? TRUE : FALSE;
}

BOOL CCmdAudExtractTiming::Execute(CTrkEvtSelection* work) {
    m_work = work;
    m_warningId = 0;
    const BOOL ok = CCmdAud::Execute(work);
    m_work = nullptr;
    return ok;
}

BOOL CCmdAudExtractTiming::ProcessWorkTrack() {
    CSeq* project = m_work ? m_work->GetProject() : nullptr;
    CTempoMap* tempos = project ? project->GetTempoMap() : nullptr;
    if (!tempos || m_run->sampleRate <= 0) return FALSE;
    const LONG rate = m_run->sampleRate;
    PulseParams params{LONG(std::clamp<LONG>(m_options.thresholdDb, -96, 0)), std::clamp<LONG>(m_options.spacingMs, 1, 32767)};
    // Each clip alone: the finder lists its pulses from the clip's place on the track.
    std::vector<LONG> pulses;
    for (const Placed& p : m_placed) {
        aud::CAudTrack alone;
        alone.PlaceClip(p.start, p.clip, nullptr, nullptr, FALSE);
        CAudFxFindPulse fx(DWORD(rate), &params);
        const BOOL ran = fx.Apply(m_run->run, alone, nullptr, std::max(m_start, p.start), m_end);
        alone.RemoveAllClips();
        if (!ran) return FALSE;
        const FWArray<long>& found = fx.GetPulseResults();
        for (int i = 0; i + 1 < found.GetCount(); i += 2) {
            const LONGLONG at = found.GetAt(i);
            if (at >= m_start && at < m_end) pulses.push_back(LONG(at));
        }
    }
    // Fewer than two pulses say nothing of a tempo: done, with nothing changed.
    if (pulses.size() < 2) return TRUE;
    const LONG startTick = LONG(std::clamp<LONGLONG>((m_work->GetFrom() + 0x8000) >> 16, 0, 0x7FFFFFFF));
    LONG pow2 = 4;
    if (CMeterMap* meters = project->GetMeterMap(); meters && meters->GetCount() > 0)
        if (const MeterEntry* m = meters->GetEntry(meters->FindEntryAtTicks(startTick)))
            pow2 = 1 << std::clamp<LONG>(m->beatUnit, 0, 6);
    // The resolution index is bounded by the list.
    const LONG resolution = GetResolutionDivisor(std::clamp<int>(m_options.resolutionIndex, 0, kResolutionChoiceCount - 1));
    std::vector<TimingTempo> entries;
    if (!ExtractTimingTempos(pulses, rate, resolution, pow2, TimingMulDivTrunc(rate, m_options.spacingMs, 1000), startTick,
                             &entries)) {
        m_warningId = kTimingTempoRange;
        return FALSE;
    }
    for (const TimingTempo& t : entries) {
        TempoEntry entry;
        MakeTempoEntry(&entry, t.tick, t.tempo);
        if (!tempos->SetTempoEntry(project, entry, nullptr)) {
            m_warningId = kTimingNoMemory;
            return FALSE;
        }
    }
    tempos->Recompute(project, 0);
    return TRUE;
}

// ---- Pitch detection --------------------------------------------------------------------------

CPitchFollower::CPitchFollower(const PitchFollowOptions& options, LONG (*samplesToTicks)(void*, LONG), void* context)
    : m_options(options), m_toTicks(samplesToTicks), m_context(context) {
    Begin(0);
}

void CPitchFollower::Begin(LONG samplePosition) {
    m_position = samplePosition;
    m_note = -1;
    m_lastBend = 0;
    m_noteStart = 0;
    m_lastBendTick = 0;
    m_reference = 0.0;
    const LONG ages[7] = {-1, -3, -5, -7, -6, -4, -2};
    for (int i = 0; i < 7; ++i) m_window[i] = {ages[i], i < 3 ? LONG(-2147483647 - 1) : LONG(2147483647), 1.0};
}

void CPitchFollower::AddPeriod(LONG period, double quality) {
    // The oldest entry gives way; the new one goes before the first of no lower quality.
    int oldest = 0;
    for (int i = 1; i < 7; ++i)
        if (m_window[i].age < m_window[oldest].age) oldest = i;
    for (int i = oldest; i < 6; ++i) m_window[i] = m_window[i + 1];
    int at = 6;
    for (int i = 0; i < 6; ++i)
        if (m_window[i].quality >= quality) {
            at = i;
            break;
        }
    for (int i = 6; i > at; --i) m_window[i] = m_window[i - 1];
    m_window[at] = {m_position, period, quality};

    const Entry& median = m_window[3];
    if (median.quality < m_options.quality || median.period <= 0) {
        Emit(-1, m_lastBend);
    } else {
        const double f = double(m_options.sampleRate) / median.period;
        const double d = m_reference != 0.0 ? 12.0 * std::log(f / m_reference) / std::log(2.0) : 1e100;
        const LONG range = std::max<LONG>(m_options.bendRange, 1);
        if (m_note >= 0 && std::fabs(d) < range) {
            Emit(m_note, LONG(d * 8191 / range));
        } else {
            const double s = 12.0 * std::log(f / 440.0) / std::log(2.0);
            const double k = std::floor(s + 0.5);
            Emit(std::clamp<LONG>(LONG(k) + 69, 0, 127), LONG((s - k) * 8191 / range));
        }
    }
    m_position += period;
}

void CPitchFollower::End() { Emit(-1, 0); }

void CPitchFollower::Emit(LONG note, LONG bend) {
    const LONG t = m_toTicks(m_context, m_position);
    if (bend != m_lastBend && t - m_lastBendTick > m_options.bendInterval) {
        m_events.push_back({t, 0xE0, bend + 8192, 0});
        m_lastBend = bend;
        m_lastBendTick = t;
    }
    if (note != m_note && t - m_noteStart >= m_options.minNoteTicks) {
        if (m_note >= 0) m_events.push_back({m_noteStart, 0x90, m_note, t - m_noteStart});
        m_note = note;
        m_noteStart = t;
        m_reference = note >= 0 ? 440.0 * std::pow(2.0, (note - 69) / 12.0) : 0.0;
    }
}

PitchDetectOptions& GetPitchDetectOptions() {
    static PitchDetectOptions options;
    return options;
}

BOOL& PitchDetectTargetChosen() {
    static BOOL chosen = FALSE;
    return chosen;
}

double CCmdAudPitchDetect::NoteFrequency(LONG note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

void CCmdAudPitchDetect::SetOptions(const PitchDetectOptions& options) {
    m_follow.minNoteTicks = options.minNoteTicks;
    m_follow.bendRange = options.bendRange;
    m_follow.bendInterval = options.bendInterval;
    m_follow.quality = options.quality * 0.01;
    m_lowHz = NoteFrequency(options.lowestPitch);
    m_highHz = NoteFrequency(options.highestPitch);
    m_targetIndex = options.targetTrack - 1;
}

BOOL CCmdAudPitchDetect::DoInteractive(CTrkEvtSelection* selection) {
    if (!selection || !selection->GetProject()) return FALSE;
    ITimeStretch* face = nullptr;
    IUnknown* filter = GetEngineTimeStretch();
    if (!filter || FAILED(filter->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&face))) || !face) {
        m_warning = kNoPitchAnalysis;
        return FALSE;
    }
    face->Release();
    CSeq* project = selection->GetProject();
    if (!PitchDetectTargetChosen()) {
        // The first track without clips, or one past the last.
        LONG count = 0;
        CTrack* track = nullptr;
        while (count < project->GetTrackCount(FALSE) && SUCCEEDED(project->GetTrack(count, &track)) && track &&
               track->GetClipCount() > 0)
            ++count;
        GetPitchDetectOptions().targetTrack = count + 1;
        PitchDetectTargetChosen() = TRUE;
    }
    SetOptions(GetPitchDetectOptions());
    return Do(selection);
}

BOOL CCmdAudPitchDetect::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    CSeq* project = record->GetProject();
    ITimeConvert* conv = project->GetTimeServer();
    m_start = LONG(std::clamp<LONGLONG>(CXTime(conv, selection->GetFrom()).GetSamples(), 0, 0x7FFFFFFF));
    m_end = LONG(std::clamp<LONGLONG>(CXTime(conv, selection->GetThru()).GetSamples(), 0, 0x7FFFFFFF));
    if (m_end <= m_start) return FALSE;
    m_rate = m_run && m_run->sampleRate > 0 ? m_run->sampleRate : 44100;
    m_project = project;
    m_target = nullptr;
    m_output = nullptr;
    // An audio track cannot hold the notes: they go to a new track as when there is none.
    CTrack* live = nullptr;
    if (m_targetIndex >= 0 && m_targetIndex < project->GetTrackCount(FALSE) &&
        SUCCEEDED(project->GetTrack(m_targetIndex, &live)) && live && !live->IsAudioTrack())
        return record->AddTrack(live->GetId(), &m_target);
    return TRUE;
}

LONG CCmdAudPitchDetect::ToTicks(void* self, LONG samples) {
    auto* me = static_cast<CCmdAudPitchDetect*>(self);
    CTempoMap* tempos = me->m_project ? me->m_project->GetTempoMap() : nullptr;
    LONG ticks = 0;
    if (tempos) tempos->SamplesToTicks(&ticks, samples, me->m_rate);
    return ticks;
}

BOOL CCmdAudPitchDetect::MakeOutput() {
    CDuperSwapper* record = GetRecord();
    if (!m_target) {
        // No track at the target: a new MIDI track after the project's tracks.
        ITopologyManager* topology = m_project->GetTopologyManager();
        LONG id = -1;
        if (!topology || FAILED(topology->AllocateTrackId(&id, TRUE)) || id < 0) return FALSE;
        CTrack* made = CTrack::Create(record->GetScratchProject(), id, 0, 0);
        if (!made) return FALSE;
        if (!record->AddNewTrack(made, m_project->GetTrackCount(FALSE))) {
            CTrack::Detach(made);
            return FALSE;
        }
        m_target = made;
    }
    m_output = CStream::Create(m_target, 64, CStream::kListedClip);
    if (!m_output || !record->AddNewStream(m_output)) return FALSE;
    return TRUE;
}

namespace {

// The analysis's periods into the follower.
struct PitchPeriodsSink final : IPitchSink {
    explicit PitchPeriodsSink(CPitchFollower& follower) : follower(follower) {}
    void OnPeriod(int periodFrames, double strength) override { follower.AddPeriod(periodFrames, strength); }
    CPitchFollower& follower;
};

}  // namespace

int CCmdAudPitchDetect::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CEvent* ev = stream->GetEventAt(index);
    auto* clip = ev ? dynamic_cast<CAudClip*>(ev->GetAudEvent()) : nullptr;
    if (!clip) return kWalkContinue;
    DWORD start = 0, end = 0;
    stream->GetEventSampleRange(index, &start, &end);
    const LONG in = std::max<LONG>(m_start, LONG(start)) - LONG(start);
    const LONG out = std::min<LONG>({m_end, LONG(end), LONG(start) + clip->GetLength()}) - LONG(start);
    if (out <= in) return kWalkContinue;
    if (!m_output && !MakeOutput()) return kWalkAbort;

    WAVEFORMATEX format{};
    PitchFollowOptions options = m_follow;
    if (clip->GetImp() && clip->GetImp()->CopyWaveFormat(&format, sizeof format) && format.nSamplesPerSec > 0)
        options.sampleRate = LONG(format.nSamplesPerSec);
    CPitchFollower follower(options, &CCmdAudPitchDetect::ToTicks, this);
    follower.Begin(LONG(start) + in);
    PitchPeriodsSink sink(follower);
    if (!DetectClipPitch(GetEngineTimeStretch(), *clip, in, out, m_lowHz, m_highHz, &sink, 0, nullptr)) return kWalkAbort;
    follower.End();
    // Each event where its time belongs, so the clip stays in time order.
    for (const PitchEvent& p : follower.Events()) {
        CEvent made = p.kind == 0x90 ? CEvent(EventKind::NOTE, int(p.value), 64) : CEvent(EventKind::WHEEL, int(p.value));
        if (p.kind == 0x90) made.SetDuration(DWORD(std::max<LONG>(p.duration, 0)));
        made.SetTicks(p.tick);
        const LONG at = std::clamp<LONG>(m_output->UpperBoundTicks(CXTime(m_output->GetAbsoluteStart().PeekConverter(),
                                                                          LONGLONG(p.tick) * xtime::kFixedPerTick)),
                                         0, m_output->GetEventCount());
        if (!m_output->PlaceEvent(at, &made)) return kWalkAbort;
    }
    return kWalkContinue;
}

BOOL CCmdAudPitchDetect::Execute(CTrkEvtSelection* work) {
    // Every selected audio event (a clip selected whole keeps no index ranges).
    const BOOL ok = work->ForEachEvent(this, FALSE, FALSE, kStreamsAudio);
    if (!ok || !m_output) return FALSE;
    m_output->CommitEdit();
    return TRUE;
}
