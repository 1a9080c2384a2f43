/*
 * Translates between a synth's running timeline and the project's looping one, then lets the
 * project context answer. Nearly every time-based query passes through MapToProjectTime, which
 * adds the offsets and folds the result into the active loop; ConvertTimeFormat also undoes both
 * steps, so its answer is again on the synth's timeline. ResetTimeline sets the two atomic offsets
 * and AdvanceTimeline moves them, one for musical times and one for clock times. CProjectSynthTime
 * supplies the time server and the loop, both asked for anew at each use.
 */
#include "midiplugins/host/DXiContext.h"

#include <cmath>

#include "foundation/DebugLog.h"
#include "midiplugins/host/MidiFxContext.h"
#include "model/Seq.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/TimerManager.h"

namespace {

std::atomic<bool> g_conversionFailureLogged{false};

// Musical formats are shifted and folded in fixed-point ticks, all others in samples; this test
// picks the branch throughout.
bool IsMusical(DWORD format) {
    return format == MFX_TIME_TICKS || format == MFX_TIME_FIXEDTICKS || format == MFX_TIME_MBT;
}

// Fixed-point ticks carry 16 fraction bits, so one whole tick is 65536.
MfxTimeValue FixedTicks(LONGLONG fixed) {
    MfxTimeValue v{};
    v.format = MFX_TIME_FIXEDTICKS;
    v.fixedTicks = fixed;
    return v;
}

MfxTimeValue Samples(LONGLONG samples) {
    MfxTimeValue v{};
    v.format = MFX_TIME_SAMPLES;
    v.samples = samples;
    return v;
}

// Fixed-point ticks to whole ticks, to the nearest.
LONG WholeTicks(LONGLONG fixed) { return static_cast<LONG>((fixed + 0x8000) >> 16); }

}  // namespace

CDXiContext::CDXiContext(CMidiFxContext* projectContext, IDXiProjectTime* time)
    : m_project(projectContext), m_time(time) {}

// Only faces whose answers depend on the synth's timeline, and IUnknown, are given out here. The
// rest come from the project context, so a pointer got that way does not lead back to this
// object's faces.
STDMETHODIMP CDXiContext::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMfxTempoMap) return GiveFace(static_cast<IMfxTempoMap*>(this), object);
    if (riid == IID_IMfxTimeConverter) return GiveFace(static_cast<IMfxTimeConverter*>(this), object);
    if (riid == IID_IMfxMeterMap) return GiveFace(static_cast<IMfxMeterMap*>(this), object);
    if (riid == IID_IMfxKeySigMap) return GiveFace(static_cast<IMfxKeySigMap*>(this), object);
    if (riid == IID_IMfxMarkerMap || riid == IID_IMfxMarkerMap2) return GiveFace(static_cast<IMfxMarkerMap2*>(this), object);
    if (riid == IID_IDXiContext) return GiveFace(static_cast<IDXiContext*>(this), object);
    // Every other host face is the project context's own.
    if (!m_project) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return m_project->QueryInterface(riid, object);
}

// Counting is forwarded, so releasing never deletes this object; its owner must keep it alive
// while a synth holds a face of it.
STDMETHODIMP_(ULONG) CDXiContext::AddRef() { return m_project ? m_project->AddRef() : 1; }
STDMETHODIMP_(ULONG) CDXiContext::Release() { return m_project ? m_project->Release() : 1; }

BOOL CDXiContext::ToFormat(MfxTimeValue* value, DWORD format) {
    // A value already in the wanted format needs no time server, which is what lets fixed-point
    // ticks map without one.
    if (value->format == format) return TRUE;
    ITimeServer* server = m_time ? m_time->GetTimeServer() : nullptr;
    return server && SUCCEEDED(server->ConvertTimeFormat(value, format));
}

