/*
 * Turns the raw peaks and square sums of a meter server into the decibel levels one view polls.
 * Frames reach it two ways: OnFrameAdded gathers long-term peaks and sums under a sequence counter
 * without taking a lock, and OnFrameConsumed keeps the highest peak between two polls. GetLevels
 * looks up the current frame, merges that peak, then applies ballistics and peak hold.
 * GetAccumulatedLevels copies the long-term values and converts them. Views only try the locks, so
 * a busy moment costs them one update instead of a wait. SetFormat must have sized the per-channel
 * arrays before there are levels to read.
 */
#include "audio/graph/meters/VUMeterClient.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "audio/graph/meters/MeterLocks.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "platform/win/Time.h"

namespace {

constexpr float kBallisticsFloor = 1.4125e-5f;  // -97 dB
// Dividing a time by ln 10 gives the time constant after which a tenth of the gap is left: 230 ms
// becomes about 100 ms, and exp(-230 / 100) is about 0.1.
const float kLn10 = 2.302585093f;

// The smallest normal positive float stands for "no peak yet", so practically any real peak
// exceeds it.
float Tiny() { return std::numeric_limits<float>::min(); }

}  // namespace

void SanitizeNameText(CString& text) {
    // Trims first, then swaps the three characters: a=b;"c" becomes a-b,'c'.
    text.Trim();
    text.Replace(u'=', u'-');
    text.Replace(u';', u',');
    text.Replace(u'"', u'\'');
}

CVUMeterClient::CVUMeterClient(CVUMeterServer* server) : CUnknown("CVUMeterClient", nullptr), m_server(server) {
    m_lock.Create();
    // The reference keeps the server alive until the destructor has removed this meter from it.
    if (m_server) m_server->AddRef();
}

CVUMeterClient::~CVUMeterClient() {
    if (m_server) {
        m_server->RemoveMeter(this);
        m_server->Release();
    }
}

HRESULT STDMETHODCALLTYPE CVUMeterClient::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IVUMeter || riid == IID_IUnknown) {
        *object = static_cast<IVUMeter*>(this);
        NonDelegatingAddRef();
        return S_OK;
    }
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// ---- Settings ------------------------------------------------------------------------------

STDMETHODIMP CVUMeterClient::SetMode(DWORD flags) {
    // The mode is stored first because the server combines the clients' modes into its own flags.
    // Mode 0 stops both accumulation and level reads.
    m_mode.store(flags);
    if (m_server) return m_server->UpdateMeterFlags();
    return S_OK;
}

STDMETHODIMP CVUMeterClient::GetMode(DWORD* flags) {
    if (!flags) return E_POINTER;
    *flags = m_mode.load();
    return S_OK;
}

STDMETHODIMP CVUMeterClient::SetChangeThreshold(float db) {
    if (!m_server) return E_UNEXPECTED;
    // Kept as a linear amplitude, so -20 dB is stored as 0.1; minus infinity becomes 0.
    m_changeThreshold = db == kMeterMinusInfinityDb ? 0.0f : std::pow(10.0f, db / 20.0f);
    return S_OK;
}

STDMETHODIMP CVUMeterClient::GetChangeThreshold(float* db) {
    if (!m_server) return E_UNEXPECTED;
    if (!db) return E_POINTER;
    *db = AmplitudeToDb(m_changeThreshold);
    return S_OK;
}

STDMETHODIMP CVUMeterClient::SetHoldTime(DWORD milliseconds) {
    m_holdTime = milliseconds;
    return S_OK;
}

STDMETHODIMP CVUMeterClient::SetHoldDecay(DWORD millisecondsPerDb) {
    m_holdDecay = millisecondsPerDb;
    // The time a 96 dB fall takes, plus one: 20 ms per dB gives 1921 ms. UpdateHold compares it
    // with the time since the peak was set, which includes the hold time.
    m_holdClearTime = millisecondsPerDb * 96 + 1;
    return S_OK;
}

STDMETHODIMP CVUMeterClient::SetPeakBallistics(DWORD attackMs, DWORD releaseMs) {
    m_peakAttack = static_cast<float>(attackMs) / kLn10;
    m_peakRelease = static_cast<float>(releaseMs) / kLn10;
    return S_OK;
}

STDMETHODIMP CVUMeterClient::SetRmsBallistics(DWORD attackMs, DWORD releaseMs) {
    m_rmsAttack = static_cast<float>(attackMs) / kLn10;
    m_rmsRelease = static_cast<float>(releaseMs) / kLn10;
    return S_OK;
}

