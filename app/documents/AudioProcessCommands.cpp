/*
 * Runs offline audio edits and analyses over the selected clips of a working copy of the project.
 * For the CCmdAud commands, Prepare fixes the selection as a sample range, then Execute gathers
 * the clips onto one temporary track and hands it to the subclass's ProcessWorkTrack. From there
 * the work goes through an effect over the whole track, through an analysis of each clip on a
 * track of its own, or through a plug-in graph; stretches to be taken out of clips go through
 * CutRangesOut. Pitch detection walks the events itself instead: measured periods go through
 * CPitchFollower and come out as notes and wheel events in a new stream. Prepare has to succeed
 * before Execute, which relies on the range and the project it stored.
 */
#include "app/documents/AudioProcessCommands.h"

#include "app/documents/AudioEngineErrors.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudFxFindPulse.h"
#include "audio/dxframework/offline/AudFxGate.h"
#include "audio/dxframework/offline/AudFxImp.h"
#include "audio/dxframework/offline/ClipPitch.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "commands/DuperSwapper.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "model/Seq.h"
#include "model/SeqAudioLink.h"
#include "model/AudEvent.h"
#include "model/engine/AudEventServices.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/TopologyManager.h"
#include "app/documents/AudioPlugInCommand.h"
#include <utility>
#include "app/documents/PlugInRunNames.h"
#include "audio/dxframework/offline/AudAMFilterImp.h"
#include "platform/dshow/Filter.h"

namespace {

// Told when Pitch Detect finds no time-stretch analysis to run, or no pitch in the audio.
constexpr UINT kNoPitchAnalysis = 27900, kNoPitchFound = 34476, kPitchNoMemory = 17146;

}  // namespace

// Null when the stream is null, when there is no event at the index, or when the event's audio is
// not a CAudClip, so callers need one test only.
CAudClip* AudioClipAt(CStream* stream, LONG index) {
    CEvent* ev = stream ? stream->GetEventAt(index) : nullptr;
    return ev ? dynamic_cast<CAudClip*>(ev->GetAudEvent()) : nullptr;
}

// Both ends are limited to what a LONG holds; at 48000 Hz that is about 12.4 hours. A selection
// that comes out empty in samples gives FALSE, but start and end have been written by then.
BOOL SelectionSampleRange(CTrkEvtSelection* selection, CSeq* project, LONG* start, LONG* end) {
    ITimeConvert* conv = project->GetTimeServer();
    *start = LONG(std::clamp<LONGLONG>(CXTime(conv, selection->GetFrom()).GetSamples(), 0, 0x7FFFFFFF));
    *end = LONG(std::clamp<LONGLONG>(CXTime(conv, selection->GetThru()).GetSamples(), 0, 0x7FFFFFFF));
    return *end > *start ? TRUE : FALSE;
}

// The range is worked out here, before any clip is touched, and the ProcessWorkTrack methods all
// work from it. Without a file system, file list or name source the command is refused at the
// start.
BOOL CCmdAud::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    if (!m_run || !m_run->run.fileSys || !m_run->run.files || !m_run->run.names) return FALSE;
    return SelectionSampleRange(selection, record->GetProject(), &m_start, &m_end);
}

int CCmdAud::OnStream(CTrkEvtSelection*, CStream* stream) {
    // The duplicates' audio must be their own before it is rewritten.
    stream->DetachFromOtherProjects();
    return kWalkContinue;
}

// Puts a clip on the track that Execute lent through m_track, at its sample position, and notes it
// in m_placed. Events without a clip are passed over and do not stop the walk.
int CCmdAud::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CAudClip* clip = AudioClipAt(stream, index);
    if (!clip) return kWalkContinue;
    DWORD start = 0, end = 0;
    stream->GetEventSampleRange(index, &start, &end);
    // The first named track met gives the name for the whole run, even when clips of several
    // tracks are selected.
    if (m_trackName.empty())
        if (CTrack* track = stream->GetTrack(); track && track->GetName()) m_trackName = track->GetName();
    m_track->PlaceClip(LONG(start), clip, nullptr, nullptr, FALSE);
    m_placed.push_back({LONG(start), clip, stream});
    // A stream is listed once however many of its clips are placed, so Execute marks it stale
    // once.
    if (std::find(m_streams.begin(), m_streams.end(), stream) == m_streams.end()) m_streams.push_back(stream);
    return kWalkContinue;
}

// The import bit depth has to be set before Apply. An empty track name goes in as null, and a
// failed run ends in Failed, so a caller can return this result as it is.
BOOL CCmdAud::RunOver(CAudFx& fx, aud::CAudTrack& track, LONG start, LONG end) {
    fx.SetImportBitDepth(m_run->importBitDepth);
    if (fx.Apply(m_run->run, track, m_trackName.empty() ? nullptr : m_trackName.c_str(), start, end)) return TRUE;
    return Failed(fx);
}

