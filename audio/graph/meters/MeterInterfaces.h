// What views and the topology manager see of a metered point: a meter client's IVUMeter and the
// level history of IVUMeterHistory. -1.0e30 stands for minus infinity decibels.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaSample.h"
#include "platform/mm/WaveFormat.h"

extern const IID IID_IVUMeter;
extern const IID IID_IVUMeterHistory;

// Mode flags of a client; the server ORs them into its meter flags.
enum : DWORD {
    kVUMeterPeak = 1,
    kVUMeterRms = 2,
    kVUMeterHold = 4,
};

constexpr float kMeterMinusInfinityDb = -1.0e30f;

// Output per channel, in the 12 bytes of a MeterChannelValue: decibels.
struct MeterLevels {
    float peak;
    float rms;
    float hold;
};
static_assert(sizeof(MeterLevels) == 12, "levels share the 12 bytes of a meter channel value");

struct IVUMeter : public IUnknown {
    STDMETHOD(SetMode)(DWORD flags) PURE;
    STDMETHOD(GetMode)(DWORD* flags) PURE;
    STDMETHOD(SetChangeThreshold)(float db) PURE;
    STDMETHOD(GetChangeThreshold)(float* db) PURE;
    STDMETHOD(SetHoldTime)(DWORD milliseconds) PURE;
    STDMETHOD(SetHoldDecay)(DWORD millisecondsPerDb) PURE;
    STDMETHOD(SetPeakBallistics)(DWORD attackMs, DWORD releaseMs) PURE;
    STDMETHOD(SetRmsBallistics)(DWORD attackMs, DWORD releaseMs) PURE;
    STDMETHOD(GetFormat)(WAVEFORMATEX* format) PURE;
    STDMETHOD(GetLevels)(LONG count, MeterLevels* levels) PURE;
    STDMETHOD(GetAccumulatedLevels)(LONG count, MeterLevels* levels) PURE;
    STDMETHOD(GetPeakTime)(LONGLONG* time) PURE;
    STDMETHOD(ResetLevels)() PURE;
    STDMETHOD(ResetAccumulated)() PURE;
};

// The level history: one record per meter frame (or group of frames) of one float32 peak per
// channel, kept in a temporary file while the recording lasts.
struct IVUMeterHistory : public IUnknown {
    // E_INVALIDARG for a null folder or a decimation of 0.
    STDMETHOD(StartRecording)(DWORD cacheBlocks, DWORD pagesPerBlock, DWORD decimation, LPCWSTR folder) PURE;
    STDMETHOD(StopRecording)() PURE;
    STDMETHOD(ResetRecording)() PURE;
    STDMETHOD_(BOOL, IsStopped)() PURE;
    STDMETHOD(GetChannelCount)(DWORD* channels) PURE;
    STDMETHOD(GetRecordDuration)(LONGLONG* duration) PURE;
    STDMETHOD(GetRecordCount)(LONGLONG* count) PURE;
    STDMETHOD(GetBlockPages)(DWORD* pages) PURE;
    STDMETHOD(BeginCapture)(LONGLONG position, LONGLONG* recordCount) PURE;
    // Ending the last capture writes every full block and answers the first write failure of
    // the recording, if any.
    STDMETHOD(EndCapture)(LONGLONG* recordCount) PURE;
    STDMETHOD(ReadRecords)(LONGLONG first, LONG count, void* buffer, LONG* recordsRead) PURE;
    // How the recording went: records lost because the writer fell behind (their places read as
    // silence), and the first write failure (S_OK when none). Either out may be null.
    STDMETHOD(GetRecordingStatus)(ULONGLONG* droppedRecords, HRESULT* writeFailure) PURE;
};