STDMETHODIMP CVUMeterClient::GetFormat(WAVEFORMATEX* format) {
    // E_ACCESSDENIED covers both a busy lock and a format that has not been set, so a caller may
    // simply try again.
    if (!m_lock.TryLock()) return E_ACCESSDENIED;
    HRESULT hr = S_OK;
    if (!format) hr = E_POINTER;
    else if (m_format.wFormatTag == 0) hr = E_ACCESSDENIED;
    else *format = m_format;
    m_lock.Unlock();
    return hr;
}

// ---- Format and per-channel state -----------------------------------------------------------

HRESULT CVUMeterClient::SetFormat(const WAVEFORMATEX* format) {
    if (!format) return E_POINTER;
    MeterLockHold lock(m_lock);
    const WAVEFORMATEX& f = m_format;
    // m_acc belongs to the test: after a failed allocation it is null, and the same format then
    // allocates again.
    if (f.wFormatTag == format->wFormatTag && f.nChannels == format->nChannels &&
        f.nSamplesPerSec == format->nSamplesPerSec && f.nAvgBytesPerSec == format->nAvgBytesPerSec &&
        f.nBlockAlign == format->nBlockAlign && f.wBitsPerSample == format->wBitsPerSample && f.cbSize == format->cbSize &&
        m_acc)
        return S_OK;
    m_format = *format;
    // With the channel count unchanged the arrays still fit, so levels and accumulated values
    // carry on.
    if (m_acc && format->nChannels == m_channels) return S_OK;
    return AllocChannels(format->nChannels);
}

HRESULT CVUMeterClient::AllocChannels(int channels) {
    // The count stays 0 until every array exists, so after a failure the loops over channels do
    // nothing. SetFormat calls this with m_lock held and the two resets take it again, so the lock
    // must allow nested holds by one thread.
    m_channels = 0;
    m_acc.reset();
    try {
        const MeterChannelValue empty = EmptyMeterChannelValue();
        const MeterLevels emptyLevels{empty.peak, empty.sumSquares, empty.reserved};
        m_lastRaw.assign(channels, empty);
        m_consumedPeaks.assign(channels, empty);
        m_accScratch.assign(channels, empty);
        m_lastOutput.assign(channels, emptyLevels);
        m_accLevels.assign(channels, emptyLevels);
        m_ballistics.assign(channels, BallisticsState{-144.0f, -144.0f, 0, 0, 0});
        m_hold.assign(channels, HoldState{kMeterMinusInfinityDb, 0});
        m_acc.reset(new AccChannel[channels]);
    } catch (const std::bad_alloc&) {
        m_lastRaw.clear();
        m_consumedPeaks.clear();
        m_accScratch.clear();
        m_lastOutput.clear();
        m_accLevels.clear();
        m_ballistics.clear();
        m_hold.clear();
        return E_OUTOFMEMORY;
    }
    m_channels = channels;
    ResetLevels();
    // Raises the reset flag, so the new values are not read until the next accumulated frame has
    // cleared them.
    ResetAccumulated();
    return S_OK;
}

// ---- Frames from the server ----------------------------------------------------------------