// Returns FALSE in both cases so that callers can write "return Failed(fx)". A cancel stays
// silent, since the user already knows of it.
BOOL CCmdAud::Failed(const CAudFx& fx) {
    if (!fx.IsCancelled()) ReportAudioEngineError(m_run->engine);
    return FALSE;
}

// Two walks: the first detaches the streams, the second collects their clips, so no clip is
// processed while its stream is still shared. ProcessWorkTrack is skipped when nothing was
// collected, and that counts as failure. The streams are marked stale even after a failure,
// because a crossfade can have rewritten one clip before a later one fails.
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
    // The clips still belong to their events, so they come off before the local track goes away;
    // m_track is cleared next, as it would point at a dead object.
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

// One clip of more than two channels refuses the whole command. The check covers all clips before
// the effect runs, so no clip has been changed when the warning is set.
BOOL CCmdAudGain::ProcessWorkTrack() {
    constexpr UINT kGainStereoOnly = 34487;
    for (const Placed& p : m_placed)
        if (p.clip->GetChannelCount() > 2) {
            m_warningId = kGainStereoOnly;
            return FALSE;
        }
    CAudFxGain fx(&m_params);
    return RunOver(fx, *m_track, m_start, m_end);
}

BOOL CCmdAudRemoveDC::ProcessWorkTrack() {
    // The offsets start from 0 on each run, so values left in m_params by an earlier run do not
    // carry over.
    m_params.leftOffset = m_params.rightOffset = 0;
    CAudFxRemoveDc fx(&m_params);
    return RunOver(fx, *m_track, m_start, m_end);
}

// Clips are (start, length) pairs and must be sorted by start; the result holds indexes into them,
// at most one partner for each clip as the earlier one. Within 0 to 1000, clips (0, 500) and (400,
// 500) give the pair (0, 1), as 400 lies before 500. The sums are done in 64 bits, since start
// plus length can pass the range of a LONG.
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
            // As the starts are in order, the clips after j begin no earlier, so they cannot reach
            // into clip i either.
            if (loJ >= hiI) break;
            // A clip wholly inside the other is no partner.
            if (loJ > loI && hiJ < hiI) continue;
            pairs.emplace_back(i, j);
            break;
        }
    }
    return pairs;
}

// The earlier clip of a pair takes the curve m_a and the later one m_b. The sort works on a copy,
// because FindPairs needs the clips by start while m_placed keeps the order of the walk. m_overlap
// tells the caller whether a refusal came from having no pair.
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
        // The overlap runs from the later clip's start to the earlier clip's end, within the
        // selection. Clips at 0 to 500 and 400 to 900 are both faded over 400 to 500.
        const LONG lo = std::max(m_start, spans[j].first);
        const LONG hi = LONG(std::min<LONGLONG>(m_end, LONGLONG(spans[i].first) + spans[i].second));
        // Each fade over a track of its clip alone, so that the other is not run through it.
        for (const auto& [index, curve] : {std::pair<size_t, const FadeSegment*>{i, m_a}, {j, m_b}}) {
            aud::CAudTrack alone;
            alone.PlaceClip(placed[index].start, placed[index].clip, nullptr, nullptr, FALSE);
            CAudFxFade fx(curve);
            const BOOL ok = RunOver(fx, alone, lo, hi);
            // Taken off before the result is looked at, so the track is empty on either way out.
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
    // In these formats a frame of zero bytes is silence, which Process depends on. 8-bit PCM would
    // not do, as its silence is the value 128.
    BOOL SupportsFormat(const WAVEFORMATEX* f) const override {
        return f && (f->wFormatTag == WAVE_FORMAT_PCM || f->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) &&
               (f->nChannels == 1 || f->nChannels == 2) &&
               (f->wBitsPerSample == 16 || f->wBitsPerSample == 24 || f->wBitsPerSample == 32);
    }
    // Process changes job.input itself, so the blocks have to be handled in place.
    BOOL IsInPlace() const override { return TRUE; }
    BOOL Process(CAudFxJob& job) override {
        const LONG channels = job.Channels();
        const LONG frameBytes = channels * (job.format.wBitsPerSample / 8);
        if (channels < 1 || frameBytes <= 0) return FALSE;
        // The block's position on the track, to compare with the stretches. With origin 1000,
        // current 200 and 100 frames the block is 1200 to 1300; a stretch of 1250 to 1400 then
        // clears frames 50 to 100, which are bytes 200 to 400 in 16-bit stereo.
        const LONGLONG first = GetClipOrigin() + job.current, last = first + job.frames;
        for (const auto& [from, to] : m_ranges) {
            const LONGLONG a = std::max<LONGLONG>(from, first), b = std::min<LONGLONG>(to, last);
            if (a >= b) continue;
            std::fill(job.input.begin() + (a - first) * frameBytes, job.input.begin() + (b - first) * frameBytes, BYTE(0));
        }
        return TRUE;
    }

private:
    // Held by reference: the list must outlive the effect and stay unchanged while it runs.
    // ProcessWorkTrack passes the command's own m_silences, which does.
    const std::vector<std::pair<LONG, LONG>>& m_ranges;
};

