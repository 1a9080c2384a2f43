// A scripted meter client: the test sets the format and the levels the next reads return, and
// counts what the meter asked.
#pragma once

#include <algorithm>
#include <vector>

#include "audio/graph/meters/MeterInterfaces.h"
#include "platform/mm/WaveFormat.h"

namespace metertest {

// Counts its references but does not delete itself at zero, because tests hold it as a member or a
// local variable. It must outlive the controls bound to it.
class FakeMeter : public IVUMeter {
public:
    // Reported by the next GetFormat, so a test can change the channel count while a meter is
    // bound.
    WORD channels = 2;
    HRESULT formatResult = S_OK;
    DWORD mode = 0;
    // Eleven channels, starting at -1e30 dB, far below the floor of any range, so a fresh client
    // reads as silence.
    std::vector<MeterLevels> levels = std::vector<MeterLevels>(11, MeterLevels{-1e30f, -1e30f, -1e30f});
    std::vector<MeterLevels> held = std::vector<MeterLevels>(11, MeterLevels{-1e30f, -1e30f, -1e30f});
    LONGLONG peakTime = 0;
    int levelReads = 0, resets = 0, resetAccumulated = 0, peakTimeReads = 0;

    // Every channel at the same peak (RMS 3 dB under it), the held maximum rising with it.
    void SetAll(float peak) {
        for (MeterLevels& l : levels) l = MeterLevels{peak, peak - 3.0f, peak};
        // After SetAll(-3) and SetAll(-12) the levels are at -12 with RMS -15, while the held peak
        // stays at -3 and its RMS at -6. The hold field of the held levels is not raised.
        for (MeterLevels& h : held) h.peak = std::max(h.peak, peak), h.rms = std::max(h.rms, peak - 3.0f);
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IVUMeter) {
            *object = static_cast<IVUMeter*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // No delete at zero; tests compare the count to see whether a reference was given back.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP SetMode(DWORD flags) override {
        mode = flags;
        return S_OK;
    }
    STDMETHODIMP GetMode(DWORD* flags) override {
        *flags = mode;
        return S_OK;
    }
    STDMETHODIMP SetChangeThreshold(float) override { return S_OK; }
    STDMETHODIMP GetChangeThreshold(float* db) override {
        *db = 0.0f;
        return S_OK;
    }
    STDMETHODIMP SetHoldTime(DWORD) override { return S_OK; }
    STDMETHODIMP SetHoldDecay(DWORD) override { return S_OK; }
    STDMETHODIMP SetPeakBallistics(DWORD, DWORD) override { return S_OK; }
    STDMETHODIMP SetRmsBallistics(DWORD, DWORD) override { return S_OK; }
    STDMETHODIMP GetFormat(WAVEFORMATEX* format) override {
        // On a scripted failure the caller's structure is left untouched.
        if (FAILED(formatResult)) return formatResult;
        *format = WAVEFORMATEX{};
        format->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        format->nChannels = channels;
        format->nSamplesPerSec = 44100;
        format->wBitsPerSample = 32;
        return S_OK;
    }
    STDMETHODIMP GetLevels(LONG count, MeterLevels* out) override {
        ++levelReads;
        // Copies at most eleven entries. A caller asking for 16 gets eleven, and the rest of its
        // buffer keeps what it held.
        std::copy(levels.begin(), levels.begin() + std::min<LONG>(count, 11), out);
        return S_OK;
    }
    STDMETHODIMP GetAccumulatedLevels(LONG count, MeterLevels* out) override {
        std::copy(held.begin(), held.begin() + std::min<LONG>(count, 11), out);
        return S_OK;
    }
    STDMETHODIMP GetPeakTime(LONGLONG* time) override {
        // Lets a test see how often a meter went to fetch the time of a new peak.
        ++peakTimeReads;
        *time = peakTime;
        return S_OK;
    }
    STDMETHODIMP ResetLevels() override {
        // Just counted: the scripted levels stay as they are.
        ++resets;
        return S_OK;
    }
    STDMETHODIMP ResetAccumulated() override {
        ++resetAccumulated;
        // Drops the held maxima but not the current levels, so the next SetAll raises the maxima
        // again from silence.
        for (MeterLevels& h : held) h = MeterLevels{-1e30f, -1e30f, -1e30f};
        return S_OK;
    }
    // Starts at one for the test that owns the object: two while a meter is bound, one again after
    // it lets go.
    ULONG refs = 1;
};

}  // namespace metertest