HRESULT CVUMeterClient::OnFrameAdded(LONGLONG mediaTime, const MeterChannelValue* values) {
    if (!values) return E_INVALIDARG;
    const DWORD mode = m_mode.load(std::memory_order_relaxed);
    if (mode == 0 || !m_acc) return S_FALSE;
    // The counter is odd while values change and even when they are complete: 6 becomes 7 here and
    // 8 at the end. Plain load and store are enough only with a single writing thread.
    const ULONGLONG seq = m_accSeq.load(std::memory_order_relaxed);
    m_accSeq.store(seq + 1, std::memory_order_relaxed);
    // Keeps the odd counter visible ahead of the value stores that follow; otherwise a reader
    // could accept a half-written set.
    std::atomic_thread_fence(std::memory_order_release);
    // The exchange takes a reset request once, and clearing inside the odd phase hides the
    // half-cleared state from readers.
    if (m_accResetAsked.exchange(false, std::memory_order_acq_rel)) ClearAccumulatedLocked();
    bool sums = (mode & kVUMeterRms) != 0;
    for (int i = 0; i < m_channels; ++i) {
        AccChannel& a = m_acc[i];
        // Strictly greater, so the peak time stays at the first frame that reached the maximum.
        // All channels share that one time.
        if (values[i].peak > a.peak.load(std::memory_order_relaxed)) {
            a.peak.store(values[i].peak, std::memory_order_relaxed);
            m_peakTime.store(mediaTime, std::memory_order_relaxed);
        }
        if (sums) a.sum.store(a.sum.load(std::memory_order_relaxed) + values[i].sumSquares, std::memory_order_relaxed);
    }
    // Only frames whose sums were added count for the RMS average.
    if (sums) m_accFrames.store(m_accFrames.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    m_accSeq.store(seq + 2, std::memory_order_release);
    return S_OK;
}

// Called only by OnFrameAdded while the counter is odd. A peak time of -1 means there is none.
void CVUMeterClient::ClearAccumulatedLocked() {
    for (int i = 0; i < m_channels; ++i) {
        m_acc[i].peak.store(Tiny(), std::memory_order_relaxed);
        m_acc[i].sum.store(0.0, std::memory_order_relaxed);
    }
    m_peakTime.store(-1, std::memory_order_relaxed);
    m_accFrames.store(0, std::memory_order_relaxed);
}

// Copies a consistent set without blocking the writer: it retries while the counter is odd or has
// moved during the copy, and gives up after 64 attempts. False also means a reset is pending; the
// output may then be partly filled and must not be used. The output needs room for every channel.
bool CVUMeterClient::ReadAccumulated(MeterChannelValue* out, LONGLONG* peakTime, ULONGLONG* frames) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (m_accResetAsked.load(std::memory_order_acquire)) return false;
        const ULONGLONG before = m_accSeq.load(std::memory_order_acquire);
        if (before & 1) continue;
        for (int i = 0; i < m_channels; ++i) {
            out[i].peak = m_acc[i].peak.load(std::memory_order_relaxed);
            out[i].sumSquares = static_cast<float>(m_acc[i].sum.load(std::memory_order_relaxed));
            out[i].reserved = 0.0f;
        }
        *peakTime = m_peakTime.load(std::memory_order_relaxed);
        *frames = m_accFrames.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // An unchanged counter proves that no frame was written during the copy.
        if (m_accSeq.load(std::memory_order_relaxed) == before) return true;
    }
    return false;
}

HRESULT CVUMeterClient::OnFrameConsumed(LONGLONG frameTime, const MeterChannelValue* values, int entries) {
    if (!values) return E_INVALIDARG;
    // Frames that ended before the last displayed position are too old to count. With a position
    // of 1000 and a duration of 100, a frame at 850 is dropped and one at 900 is kept.
    if (m_position != -1 && frameTime + (m_server ? m_server->GetFrameDuration() : 0) < m_position) return S_OK;
    const int n = std::min<int>(entries, static_cast<int>(m_consumedPeaks.size()));
    // Keeps the maximum until GetLevels takes it, so a short peak between two polls still shows.
    for (int i = 0; i < n; ++i) m_consumedPeaks[i].peak = std::max(m_consumedPeaks[i].peak, values[i].peak);
    return S_OK;
}

// ---- Levels ---------------------------------------------------------------------------------

void CVUMeterClient::ApplyBallistics(DWORD now, MeterLevels& record, int channel) {
    // Smooths in linear amplitude and converts back to decibels. With a time constant of 100 ms
    // and 50 ms elapsed, k is about 0.39, so a step from 0.1 to 1.0 reaches about 0.45, or -6.9
    // dB.
    BallisticsState& s = m_ballistics[channel];
    // Unsigned subtraction gives the right interval even when the tick count wraps.
    const float dt = static_cast<float>(static_cast<DWORD>(now - s.lastTick));
    const DWORD mode = m_mode.load();
    auto smooth = [&](float level, float& current, BYTE& moving, float attack, float release) {
        float target = std::pow(10.0f, level / 20.0f);
        // Written as a negated comparison so that a NaN also ends at the floor, which keeps the
        // logarithm finite.
        if (!(target > kBallisticsFloor)) target = kBallisticsFloor;
        float cur = current;
        if (!(cur > kBallisticsFloor)) cur = kBallisticsFloor;
        const float diff = target - cur;
        const float tau = diff >= 0 ? attack : release;
        float k;
        // Jumps to the target once the time constant has passed. This also covers a constant of 0,
        // which would otherwise be a divisor.
        if (tau <= dt) {
            k = 1.0f;
            moving = 0;
        } else {
            k = 1.0f - 1.0f / std::exp(dt / tau);
            // The moving flag makes GetLevels go on computing when the input no longer changes, so
            // the needle can finish its travel.
            if (k < 1.0f) moving = 1;
            else k = 1.0f, moving = 0;
        }
        current = cur + k * diff;
        return 20.0f * std::log10(current);
    };
    if (mode & kVUMeterRms) record.rms = smooth(record.rms, s.rms, s.rmsMoving, m_rmsAttack, m_rmsRelease);
    if (mode & kVUMeterPeak) record.peak = smooth(record.peak, s.peak, s.peakMoving, m_peakAttack, m_peakRelease);
    s.lastTick = now;
}