class CAudFxSilenceRanges final : public CAudFx {
public:
    explicit CAudFxSilenceRanges(const std::vector<std::pair<LONG, LONG>>& ranges) : CAudFx(new CSilenceRangesFx(ranges)) {}
};

}  // namespace

// Works in two passes. A gate runs over each clip alone and only lists the stretches where it
// found silence; then those stretches are either cut out, leaving separate clips, or zeroed in one
// run over the whole track.
BOOL CCmdAudRemoveSilence::ProcessWorkTrack() {
    if (m_run->sampleRate <= 0) return FALSE;
    GateParams params{std::clamp<LONG>(m_options.openDb, -96, 100),   std::clamp<LONG>(m_options.closeDb, -96, 100),
                      std::clamp<LONG>(m_options.attackMs, 0, 65535), std::clamp<LONG>(m_options.holdMs, 0, 65535),
                      std::clamp<LONG>(m_options.releaseMs, 0, 65535), std::clamp<LONG>(m_options.lookAheadMs, 1, 65535)};
    m_silences.clear();
    std::map<CStream*, std::vector<std::pair<LONG, LONG>>> byStream;
    for (const Placed& p : m_placed) {
        aud::CAudTrack alone;
        alone.PlaceClip(p.start, p.clip, nullptr, nullptr, FALSE);
        CAudFxGate gate(DWORD(m_run->sampleRate), &params);
        const BOOL ran = gate.Apply(m_run->run, alone, nullptr, std::max(m_start, p.start), m_end);
        alone.RemoveAllClips();
        if (!ran) return Failed(gate);
        const FWArray<long>& found = gate.GetGateResults();
        // The results are pairs of from and to, and a last value without a partner is ignored.
        // Each pair is cut down to the selection: with 1000 to 5000 selected, 500 to 1500 becomes
        // 1000 to 1500.
        for (int i = 0; i + 1 < found.GetCount(); i += 2) {
            const LONG a = std::max<LONG>(LONG(found.GetAt(i)), m_start), b = std::min<LONG>(LONG(found.GetAt(i + 1)), m_end);
            if (a >= b) continue;
            // The same stretch goes into two lists: m_silences serves the zeroing run over all
            // clips, while byStream keeps the clips apart, so that splitting cuts a clip only
            // where its own gate result says so.
            m_silences.emplace_back(a, b);
            byStream[p.stream].emplace_back(a, b);
        }
    }
    // Nothing to silence is no step: the clips stay as they are, and the user is told.
    m_noSilence = m_silences.empty() ? TRUE : FALSE;
    if (m_noSilence) return FALSE;
    if (m_options.splitClips) {
        // Clips where the gate found nothing are left alone, envelopes and all.
        for (auto& [stream, silences] : byStream)
            if (!CutRangesOut(stream, std::move(silences))) return FALSE;
        return TRUE;
    }
    CAudFxSilenceRanges fx(m_silences);
    return RunOver(fx, *m_track, m_start, m_end);
}

