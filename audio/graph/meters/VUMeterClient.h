// A meter client: one view's face on a meter server. It picks the frame being heard, converts it
// to decibels, smooths it (attack and release), holds the peaks, and keeps the highest peak and
// the RMS since its last reset.
//
// The accumulated values are folded in on the audio thread (OnFrameAdded) and read by views
// through a sequence word, so neither side waits for the other; a reset asked for by a view is
// carried out by the next frame and seen at once by the readers.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/engine/MeterKernels.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "foundation/CritSec.h"
#include "platform/dshow/BaseUnknown.h"
#include "platform/mfc/String.h"

class CVUMeterServer;

struct BallisticsState {
    float rms;
    float peak;
    DWORD lastTick;
    BYTE peakMoving;
    BYTE rmsMoving;
};

struct HoldState {
    float level;
    DWORD start;
};

// Trims white space at both ends, then '=' becomes '-', ';' becomes ',' and '"' becomes '\''.
void SanitizeNameText(CString& text);

class CVUMeterClient : public CUnknown, public IVUMeter {
public:
    // Takes a reference on the server.
    explicit CVUMeterClient(CVUMeterServer* server);
    ~CVUMeterClient() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    STDMETHODIMP SetMode(DWORD flags) override;
    STDMETHODIMP GetMode(DWORD* flags) override;
    STDMETHODIMP SetChangeThreshold(float db) override;
    STDMETHODIMP GetChangeThreshold(float* db) override;
    STDMETHODIMP SetHoldTime(DWORD milliseconds) override;
    STDMETHODIMP SetHoldDecay(DWORD millisecondsPerDb) override;
    STDMETHODIMP SetPeakBallistics(DWORD attackMs, DWORD releaseMs) override;
    STDMETHODIMP SetRmsBallistics(DWORD attackMs, DWORD releaseMs) override;
    STDMETHODIMP GetFormat(WAVEFORMATEX* format) override;
    STDMETHODIMP GetLevels(LONG count, MeterLevels* levels) override;
    STDMETHODIMP GetAccumulatedLevels(LONG count, MeterLevels* levels) override;
    STDMETHODIMP GetPeakTime(LONGLONG* time) override;
    STDMETHODIMP ResetLevels() override;
    STDMETHODIMP ResetAccumulated() override;

    // ---- Called by the server ---------------------------------------------------------------
    // keepHeldPeaks: the held peaks stay (a restart the user should not see on the meters).
    HRESULT ResetLevels(BOOL keepHeldPeaks);
    // Under the server's state lock.
    HRESULT SetFormat(const WAVEFORMATEX* format);
    // Audio thread: the frame's values fold into the accumulated ones.
    HRESULT OnFrameAdded(LONGLONG mediaTime, const MeterChannelValue* values);
    // View thread, inside the server's lookup: a heard frame.
    HRESULT OnFrameConsumed(LONGLONG frameTime, const MeterChannelValue* values, int entries);
    // Frames whose sums are in the accumulated RMS.
    ULONGLONG AccumulatedFrames() const { return m_accFramesSeen; }

private:
    struct AccChannel {
        std::atomic<float> peak{0};
        std::atomic<double> sum{0};
    };

    HRESULT AllocChannels(int channels);
    void ApplyBallistics(DWORD now, MeterLevels& record, int channel);
    void UpdateHold(DWORD now, MeterLevels& record, int channel);
    void ClearAccumulatedLocked();
    // Copies the accumulated values consistently; false while a reset is pending.
    bool ReadAccumulated(MeterChannelValue* out, LONGLONG* peakTime, ULONGLONG* frames);

    CCritSec m_lock;
    WAVEFORMATEX m_format{};
    CVUMeterServer* m_server;
    std::atomic<DWORD> m_mode{0};
    float m_changeThreshold = 0.0f;
    DWORD m_holdDecay = 40;
    DWORD m_holdTime = 750;
    DWORD m_holdClearTime = 40 * 144;
    float m_rmsAttack = 0.0f, m_rmsRelease = 0.0f;
    float m_peakAttack = 0.0f, m_peakRelease = 0.0f;
    int m_channels = 0;
    std::vector<MeterChannelValue> m_lastRaw;
    std::vector<MeterLevels> m_lastOutput;
    std::vector<MeterLevels> m_accLevels;
    std::vector<MeterChannelValue> m_consumedPeaks;
    std::vector<MeterChannelValue> m_accScratch;
    LONGLONG m_position = -1;
    std::vector<BallisticsState> m_ballistics;
    std::vector<HoldState> m_hold;

    // Accumulated state: written by the audio thread only, between two steps of m_accSeq.
    std::unique_ptr<AccChannel[]> m_acc;
    std::atomic<ULONGLONG> m_accSeq{0};
    std::atomic<LONGLONG> m_peakTime{-1};
    std::atomic<ULONGLONG> m_accFrames{0};
    std::atomic<bool> m_accResetAsked{false};
    ULONGLONG m_accFramesSeen = 0;  // as last read by a view, for the RMS average
};