// With no offset and a loop from tick 960 to 1920, synth tick 4000 lies 2080 past the end: loops
// becomes 2080 / 960 = 2 and the result is 960 + 160 = tick 1120.
BOOL CDXiContext::MapToProjectTime(const MfxTimeValue& time, MfxTimeValue* out, int* wrapped, LONGLONG* loops) {
    if (wrapped) *wrapped = 0;
    if (loops) *loops = 0;
    MfxTimeValue t = time;
    const bool musical = IsMusical(t.format);
    const LONGLONG tickOffset = m_tickOffset.load(std::memory_order_relaxed);
    const LONGLONG sampleOffset = m_sampleOffset.load(std::memory_order_relaxed);
    // With both offsets zero the time keeps the format it came in, and outside a loop it is
    // returned without any conversion.
    if (tickOffset != 0 || sampleOffset != 0) {
        if (!ToFormat(&t, musical ? MFX_TIME_FIXEDTICKS : MFX_TIME_SAMPLES)) return FALSE;
        if (musical) t.fixedTicks += tickOffset;
        else t.samples += sampleOffset;
    }
    LONGLONG start = 0, end = 0;
    if (!m_time || !m_time->GetActiveLoop(&start, &end)) {
        *out = t;
        return TRUE;
    }
    if (musical) {
        if (!ToFormat(&t, MFX_TIME_FIXEDTICKS)) return FALSE;
        // The end is exclusive: a time equal to it folds to the start. Times before the loop's
        // start are left alone, since playback may run into the loop from earlier.
        if (t.fixedTicks < end) {
            *out = t;
            return TRUE;
        }
    } else {
        // The loop is known in ticks, so a clock time is compared with its end in seconds. Copies
        // are converted, leaving t as it was for the unfolded result.
        MfxTimeValue seconds = t, endSeconds = FixedTicks(end);
        if (!ToFormat(&seconds, MFX_TIME_SECONDS) || !ToFormat(&endSeconds, MFX_TIME_SECONDS)) return FALSE;
        if (seconds.seconds < endSeconds.seconds) {
            *out = t;
            return TRUE;
        }
    }
    // Kept apart from loops, which counts only the full lengths beyond the first wrap: a time
    // exactly at the end gives wrapped 1 and loops 0.
    if (wrapped) *wrapped = 1;
    const LONGLONG length = end - start;
    // An empty loop pins the time to its start; the division below would otherwise be by zero.
    if (length == 0) {
        *out = FixedTicks(start);
        return TRUE;
    }
    if (musical) {
        const LONGLONG past = t.fixedTicks - end;
        if (loops) *loops = past / length;
        *out = FixedTicks(start + past % length);
        return TRUE;
    }
    // Both ends are converted and then subtracted, because the length in samples depends on the
    // tempo where the loop lies, not on its tick length alone.
    MfxTimeValue s = FixedTicks(start), e = FixedTicks(end);
    if (!ToFormat(&t, MFX_TIME_SAMPLES) || !ToFormat(&s, MFX_TIME_SAMPLES) || !ToFormat(&e, MFX_TIME_SAMPLES))
        return FALSE;
    const LONGLONG lengthSamples = e.samples - s.samples;
    const LONGLONG past = t.samples - e.samples;
    // A loop can have ticks and still span no whole sample, so the length is checked again before
    // dividing.
    if (lengthSamples <= 0) {
        *out = Samples(s.samples);
        return TRUE;
    }
    if (loops) *loops = past / lengthSamples;
    *out = Samples(s.samples + past % lengthSamples);
    return TRUE;
}

LONG CDXiContext::MapTicks(LONG ticks) {
    // A musical time maps without the time server, so this cannot fail.
    MfxTimeValue out{};
    if (!MapToProjectTime(FixedTicks(static_cast<LONGLONG>(ticks) * 65536), &out, nullptr, nullptr)) return ticks;
    // Adding half a tick before the shift rounds to the nearest: 100.5 ticks becomes 101.
    return WholeTicks(out.fixedTicks);
}