// Takes the given sample ranges out of one clip, working from left to right; piece is the part not
// yet dealt with. A clip of 0 to 1000 with 200 to 300 and 600 to 700 taken out ends as 0 to 200,
// 300 to 600 and 700 to 1000. The clip must belong to the working copy, as it is trimmed directly,
// while added and removed streams go through the record.
BOOL CCmdAud::CutRangesOut(CStream* clip, std::vector<std::pair<LONG, LONG>> silences) {
    CDuperSwapper* record = GetRecord();
    // Sorted, with stretches that touch or overlap made one: no piece is left empty between them.
    std::sort(silences.begin(), silences.end());
    std::vector<std::pair<LONG, LONG>> merged;
    // Needs the sorted order, as a stretch is compared with the last merged one only. (100, 200)
    // and (200, 300) become (100, 300).
    for (const auto& s : silences) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    const LONG rate = m_run->sampleRate;
    // Fixed ticks, the unit in which the stretches are compared with the window of a piece.
    const auto fixedOf = [&](LONG samples) {
        CXTime t(conv, 0);
        t.SetSamples(samples, rate);
        return t.GetFixedTicks();
    };
    // The same position as a time in the stream's own format, which the calls that move its start
    // or end are given.
    const auto timeOf = [&](CStream* s, LONG samples) {
        CXTime t(conv, 0);
        t.SetSamples(samples, rate);
        t.ConvertLike(s->GetStart());
        return t;
    };
    CStream* piece = clip;
    for (const auto& [a, b] : merged) {
        // Read anew for each stretch, because the previous one may have moved the start or made
        // the tail the current piece.
        LONGLONG from = 0, to = 0;
        GetStreamWindow(piece, &from, &to);
        const LONGLONG fa = fixedOf(a), fb = fixedOf(b);
        // A stretch that ends before the piece has nothing to cut, but a later one may. One that
        // starts past its end finishes the loop, since the stretches are sorted.
        if (fb <= from) continue;
        if (fa >= to) break;
        if (fa <= from && fb >= to) {
            // Cut from end to end (only the clip itself can be): it leaves with its envelopes.
            for (CStream* e : ClipEnvelopesOf(piece))
                if (!record->RemoveStream(e)) return FALSE;
            return record->RemoveStream(piece);
        }
        // The stretch covers the start, so the piece just begins later: 500 to 1000 with 400 to
        // 600 taken out becomes 600 to 1000. The loop goes on, as later stretches can still fall
        // in what is left.
        if (fa <= from) {
            if (FAILED(piece->SetAbsoluteContentStart(timeOf(piece, b)))) return FALSE;
            continue;
        }
        // The stretch reaches the end, so the piece stops where it begins. Later stretches lie
        // further right and have nothing left to cut, hence the return.
        if (fb >= to) return SUCCEEDED(piece->SetAbsoluteEnd(timeOf(piece, a))) ? TRUE : FALSE;
        // The part after the stretch becomes a clip of its own.
        CStream* tail = piece->Duplicate(piece->GetTrack(), 2, 1, nullptr, 0);
        if (!tail || !record->AddNewStream(tail)) return FALSE;
        if (FAILED(tail->SetAbsoluteContentStart(timeOf(tail, b)))) return FALSE;
        std::vector<CStream*> made, edited;
        // The envelopes are divided while the piece still has its full length. Both the new and
        // the changed ones are then committed.
        if (!SplitClipEnvelopes(record, piece, tail, fa, fb, &made, &edited)) return FALSE;
        for (CStream* e : made) e->CommitEdit();
        for (CStream* e : edited) e->CommitEdit();
        // Shortened last, after the tail was copied from the whole piece.
        if (FAILED(piece->SetAbsoluteEnd(timeOf(piece, a)))) return FALSE;
        // The remaining stretches lie after b, so only the tail can be hit by them.
        piece = tail;
    }
    return TRUE;
}

// ---- Extract timing ---------------------------------------------------------------------------

namespace {

constexpr UINT kTimingTempoRange = 16395, kTimingNoMemory = 17146;

// Multiplies in 64 bits and drops the fraction; a divisor of 0 gives 0 instead of a fault.
LONG TimingMulDivTrunc(LONGLONG a, LONGLONG b, LONGLONG c) { return c ? LONG(a * b / c) : 0; }

}  // namespace

// Turns the gaps between pulses into tempos in hundredths of a beat per minute, where the beat is
// a 1/pow2 note. At 48000 Hz a gap of 24000 samples with pow2 4 and resolution 4 gives 48000 *
// 24000 / 96000 = 12000, or 120 beats per minute, and the next pulse lies 960 ticks on. The pulses
// come by value, so sorting them leaves the caller's list alone.
BOOL ExtractTimingTempos(std::vector<LONG> pulses, LONG sampleRate, LONG resolution, LONG pow2, LONG minSpacing,
                         LONG startTick, std::vector<TimingTempo>* out) {
    out->clear();
    if (resolution < 1 || pow2 < 1 || sampleRate < 1) return FALSE;
    std::sort(pulses.begin(), pulses.end());
    // One pulse is a resolution note: 3840 / resolution ticks, whatever the meter.
    const LONG step = 3840 / resolution;
    // No tempo in range can match this, so the first usable gap gives an entry.
    LONG last = LONG(0x80000000);
    LONGLONG acc = 0;
    // The step is added in the loop header, so gaps that are skipped below still move the tick
    // position on by one note.
    for (size_t i = 1; i < pulses.size(); ++i, acc += step) {
        const LONGLONG gap = LONGLONG(pulses[i]) - pulses[i - 1];
        // The second test drops equal pulses even when minSpacing is 0, which would otherwise
        // divide by zero.
        if (gap < minSpacing || gap <= 0) continue;
        const LONG tempo = TimingMulDivTrunc(sampleRate, LONGLONG(pow2) * 6000, gap * resolution);
        // Below 8 or above 1000 beats per minute the whole extraction fails. Earlier entries may
        // be in out by then, so its contents count only when TRUE is returned.
        if (tempo < 800 || tempo > 100000) return FALSE;
        // A tempo equal to the last one written, to a tenth of a beat, gets no entry: after 12003
        // a 12009 is skipped, but 12010 is written.
        if (tempo / 10 == last / 10) continue;
        last = tempo;
        out->push_back({LONG(std::min<LONGLONG>(startTick + acc, 0x7FFFFFFF)), tempo});
    }
    return TRUE;
}

// The tempo and meter maps join the record here, as ProcessWorkTrack goes on to write into the
// working copy's tempo map.
BOOL CCmdAudExtractTiming::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    return CCmdAud::Prepare(selection, record) && record->AddTempoMeterMaps() ? TRUE : FALSE;
}

