// The meter server of one metered point of the graph. The audio thread hands it every buffer
// (MeterSample); it cuts the audio into meter frames, measures each channel's peak and sum of
// squares, and keeps the recent frames in a ring that the clients (views) read against the
// reference clock, so the meters show what is being heard. The same object records a level
// history into a temporary file (IVUMeterHistory, VUMeterHistory.cpp).
//
// Real time: MeterSample only tries the state lock (a busy lock, held by a control operation,
// leaves the buffer unmetered and its length counted, so frame times stay right), allocates
// nothing, does no file I/O and never waits for a view. The ring's slots are written with a
// sequence word each, so a view reading an old slot sees when it was overwritten.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/engine/MeterKernels.h"
#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/meters/VUMeterHistoryBlocks.h"
#include "foundation/CritSec.h"
#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/ReferenceClock.h"

class CVUMeterClient;

// The empty channel value: the smallest normal float as peak, no sum.
MeterChannelValue EmptyMeterChannelValue();
// 20 log10 |x|, or -1.0e30 below 1e-30.
float AmplitudeToDb(float x);

// Sample kinds; the integer kinds above 16 bits are converted to float before metering, so they
// share the float kinds' measures.
enum VUMeterSampleKind : LONG {
    kMeterPcm16 = 0,
    kMeterFloat32 = 1,
    kMeterFloat64 = 2,
    kMeterPcm24 = 3,
    kMeterPcm32 = 4,
};

class CVUMeterServer : public CUnknown, public IVUMeterHistory {
public:
    // frameLength in the units of timeFormat (TIME_FORMAT_MEDIA_TIME: 100 ns; TIME_FORMAT_SAMPLE:
    // samples, low half). Frames shorter than 1 ms (or 1 sample) are taken as that long.
    CVUMeterServer(LONGLONG frameLength, const GUID* timeFormat, IReferenceClock* clock, IUnknown* outer);
    ~CVUMeterServer() override;

    // Nodes take their frame length from the engine setting in milliseconds; below 1 is 1.
    static LONGLONG FrameLengthFromSetting(LONG meterFrameSizeMs);
    // A node's meter in media time with frames of that setting; one reference for the caller.
    // E_OUTOFMEMORY (recorded) when it cannot be made.
    static HRESULT CreateNodeMeter(LONG meterFrameSizeMs, CVUMeterServer** meter);
    // IEEE float at the engine's mix width (bits 32 or 64); 0 channels are taken as 2.
    HRESULT SetMixFormat(WORD bits, DWORD channels, DWORD sampleRate);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // ---- Graph side ----------------------------------------------------------------------
    HRESULT SetFormat(const WAVEFORMATEX* format);
    HRESULT SetClock(IReferenceClock* clock);
    HRESULT SetTimeMode(LONG mode);
    HRESULT SetFixedCapacity(BOOL fixed);
    // keepHeldPeaks: the clients keep their held peaks through the reset.
    HRESULT ResetMeters(BOOL keepHeldPeaks = FALSE);
    HRESULT ResetAccumulatedLevels();
    HRESULT MeterSample(IMediaSample* sample);
    bool CanMeter();
    HRESULT CreateMeter(IVUMeter** meter);
    HRESULT RemoveMeter(CVUMeterClient* client);
    // in/out position (-1: now), n entries.
    HRESULT LookupFrame(LONGLONG* position, LONG count, MeterChannelValue* values);
    HRESULT ComputeLevels(CVUMeterClient* client, MeterChannelValue* value, BOOL accumulated);
    bool IsOverLevel(const MeterChannelValue& value) const;
    bool IsUnchanged(const MeterChannelValue& now, const MeterChannelValue& before, float threshold) const;
    HRESULT UpdateMeterFlags();

    // ---- Interleaved data the node has at hand (also used by MeterSample) -------------------
    // data null: the samples are silence and skipped.
    HRESULT MeterBuffer(const void* data, LONGLONG frames, REFERENCE_TIME start);

    // ---- Queries -------------------------------------------------------------------------
    LONG GetSamplesPerFrame() const { return m_samplesPerFrame; }
    REFERENCE_TIME GetFrameDuration() const { return m_frameDuration; }
    LONG GetSampleKind() const { return m_sampleKind; }
    ULONGLONG GetFramesAdded() const { return m_framesAdded.load(std::memory_order_acquire); }
    LONG GetRingCapacity() const { return m_ringCapacity.load(std::memory_order_acquire); }
    // The clients (views' meters) it has now.
    LONG GetClientCount() const { return m_clientCount.load(std::memory_order_acquire); }
    // Buffers the audio thread met with the state lock busy (metered as silence).
    ULONGLONG GetMissedBuffers() const { return m_missedBuffers.load(std::memory_order_relaxed); }
    IReferenceClock* PeekClock() const { return m_clock; }
    CCritSec& FrameLock() { return m_frameLock; }