void CVUMeterClient::UpdateHold(DWORD now, MeterLevels& record, int channel) {
    if (!(m_mode.load() & kVUMeterHold)) {
        // Without hold mode this field carries the peak from the last accumulated read.
        record.hold = m_accLevels[channel].peak;
        return;
    }
    HoldState& h = m_hold[channel];
    const DWORD elapsed = now - h.start;
    const float held = m_lastOutput[channel].hold;
    // The 0.1 dB margin lets a steady signal renew its hold instead of flickering between holding
    // and falling.
    if (record.peak + 0.1f >= held) {
        record.hold = record.peak;
        h = HoldState{record.peak, now};
    } else if (elapsed <= m_holdTime) {
        record.hold = held;
    } else if (elapsed > m_holdClearTime) {
        record.hold = kMeterMinusInfinityDb;
    } else {
        // The fall is computed from the original level, not the last output, so the polling rate
        // does not alter it. A peak of -6 dB with 1000 ms hold and 20 ms per dB reads -31 dB after
        // 1500 ms.
        const float fall = static_cast<float>(elapsed - m_holdTime) / static_cast<float>(std::max<DWORD>(m_holdDecay, 1));
        record.hold = std::max(h.level - fall, kMeterMinusInfinityDb);
    }
}

STDMETHODIMP CVUMeterClient::GetLevels(LONG count, MeterLevels* levels) {
    if (!m_server) return E_UNEXPECTED;
    if (!levels) return E_POINTER;
    if (!m_server->CanMeter()) {
        for (LONG i = 0; i < count; ++i) levels[i].peak = levels[i].rms = kMeterMinusInfinityDb;
        return S_FALSE;
    }
    CCritSec& frameLock = m_server->FrameLock();
    // The frame lock comes before the client's own and is released after it. When either is busy,
    // S_FALSE is returned and the caller's array is left untouched.
    if (!frameLock.TryLock()) return S_FALSE;
    if (!m_lock.TryLock()) {
        frameLock.Unlock();
        return S_FALSE;
    }
    struct Unlock {
        CCritSec& a;
        CCritSec& b;
        ~Unlock() {
            b.Unlock();
            a.Unlock();
        }
    } unlock{frameLock, m_lock};
    if (m_mode.load() == 0) return S_FALSE;
    LONGLONG position = -1;
    // The raw values land in the caller's array: a MeterLevels has the layout of a channel value.
    MeterChannelValue* raw = reinterpret_cast<MeterChannelValue*>(levels);
    HRESULT hr = m_server->LookupFrame(&position, count, raw);
    if (FAILED(hr)) return hr;
    const DWORD now = GetTickCount();
    bool changed = false;
    for (LONG i = 0; i < count; ++i) {
        if (i >= m_channels) {
            levels[i].peak = levels[i].rms = kMeterMinusInfinityDb;
            continue;
        }
        // Copied out first, because writing levels[i] below overwrites the same bytes.
        MeterChannelValue value = raw[i];
        if (m_consumedPeaks[i].peak > value.peak) value.peak = m_consumedPeaks[i].peak;
        // Taken over by this poll; the next one gathers its own maximum.
        m_consumedPeaks[i].peak = Tiny();
        const BallisticsState& s = m_ballistics[i];
        MeterLevels record;
        // The last output is reused only when both needles are at rest, the value is not over
        // level and it differs too little from the last computed one.
        if (!s.peakMoving && !s.rmsMoving && !m_server->IsOverLevel(value) &&
            m_server->IsUnchanged(value, m_lastRaw[i], m_changeThreshold)) {
            record = m_lastOutput[i];
            UpdateHold(now, record, i);
            // Idle time must not count as smoothing time: after five quiet seconds the next change
            // would otherwise jump straight to its target.
            m_ballistics[i].lastTick = now;
        } else {
            m_lastRaw[i] = value;
            // Converts in place: afterwards the three fields are read as peak, RMS and hold.
            hr = m_server->ComputeLevels(this, &value, FALSE);
            if (FAILED(hr)) return hr;
            record = MeterLevels{value.peak, value.sumSquares, value.reserved};
            ApplyBallistics(now, record, i);
            UpdateHold(now, record, i);
            // Stored after UpdateHold, which still needs the previous held level.
            m_lastOutput[i] = record;
            changed = true;
        }
        levels[i] = record;
    }
    m_position = position;
    return changed ? S_OK : S_FALSE;
}