// ProcessWorkTrack takes no arguments, so the working selection is lent to it through m_work for
// the length of this call.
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
        if (!ran) return Failed(fx);
        const FWArray<long>& found = fx.GetPulseResults();
        // The results come in pairs, of which only the first value, the pulse's position, is used.
        // The end of the selection is not part of it, so a pulse exactly at m_end is left out.
        for (int i = 0; i + 1 < found.GetCount(); i += 2) {
            const LONGLONG at = found.GetAt(i);
            if (at >= m_start && at < m_end) pulses.push_back(LONG(at));
        }
    }
    // Fewer than two pulses say nothing of a tempo: done, with nothing changed.
    if (pulses.size() < 2) return TRUE;
    // The selection's time has 16 fraction bits; adding half before the shift rounds to the
    // nearest tick, so 960.5 becomes 961.
    const LONG startTick = LONG(std::clamp<LONGLONG>((m_work->GetFrom() + 0x8000) >> 16, 0, 0x7FFFFFFF));
    // The beat note when no meter entry is found is a quarter. Otherwise the entry's beatUnit is a
    // power of two: 3 gives an eighth.
    LONG pow2 = 4;
    if (CMeterMap* meters = project->GetMeterMap(); meters && meters->GetCount() > 0)
        if (const MeterEntry* m = meters->GetEntry(meters->FindEntryAtTicks(startTick)))
            pow2 = 1 << std::clamp<LONG>(m->beatUnit, 0, 6);
    // The resolution index is bounded by the list.
    const LONG resolution = GetResolutionDivisor(std::clamp<int>(m_options.resolutionIndex, 0, kResolutionChoiceCount - 1));
    std::vector<TimingTempo> entries;
    // The least gap goes from milliseconds to samples: 50 ms at 48000 Hz is 2400. All tempos are
    // worked out before the map is touched, so one out of range leaves the map unchanged.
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

// Starts afresh at a clip's first sample. The events gathered so far stay, so the notes of several
// clips end up in one list.
void CPitchFollower::Begin(LONG samplePosition) {
    m_position = samplePosition;
    m_note = -1;
    m_lastBend = 0;
    m_noteStart = 0;
    m_lastBendTick = 0;
    m_reference = 0.0;
    // Placeholder entries, with negative ages so that they are replaced before measured ones. With
    // strengths up to 1 they sort behind the measured periods, and for the first three periods the
    // middle entry is one with a negative period, which reads as no note. The fourth period is the
    // first that can bring a measured one to the middle.
    const LONG ages[7] = {-1, -3, -5, -7, -6, -4, -2};
    for (int i = 0; i < 7; ++i) m_window[i] = {ages[i], i < 3 ? LONG(-2147483647 - 1) : LONG(2147483647), 1.0};
}

// Keeps the last seven periods in rising order of quality and decides from the middle one, so a
// single stray measurement does not change the note. The position moves on only at the end, so
// events are timed at the start of the period.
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
    // Too unclear to be a note: a rest is asked for, and the bend stays where it was.
    if (median.quality < m_options.quality || median.period <= 0) {
        Emit(-1, m_lastBend);
    } else {
        const double f = double(m_options.sampleRate) / median.period;
        // Distance in semitones from the note being held; the huge value stands for no note held
        // and leads to choosing a new one.
        const double d = m_reference != 0.0 ? 12.0 * std::log(f / m_reference) / std::log(2.0) : 1e100;
        const LONG range = std::max<LONG>(m_options.bendRange, 1);
        // While the pitch stays within the bend range the note is held and bent, so vibrato does
        // not break it up. With 440 Hz held and a range of 2, 445 Hz is 0.196 semitones up and
        // gives a bend of 801.
        if (m_note >= 0 && std::fabs(d) < range) {
            Emit(m_note, LONG(d * 8191 / range));
        } else {
            // Picks the nearest key, counting from key 69 at 440 Hz, and bends by the rest. 450 Hz
            // is 0.389 semitones up, so key 69 with a bend of 1593 at a range of 2.
            const double s = 12.0 * std::log(f / 440.0) / std::log(2.0);
            const double k = std::floor(s + 0.5);
            Emit(std::clamp<LONG>(LONG(k) + 69, 0, 127), LONG((s - k) * 8191 / range));
        }
    }
    m_position += period;
}

// Closes the note still sounding at the end of a clip. One that has not yet reached minNoteTicks
// is not written.
void CPitchFollower::End() { Emit(-1, 0); }