    // ---- IVUMeterHistory -------------------------------------------------------------------
    STDMETHODIMP StartRecording(DWORD cacheBlocks, DWORD pagesPerBlock, DWORD decimation, LPCWSTR folder) override;
    STDMETHODIMP StopRecording() override;
    STDMETHODIMP ResetRecording() override;
    STDMETHODIMP_(BOOL) IsStopped() override;
    STDMETHODIMP GetChannelCount(DWORD* channels) override;
    STDMETHODIMP GetRecordDuration(LONGLONG* duration) override;
    STDMETHODIMP GetRecordCount(LONGLONG* count) override;
    STDMETHODIMP GetBlockPages(DWORD* pages) override;
    STDMETHODIMP BeginCapture(LONGLONG position, LONGLONG* recordCount) override;
    STDMETHODIMP EndCapture(LONGLONG* recordCount) override;
    STDMETHODIMP ReadRecords(LONGLONG first, LONG count, void* buffer, LONG* recordsRead) override;
    STDMETHODIMP GetRecordingStatus(ULONGLONG* droppedRecords, HRESULT* writeFailure) override;

private:
    struct RingSlot {
        std::atomic<ULONGLONG> seq{0};    // odd while being written
        std::atomic<ULONGLONG> index{0};  // which frame (count of frames pushed before it)
        std::atomic<LONGLONG> time{-1};
    };

    HRESULT AllocFormatBuffers();
    void FreeFormatBuffers();
    HRESULT MeterSamples(IMediaSample** samples, LONG n);
    HRESULT MeterLocked(const void* data, LONGLONG frames, REFERENCE_TIME start);
    void RunKernel(MeterChannelValue* values, int channels, const void* data, int frames);
    HRESULT CompleteFrame();
    HRESULT SkipSamples(LONGLONG n);
    HRESULT AddFrame(REFERENCE_TIME mediaTime, REFERENCE_TIME frameTime, const MeterChannelValue* values);
    HRESULT PushFrame(REFERENCE_TIME frameTime, const MeterChannelValue* values, REFERENCE_TIME now);
    bool ReadSlot(ULONGLONG index, LONGLONG* time, MeterChannelValue* values);
    void ResetRing();
    bool HasCapture() const;
    int Entries() const { return m_entries; }

    // History (VUMeterHistory.cpp).
    void RecordCapturedFrame(REFERENCE_TIME frameTime, const MeterChannelValue* values);
    HRESULT RecordFrame(const MeterChannelValue* values);
    void AppendRecord();
    void SkipRecords(ULONGLONG n);
    void HistoryGeometry();
    void StopWriter();
    void StartWriter();
    void WriterLoop();
    HRESULT FlushWriter(DWORD timeoutMs);
    HRESULT ReadBlock(LONGLONG index, BYTE* buffer);
    bool CopyFromPool(ULONGLONG p, LONG k, BYTE* out);

    // ---- Format and frame geometry (state lock) ------------------------------------------
    WAVEFORMATEX m_format{};
    LONG m_channels = 0;
    LONG m_sampleRate = 0;
    LONG m_bytesPerSampleFrame = 0;
    std::atomic<LONG> m_bytesPerFrameSeen{0};  // read without the lock by a missed buffer
    LONG m_sampleKind = kMeterFloat32;
    LONG m_samplesPerFrame = 0;
    REFERENCE_TIME m_frameDuration = 0;
    const GUID* m_timeFormat;
    std::atomic<LONG> m_timeMode{0};
    IReferenceClock* m_clock = nullptr;
    std::atomic<bool> m_hasClock{false};
    int m_entries = 0;  // channels plus the pad entry
    bool m_buffersReady = false;
    std::atomic<bool> m_hasFormat{false};  // a format with its buffers, for the views' checks

    // ---- Metering state (audio thread, under the state lock) ------------------------------
    LONGLONG m_streamOrigin = -1;
    REFERENCE_TIME m_mediaTime = 0;
    ULONGLONG m_samplesMetered = 0;
    LONGLONG m_samplesLeft = 0;
    std::atomic<ULONGLONG> m_framesAdded{0};
    std::atomic<LONGLONG> m_missedSamples{0};
    std::atomic<ULONGLONG> m_missedBuffers{0};
    std::vector<IMediaSample*> m_pairSlots;
    LONGLONG m_currentTime = -1;
    std::vector<MeterChannelValue> m_current;

    // ---- Ring: written by the audio thread, read and consumed by views under the frame lock.
    // Slots are fixed once the format is set; the capacity grows within them.
    std::unique_ptr<RingSlot[]> m_slots;
    std::unique_ptr<std::atomic<float>[]> m_slotValues;  // slots x entries x 3
    LONG m_slotCount = 0;
    LONG m_initialCapacity = 0;
    std::atomic<LONG> m_ringCapacity{0};
    std::atomic<ULONGLONG> m_written{0};
    std::atomic<ULONGLONG> m_read{0};
    std::atomic<BOOL> m_fixedCapacity{FALSE};

    // ---- View side (frame lock) ------------------------------------------------------------
    std::vector<MeterChannelValue> m_display;
    std::vector<MeterChannelValue> m_scratch;

    // ---- Clients -------------------------------------------------------------------------
    std::vector<CVUMeterClient*> m_clients;  // sorted; changed under state and client-set locks
    std::atomic<LONG> m_clientCount{0};
    std::atomic<DWORD> m_meterFlags{0};

    CCritSec m_stateLock;
    CCritSec m_clientLock;
    CCritSec m_frameLock;
    CCritSec m_clockLock;

    // ---- History -------------------------------------------------------------------------
    HistoryRecorder m_history;
};
