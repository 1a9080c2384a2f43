// A device set over virtual wave devices, with the engine's side played by test objects: a host
// that answers the UI through the headless display and sleeps on the virtual clock, and an
// engine whose graph plays PCM held in memory into output 0.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/dshow/MediaSample.h"
#include "platform/mm/WaveVirtual.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDeviceSet.h"

namespace devsettest {

std::u16string U16(const std::string& s);

struct TestHost final : IWaveDevSetHost {
    bool virtualSleep = true;
    std::vector<DWORD> sleeps;
    std::vector<DWORD> notices;
    LONG diskBytes = 128 * 1024;
    BOOL IsGraphUnderEdit() override { return FALSE; }
    void SendDocumentNotice(DWORD code) override { notices.push_back(code); }
    LONG GetDiskBufferBytes() override { return diskBytes; }
    void Sleep(DWORD milliseconds) override;
    void ShowMessage(UINT stringId, LONG insert1, LONG insert2) override;
    INT_PTR ShowBadFormatDialog(CWaveDevSet& set) override;
    void SetWaitCursor(BOOL) override {}
};

// A media sample over a buffer the graph owns (nothing is allocated per pull).
class BufferSample final : public IMediaSample {
public:
    BYTE* data = nullptr;
    LONG size = 0;
    LONG length = 0;
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetPointer(BYTE** buffer) override;
    STDMETHODIMP_(LONG) GetSize() override { return size; }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    STDMETHODIMP IsSyncPoint() override { return S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return length; }
    STDMETHODIMP SetActualDataLength(LONG n) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
};

// The output source: float PCM in memory, one device buffer per pull into output 0 of the set
// (which outlives the graph).
class PcmGraph final : public IAudioOutputPull {
public:
    PcmGraph(std::vector<float> pcm, LONG channels, bool loop = false, CWaveDevSet& set = TheWaveDevSet());
    BOOL HasEnded() override;
    HRESULT Deliver() override;
    BOOL HasStreamsToFeed() override { return FALSE; }
    std::atomic<LONG> pulls{0};
    // While held, each pull delivers silence and the PCM waits (a test that joins ports after
    // the start releases it once they are joined, so nothing plays into the void).
    std::atomic<bool> held{false};
    // The timeline frames the pulls took (back: negative).
    std::atomic<LONGLONG> taken{0};
    // Where the next pull reads (not while streaming).
    void SetFrame(size_t frame) { m_frame = frame; }

private:
    std::vector<float> m_pcm;
    std::vector<float> m_work;
    LONG m_channels;
    bool m_loop;
    CWaveDevSet& m_set;
    size_t m_frame = 0;
    BufferSample m_sample;
};

// The render engine's side of the audio thread. Calls from the audio thread only touch atomics.
class TestEngine : public IAudioThreadHost {
public:
    explicit TestEngine(IAudioOutputPull* graph) : m_graph(graph) {}
    HRESULT GetDocument() override { return hasDocument ? S_OK : S_FALSE; }
    IAudioOutputPull* GetGraphOutput() override { return m_graph; }
    BOOL CanRender() override { return canRender.load(); }
    BOOL IsRunning() override { return TRUE; }
    void RequestDeviceRestart() override { restarts.fetch_add(1); }
    void OnEngineEvent(LONG code, HRESULT hr) override {
        lastEvent.store(code);
        lastEventResult.store(hr);
        events.fetch_add(1);
    }
    void SetBreak() override { breaks.fetch_add(1); }
    BOOL StopOnBreak() override { return FALSE; }
    void RequestStop() override {}
    int GetDiskThreadPriority() override { return diskPriority.load(); }
    void SetDiskThreadPriority(int priority) override {
        if (priority != diskPriority.exchange(priority)) priorityChanges.fetch_add(1);
    }
    void RegisterRenderThread(DWORD) override {}
    void StopRecorderAtDevicePosition() override {}

    bool hasDocument = true;
    std::atomic<BOOL> canRender{TRUE};
    std::atomic<LONG> events{0}, lastEvent{0}, breaks{0}, restarts{0};
    // The disk thread's priority as the audio thread raises and gives it back.
    std::atomic<int> diskPriority{0};
    std::atomic<LONG> priorityChanges{0};
    std::atomic<HRESULT> lastEventResult{S_OK};

protected:
    IAudioOutputPull* m_graph;
};

// Virtual devices, the MME core, a settings object over AUD.INI in a temporary folder and the
// device set attached to the host; profiling marked as done.
class DevSetFixture {
public:
    void Open(const TalvoWaveSetup& setup, bool virtualClock = true);
    void Close();
    // Streams the set until the engine was told of the end (event 3) or the limit ran out.
    bool WaitForEvent(TestEngine& engine, DWORD realMilliseconds);

    talvotest::TempDir dir;
    std::string ini;
    CConfig config{nullptr};
    TestHost host;
    bool virtualClock = false;
};

// A stereo output and a stereo input named as given.
TalvoWaveSetup TwoWaySetup(const std::string& outWav);

// Waits on the device set's delivery signal until done() holds, looked at again after each
// delivery of the main output (and each position set); FALSE when it did not within limit.
template <class Done>
bool WaitForDeliveries(CWaveDevSet& set, Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    CWaveDevSet::DeliveryWait wait(set);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const uint32_t seen = wait.Seen();
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        wait.SleepWhile(seen, DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
    }
}

// The main output's deliveries on the timeline ahead of its position: 'ahead' frames, at most
// 'limit' waiting for them. FALSE when the audio thread did not get there.
bool WaitForDeliveriesAhead(CWaveDevSet& set, LONGLONG ahead, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The frames of the main output's queue that the audio thread keeps filled: the queue less one
// buffer (the one coming back), and at most maxBuffers of them.
LONGLONG QueueLead(CWaveDevSet& set, LONG maxBuffers = 64);

// After a step of the virtual clock: waits until the audio thread has refilled the main output,
// its deliveries again ahead of the position by the queue less one buffer (less half a buffer,
// which drift correction may take), so that a step never finds the device without a buffer
// while a loaded machine holds the audio thread back. FALSE when it did not within ten seconds.
bool WaitForDeliveriesAhead(CWaveDevSet& set);

// The frames queued to the main output that its device has not played yet, counted in device
// frames (a stretched buffer holds as many as any other): what the audio thread keeps ahead while
// scrubbing too, where the timeline runs back with the deliveries.
LONGLONG QueuedAheadOfDevice(CWaveDevSet& set);

// After a step of the virtual clock, scrubbing or not: waits until the audio thread has refilled
// the main output, its queue in device frames again full but for the buffer coming back (less
// half a buffer). FALSE when it did not within ten seconds.
bool WaitForQueueRefilled(CWaveDevSet& set);

}  // namespace devsettest