// Writes a change only when enough time has passed. A note is added when it ends, under the tick
// where it began, so the list is not in tick order and Execute has to sort it.
void CPitchFollower::Emit(LONG note, LONG bend) {
    const LONG t = m_toTicks(m_context, m_position);
    // A change that comes too soon is not stored; the next call compares with the last bend
    // written, so slow drifts still come through.
    if (bend != m_lastBend && t - m_lastBendTick > m_options.bendInterval) {
        m_events.push_back({t, 0xE0, bend + 8192, 0});
        m_lastBend = bend;
        m_lastBendTick = t;
    }
    // With a minimum of 120 ticks, a note begun at 1000 ignores a change at 1080; one at 1130 ends
    // it with a duration of 130. The same wait applies to a rest before a note can follow it.
    if (note != m_note && t - m_noteStart >= m_options.minNoteTicks) {
        if (m_note >= 0) m_events.push_back({m_noteStart, 0x90, m_note, t - m_noteStart});
        m_note = note;
        m_noteStart = t;
        m_reference = note >= 0 ? 440.0 * std::pow(2.0, (note - 69) / 12.0) : 0.0;
    }
}

double PitchToFrequency(LONG key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

CCmdAudPitchDetect::CCmdAudPitchDetect(IUnknown* stretch, const PitchDetectOptions& options, LONG sampleRate,
                                       CAudDocument* engine)
    : m_stretch(stretch), m_options(options), m_rate(sampleRate), m_engine(engine) {
    // Macro or caller values outside the options' limits are brought inside them.
    m_options.lowestKey = std::clamp<LONG>(m_options.lowestKey, 0, 127);
    m_options.highestKey = std::clamp<LONG>(m_options.highestKey, 0, 127);
    m_options.clarity = std::clamp<LONG>(m_options.clarity, 0, 100);
    m_options.minNoteTicks = std::clamp<LONG>(m_options.minNoteTicks, 0, 32767);
    m_options.bendRange = std::clamp<LONG>(m_options.bendRange, 1, 24);
    m_options.bendInterval = std::clamp<LONG>(m_options.bendInterval, 1, 100);
    m_options.destTrack = std::clamp<LONG>(m_options.destTrack, 1, 2048);
}

// Stores the live project and the sample range for Execute. An existing destination track joins
// the record now; a new one has no id yet and is made in DestinationStream.
BOOL CCmdAudPitchDetect::Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
    m_warningId = 0;
    if (!m_stretch) {
        m_warningId = kNoPitchAnalysis;
        return FALSE;
    }
    if (m_rate <= 0) return FALSE;
    m_live = record->GetProject();
    if (!SelectionSampleRange(selection, m_live, &m_start, &m_end)) return FALSE;
    const LONG id = DestinationId();
    return id < 0 || !m_live->HasTrackId(id) || record->AddTrack(id, nullptr) ? TRUE : FALSE;
}

// The option counts tracks from 1, so 1 is index 0. -1 stands for a track still to be made.
LONG CCmdAudPitchDetect::DestinationId() const {
    // A number past the project's tracks asks for a new track (never the system track).
    const LONG index = m_options.destTrack - 1;
    return index < m_live->GetTrackCount(FALSE) ? m_live->TrackIndexToId(index) : -1;
}

// Plain callback for the follower, with the command as context. m_converter has to be set first,
// which Execute does before it creates the follower.
LONG CCmdAudPitchDetect::SamplesToTicks(void* context, LONG samples) {
    auto* self = static_cast<CCmdAudPitchDetect*>(context);
    CXTime t(self->m_converter, 0);
    t.SetSamples(samples, self->m_rate);
    return t.GetRoundedTicks();
}

namespace {

struct PitchPeriodsToFollower final : IPitchAdviseSink {
    explicit PitchPeriodsToFollower(CPitchFollower& f) : follower(f) {}
    void OnPeriod(int period, double strength) override { follower.AddPeriod(period, strength); }
    CPitchFollower& follower;
};

}  // namespace

// The analysis takes offsets within the clip, while the follower takes positions on the timeline.
// With 5000 to 9000 selected and a clip at 4000 to 8000, samples 1000 to 4000 are analysed and the
// follower begins at 5000.
int CCmdAudPitchDetect::OnEvent(CTrkEvtSelection*, CStream* stream, LONG index) {
    CAudClip* clip = AudioClipAt(stream, index);
    if (!clip) return kWalkContinue;
    DWORD cs = 0, ce = 0;
    stream->GetEventSampleRange(index, &cs, &ce);
    const LONGLONG s = std::max<LONGLONG>(m_start, cs) - LONGLONG(cs);
    const LONGLONG e = std::min<LONGLONG>({LONGLONG(m_end), LONGLONG(ce), LONGLONG(cs) + clip->GetLength()}) - LONGLONG(cs);
    if (s >= e) return kWalkContinue;
    m_follower->Begin(LONG(cs + s));
    PitchPeriodsToFollower sink(*m_follower);
    if (!DetectClipPitch(m_stretch, *clip, LONG(s), LONG(e), PitchToFrequency(m_options.lowestKey),
                         PitchToFrequency(m_options.highestKey), &sink, 0, nullptr)) {
        // Lets Execute tell a failed analysis, which it reports, from a walk that ended for
        // another reason.
        m_analysisFailed = TRUE;
        return kWalkAbort;
    }
    m_follower->End();
    return kWalkContinue;
}