STDMETHODIMP CVUMeterClient::GetAccumulatedLevels(LONG count, MeterLevels* levels) {
    if (!m_server) return E_UNEXPECTED;
    if (!levels) return E_INVALIDARG;
    if (m_mode.load() == 0) return S_FALSE;
    if (!m_server->CanMeter()) {
        for (LONG i = 0; i < count; ++i) levels[i].peak = levels[i].rms = kMeterMinusInfinityDb;
        return S_FALSE;
    }
    if (!m_lock.TryLock()) return S_FALSE;
    struct Unlock {
        CCritSec& a;
        ~Unlock() { a.Unlock(); }
    } unlock{m_lock};
    LONGLONG peakTime = -1;
    ULONGLONG frames = 0;
    // When no consistent copy can be had, the channels read as empty rather than mixing values of
    // different frames.
    if (!m_acc || !ReadAccumulated(m_accScratch.data(), &peakTime, &frames)) {
        for (auto& v : m_accScratch) v = MeterChannelValue{Tiny(), 0.0f, 0.0f};
        frames = 0;
    }
    // Frame count and sums come from the same copy; an average over mismatched ones would be
    // wrong.
    m_accFramesSeen = frames;
    for (LONG i = 0; i < count; ++i) {
        if (i >= m_channels) {
            levels[i].peak = levels[i].rms = kMeterMinusInfinityDb;
            continue;
        }
        MeterChannelValue value = m_accScratch[i];
        HRESULT hr = m_server->ComputeLevels(this, &value, TRUE);
        if (FAILED(hr)) return hr;
        m_accLevels[i] = MeterLevels{value.peak, value.sumSquares, value.reserved};
        levels[i] = m_accLevels[i];
    }
    return S_OK;
}

STDMETHODIMP CVUMeterClient::GetPeakTime(LONGLONG* time) {
    if (!time) return E_INVALIDARG;
    // A pending reset already reads as "no time", even though the old one is still stored.
    LONGLONG t = m_accResetAsked.load() ? -1 : m_peakTime.load();
    if (t == -1) return VFW_E_MEDIA_TIME_NOT_SET;
    *time = t;
    return S_OK;
}

STDMETHODIMP CVUMeterClient::ResetLevels() { return ResetLevels(FALSE); }

HRESULT CVUMeterClient::ResetLevels(BOOL keepHeldPeaks) {
    MeterLockHold lock(m_lock);
    // With -1, OnFrameConsumed accepts frames of any time again, as it must after a jump
    // backwards.
    m_position = -1;
    const float tiny = Tiny();
    for (int i = 0; i < m_channels; ++i) {
        m_lastRaw[i].peak = tiny;
        m_lastRaw[i].sumSquares = 0.0f;
        m_consumedPeaks[i].peak = tiny;
        // Kept, the held peak goes on holding and falling from where and when it was set.
        const float held = keepHeldPeaks ? m_lastOutput[i].hold : kMeterMinusInfinityDb;
        m_lastOutput[i] = MeterLevels{kMeterMinusInfinityDb, kMeterMinusInfinityDb, held};
        // The needles restart from a tiny amplitude, which ApplyBallistics raises to its floor.
        m_ballistics[i].rms = tiny;
        m_ballistics[i].peak = tiny;
    }
    return S_OK;
}

STDMETHODIMP CVUMeterClient::ResetAccumulated() {
    MeterLockHold lock(m_lock);
    // The audio thread clears the values at its next frame; readers see the reset at once.
    m_accResetAsked.store(true, std::memory_order_release);
    // Only the converted copies are cleared here; the running values are written by the audio
    // thread alone.
    for (int i = 0; i < m_channels; ++i) m_accLevels[i].peak = kMeterMinusInfinityDb;
    m_accFramesSeen = 0;
    return S_OK;
}