// Synth tick 4000 in a loop from 960 to 1920 folds to 1120 with loops 2. Asked for samples, tick
// 1120 is converted and three loop lengths in samples are added, so each pass is timed with the
// loop's own tempo instead of the tempo after its end.
STDMETHODIMP CDXiContext::ConvertTimeFormat(MfxTimeValue* value, DWORD format) {
    if (!value) return E_POINTER;
    MfxTimeValue mapped{};
    int wrapped = 0;
    LONGLONG loops = 0;
    if (!MapToProjectTime(*value, &mapped, &wrapped, &loops)) return E_UNEXPECTED;
    // The wanted format decides the unit from here on, not the format the value came in.
    const bool musical = IsMusical(format);
    MfxTimeValue result = mapped;
    if (wrapped) {
        LONGLONG start = 0, end = 0;
        if (m_time) m_time->GetActiveLoop(&start, &end);
        if (musical) {
            if (!ToFormat(&result, MFX_TIME_FIXEDTICKS)) return E_UNEXPECTED;
            // One more than loops, because the first wrap is not counted in it: 1120 + 3 * 960
            // gives 4000 again.
            result.fixedTicks += (loops + 1) * (end - start);
        } else {
            MfxTimeValue s = FixedTicks(start), e = FixedTicks(end);
            if (!ToFormat(&result, MFX_TIME_SAMPLES) || !ToFormat(&s, MFX_TIME_SAMPLES) || !ToFormat(&e, MFX_TIME_SAMPLES))
                return E_UNEXPECTED;
            result.samples += (loops + 1) * (e.samples - s.samples);
        }
    }
    const LONGLONG tickOffset = m_tickOffset.load(std::memory_order_relaxed);
    const LONGLONG sampleOffset = m_sampleOffset.load(std::memory_order_relaxed);
    if (tickOffset != 0 || sampleOffset != 0) {
        if (!ToFormat(&result, musical ? MFX_TIME_FIXEDTICKS : MFX_TIME_SAMPLES)) return E_UNEXPECTED;
        if (musical) result.fixedTicks -= tickOffset;
        else result.samples -= sampleOffset;
    }
    // The caller's value is written only after the last conversion succeeds, so a failure leaves
    // it untouched.
    if (!ToFormat(&result, format)) return E_UNEXPECTED;
    *value = result;
    return S_OK;
}

STDMETHODIMP CDXiContext::AdvanceTimeline(LONGLONG from, LONGLONG to) {
    MfxTimeValue a = Samples(from), b = Samples(to);
    // The sample offset moves even when the tick distance cannot be had.
    m_sampleOffset.fetch_add(to - from, std::memory_order_relaxed);
    // The tick distance is the difference of two converted positions, since the same number of
    // samples spans more or fewer ticks as the tempo varies.
    if (ToFormat(&a, MFX_TIME_FIXEDTICKS) && ToFormat(&b, MFX_TIME_FIXEDTICKS))
        m_tickOffset.fetch_add(b.fixedTicks - a.fixedTicks, std::memory_order_relaxed);
    return S_OK;
}

// Replaces whatever AdvanceTimeline has added up so far. A start at tick 960 stores -960 * 65536,
// so synth tick 960 maps to project tick 0.
void CDXiContext::ResetTimeline(LONG startTicks, LONG startSamples) {
    m_tickOffset.store(-static_cast<LONGLONG>(startTicks) * 65536, std::memory_order_relaxed);
    m_sampleOffset.store(-static_cast<LONGLONG>(startSamples), std::memory_order_relaxed);
}

// ---- Tempo map ---------------------------------------------------------------------------------

// A conversion that fails answers 0: the face's result is the value, so it cannot carry the error.
STDMETHODIMP_(LONG) CDXiContext::TicksToMs(LONG ticks) {
    MfxTimeValue v{};
    v.format = MFX_TIME_TICKS;
    v.ticks = ticks;
    if (FAILED(ConvertTimeFormat(&v, MFX_TIME_SECONDS))) {
        LogAbsentOnce(g_conversionFailureLogged, g_sequencerEngineLog,
                      "Soft-synth host context: a time conversion failed (no time server)");
        return 0;
    }
    // Rounds up, so the answer does not fall before the tick: 0.0102 seconds gives 11 ms.
    return static_cast<LONG>(std::ceil(v.seconds * 1000.0));
}

STDMETHODIMP_(LONG) CDXiContext::MsToTicks(LONG ms) {
    MfxTimeValue v{};
    v.format = MFX_TIME_SECONDS;
    v.seconds = ms * 0.001;
    if (FAILED(ConvertTimeFormat(&v, MFX_TIME_TICKS))) {
        LogAbsentOnce(g_conversionFailureLogged, g_sequencerEngineLog,
                      "Soft-synth host context: a time conversion failed (no time server)");
        return 0;
    }
    return v.ticks;
}