// Gives a new, empty stream on the destination track. An existing track is taken through the
// record, so the working copy is written to and not the live project; a new one gets its id from
// the live project and goes after its last track.
CStream* CCmdAudPitchDetect::DestinationStream(CSeq* scratch) {
    CDuperSwapper* record = GetRecord();
    const LONG id = DestinationId();
    CTrack* track = nullptr;
    if (id >= 0 && m_live->HasTrackId(id)) {
        if (!record->AddTrack(id, &track) || !track) return nullptr;
    } else {
        ITopologyManager* topology = m_live->GetTopologyManager();
        LONG made = -1;
        if (!topology || FAILED(topology->AllocateTrackId(&made, TRUE)) || made < 0) return nullptr;
        track = CTrack::Create(scratch, made, 0, 0);
        if (!track) return nullptr;
        if (!record->AddNewTrack(track, m_live->GetTrackCount(FALSE))) {
            // The record refused the track, so it is let go here.
            CTrack::Detach(track);
            return nullptr;
        }
    }
    CStream* stream = CStream::Create(track, 1, 0);
    if (!stream || !record->AddNewStream(stream)) return nullptr;
    return stream;
}

BOOL CCmdAudPitchDetect::Execute(CTrkEvtSelection* work) {
    m_written.clear();
    m_analysisFailed = FALSE;
    m_converter = m_live->GetTimeServer();
    PitchFollowOptions follow;
    follow.minNoteTicks = m_options.minNoteTicks;
    follow.bendRange = m_options.bendRange;
    follow.bendInterval = m_options.bendInterval;
    follow.quality = m_options.clarity * 0.01;
    follow.sampleRate = m_rate;
    m_follower = std::make_unique<CPitchFollower>(follow, &CCmdAudPitchDetect::SamplesToTicks, this);
    const BOOL walked = work->ForEachEvent(this, FALSE, FALSE, kStreamsAudio);
    std::vector<PitchEvent> found = m_follower->Events();
    m_follower.reset();
    if (!walked) {
        if (m_analysisFailed) ReportAudioEngineError(m_engine);
        return FALSE;
    }
    // Nothing heard is no step: no empty clip or track is left behind.
    if (found.empty()) {
        m_warningId = kNoPitchFound;
        return FALSE;
    }
    CStream* target = DestinationStream(work->GetProject());
    if (!target) {
        m_warningId = kPitchNoMemory;
        return FALSE;
    }
    // Events are appended one by one below, so they have to be in order. The stable sort keeps a
    // bend ahead of the note that starts on the same tick, as the bend was listed first.
    std::stable_sort(found.begin(), found.end(), [](const PitchEvent& a, const PitchEvent& b) { return a.tick < b.tick; });
    for (const PitchEvent& p : found) {
        CEvent ev(BYTE(p.kind == 0x90 ? EventKind::NOTE : EventKind::WHEEL));
        ev.SetChannel(0);
        ev.SetTicks(std::max<LONG>(p.tick, 0));
        if (p.kind == 0x90) {
            ev.SetKey(int(p.value));
            // The same fixed value for all notes; the loudness of the audio is not carried over.
            ev.SetData2(64);
            ev.SetDuration(DWORD(std::max<LONG>(p.duration, 0)));
        } else {
            // The follower has already added the centre of 8192, so a bend of 801 arrives as 8993.
            ev.SetValue14(int(std::clamp<LONG>(p.value, 0, 16383)));
        }
        if (!target->PlaceEvent(target->GetEventCount(), &ev)) {
            m_warningId = kPitchNoMemory;
            return FALSE;
        }
    }
    target->CommitEdit();
    m_written = std::move(found);
    return TRUE;
}



CCmdAudAMFilter::CCmdAudAMFilter(std::shared_ptr<AudioProcessRun> run, IBaseFilter* plugIn, UINT id)
    : CCmdAud(std::move(run)), m_plugIn(plugIn), m_id(id) {
    if (m_plugIn) m_plugIn->AddRef();
}

CCmdAudAMFilter::~CCmdAudAMFilter() {
    if (m_plugIn) m_plugIn->Release();
}

// Runs the plug-in over the collected clips. In mix modes 0 and 1 the result of the run is the
// result of the command; in mode 2 the run gives back a new clip, which is placed first and only
// then, if asked, is the range cut out of the sources.
BOOL CCmdAudAMFilter::ProcessWorkTrack() {
    if (!m_plugIn || !m_run) return FALSE;
    // The widest clip decides, starting from mono and 16 bits: a mono 24-bit clip and a stereo
    // 16-bit one give two channels and 24 bits.
    LONG channels = 1, bits = 16;
    for (const Placed& p : m_placed) {
        channels = std::max<LONG>(channels, p.clip->GetChannelCount());
        WAVEFORMATEX format{};
        if (p.clip->GetImp() && p.clip->GetImp()->CopyWaveFormat(&format, sizeof format))
            bits = std::max<LONG>(bits, format.wBitsPerSample);
    }
    CPlugInRunNames names(*m_run->run.names, m_run->run.fileSys, m_trackName.empty() ? u"Audio" : m_trackName);
    PlugInRun run;
    // Copies the shared run settings into the base part; the lines after it replace the names,
    // rate and bit depth for this run only. The local names object has to live as long as run
    // does.
    static_cast<AudFxRun&>(run) = m_run->run;
    run.names = &names;
    if (m_run->sampleRate > 0) run.sampleRate = m_run->sampleRate;
    // The new files keep the clips' width (the widest of them), or the import's when one is set.
    run.targetBits = m_run->importBitDepth > 0 ? m_run->importBitDepth : bits;
    BOOL ok = FALSE, cancelled = FALSE;
    std::unique_ptr<CAudClip> made;
    {
        CAudAMFilterImp process(run, m_plugIn);
        // A mode outside 0 to 2, such as the initial -1, follows the widest clip: two channels or
        // more give mode 1, otherwise 0.
        const LONG mode = m_mixMode >= 0 && m_mixMode <= 2 ? m_mixMode : channels >= 2 ? 1 : 0;
        aud::CAudTrack destination;
        ok = process.ProcessSelection({m_track}, m_start, m_end, mode, mode == 2 ? &destination : nullptr);
        cancelled = process.IsCancelled();
        // The new clip passes to made, so it outlives the processor and the destination track,
        // which end with this block.
        made.reset(process.ReleaseNewClip());
        destination.RemoveAllClips();
    }
    if (!ok && !cancelled) ReportAudioEngineError(m_run->engine);
    if (!ok || m_mixMode != 2) return ok;
    // A plug-in that gave nothing back makes no clip and takes nothing away.
    if (!made) return FALSE;
    // Placed before anything is cut, so a clip that cannot be placed never costs the sources their
    // audio.
    if (!PlaceNewClip(made.get())) return FALSE;
    if (!m_removeSource) return TRUE;
    // A stream with several placed clips is listed once, as the cut works on the stream as a
    // whole.
    std::vector<CStream*> sources;
    for (const Placed& p : m_placed)
        if (std::find(sources.begin(), sources.end(), p.stream) == sources.end()) sources.push_back(p.stream);
    for (CStream* source : sources)
        if (!CutRangesOut(source, {{m_start, m_end}})) return FALSE;
    return TRUE;
}

// Puts the mixed-down clip into the working copy at the selection's start. The track picked in the
// live project is only looked at; the one written to comes from the record or is newly made.
BOOL CCmdAudAMFilter::PlaceNewClip(CAudClip* clip) {
    CDuperSwapper* record = GetRecord();
    CSeq* live = record ? record->GetProject() : nullptr;
    if (!live) return FALSE;
    CTrack* picked = nullptr;
    CTrack* track = nullptr;
    // The index counts only if it names an existing audio track that is not the system track; in
    // all other cases a new track is made.
    if (m_targetTrack >= 0 && m_targetTrack < live->GetTrackCount(FALSE) &&
        SUCCEEDED(live->GetTrack(m_targetTrack, &picked)) && picked && picked->IsAudioTrack() && !picked->IsSystemTrack()) {
        if (!record->AddTrack(picked->GetId(), &track) || !track) return FALSE;
    } else {
        // A new audio track after the last, under its default name.
        ITopologyManager* topology = live->GetTopologyManager();
        LONG id = -1;
        if (!topology || FAILED(topology->AllocateTrackId(&id, TRUE)) || id < 0) return FALSE;
        track = CTrack::Create(record->GetScratchProject(), id, -1, 0);
        if (!track) return FALSE;
        if (!record->AddNewTrack(track, live->GetTrackCount(FALSE))) {
            CTrack::Detach(track);
            return FALSE;
        }
    }
    // The engine's clip has no place in the project's saves: the project's own event takes over
    // its audio.
    IAudEventServices* events = live->GetServices().audioEvents;
    std::unique_ptr<CAudEvent> audio(events ? events->CreateAudEvent() : nullptr);
    if (!audio || !audio->AppendClip(clip, 0)) return FALSE;
    CXTime at;
    at.InitSeconds(live->GetTimeServer(), 0.0);
    at.SetSamples(m_start);
    CStream* stream = CreateWholeAudioClip(track, audio.get(), at);
    if (!stream) return FALSE;
    // Until the record has accepted the stream it is this method's to destroy.
    if (!record->AddNewStream(stream)) {
        CStream::Destroy(stream);
        return FALSE;
    }
    // Named after the clip it came from.
    if (!m_placed.empty() && m_placed.front().stream->GetName()) stream->SetName(m_placed.front().stream->GetName());
    return TRUE;
}