STDMETHODIMP_(LONG) CDXiContext::GetTicksPerQuarter() { return m_project ? m_project->GetTicksPerQuarter() : 960; }
STDMETHODIMP_(LONG) CDXiContext::GetTempoIndexAt(LONG ticks) {
    // Only the time is mapped. The index that comes back is the project's, and GetTempoAt answers
    // with project ticks that are not shifted back; the meter, key-signature and marker maps work
    // the same way.
    return m_project ? m_project->GetTempoIndexAt(MapTicks(ticks)) : 0;
}
STDMETHODIMP_(LONG) CDXiContext::GetTempoCount() { return m_project ? m_project->GetTempoCount() : 0; }
STDMETHODIMP CDXiContext::GetTempoAt(LONG index, LONG* tick, LONG* tempo) {
    return m_project ? m_project->GetTempoAt(index, tick, tempo) : E_UNEXPECTED;
}

// ---- Meter and key-signature maps --------------------------------------------------------------

STDMETHODIMP CDXiContext::TicksToMbt(LONG ticks, LONG* measure, LONG* beat, LONG* tick) {
    // The position is that of the folded time, so a synth running past the loop's end is told
    // measures inside the loop.
    return m_project ? m_project->TicksToMbt(MapTicks(ticks), measure, beat, tick) : E_UNEXPECTED;
}
STDMETHODIMP_(LONG) CDXiContext::MbtToTicks(LONG measure, LONG beat, LONG tick) {
    return m_project ? m_project->MbtToTicks(measure, beat, tick) : 0;
}
STDMETHODIMP_(LONG) CDXiContext::GetMeterIndexAt(LONG ticks) {
    return m_project ? m_project->GetMeterIndexAt(MapTicks(ticks)) : 0;
}
STDMETHODIMP_(LONG) CDXiContext::GetMeterCount() { return m_project ? m_project->GetMeterCount() : 0; }
STDMETHODIMP CDXiContext::GetMeterAt(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) {
    return m_project ? m_project->GetMeterAt(index, tick, beats, beatUnit) : E_UNEXPECTED;
}
STDMETHODIMP_(LONG) CDXiContext::GetKeySigIndexAt(LONG ticks) {
    return m_project ? m_project->GetKeySigIndexAt(MapTicks(ticks)) : 0;
}
STDMETHODIMP_(LONG) CDXiContext::GetKeySigCount() { return m_project ? m_project->GetKeySigCount() : 0; }
STDMETHODIMP CDXiContext::GetKeySigAt(LONG index, LONG* ticks, LONG* keySig) {
    return m_project ? m_project->GetKeySigAt(index, ticks, keySig) : E_UNEXPECTED;
}

ITimeServer* CProjectSynthTime::GetTimeServer() { return m_project ? m_project->GetTimeServerObject() : nullptr; }

// On FALSE neither output is written, so a caller must preset them if it reads them regardless.
BOOL CProjectSynthTime::GetActiveLoop(LONGLONG* start, LONGLONG* end) {
    CTimerManager* clock = m_timers ? m_timers->GetCurrentTimerManager() : nullptr;
    if (!m_project || !clock || !clock->CanLoop()) return FALSE;
    // The editing thread may be changing the loop: its published value is read whole.
    LONGLONG from = 0, to = 0;
    if (!m_project->m_loop.ReadPublishedLoop(&from, &to)) return FALSE;
    *start = from;
    *end = to;
    return TRUE;
}

// ---- Marker map -------------------------------------------------------------------------------

STDMETHODIMP_(LONG) CDXiContext::GetMarkerIndexAt(LONG ticks) {
    return m_project ? m_project->GetMarkerIndexAt(MapTicks(ticks)) : 0;
}
STDMETHODIMP_(LONG) CDXiContext::GetMarkerCount() { return m_project ? m_project->GetMarkerCount() : 0; }
STDMETHODIMP CDXiContext::GetMarkerAt(LONG index, LONG* time, LONG* kind, WCHAR** name) {
    return m_project ? m_project->GetMarkerAt(index, time, kind, name) : E_UNEXPECTED;
}
STDMETHODIMP CDXiContext::GetPitchAt(MfxTimeValue* time, LONG* pitch) {
    if (!time || !pitch) return E_POINTER;
    if (!m_project) return E_UNEXPECTED;
    MfxTimeValue mapped{};
    // Mapping can give samples or another format, so the copy is brought to fixed-point ticks
    // before the project is asked; the caller's time is not changed.
    if (!MapToProjectTime(*time, &mapped, nullptr, nullptr) || !ToFormat(&mapped, MFX_TIME_FIXEDTICKS))
        return E_UNEXPECTED;
    return m_project->GetPitchAt(&mapped, pitch);
}
