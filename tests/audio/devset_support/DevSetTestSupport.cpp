/*
 * Stands in for the engine around a device set that runs over virtual wave devices. Open installs
 * the clock, devices, driver core, settings and host in that order, and Close takes them away once
 * the set has shut down. In between, the set pulls PcmGraph, which copies PCM into its one reused
 * sample and hands that back through DeliverOutput. The wait helpers compare what was delivered or
 * queued with the position, so a test moves the clock on only when the audio thread has caught up.
 */
#include "tests/audio/devset_support/DevSetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/engine/BadFormatDlg.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/WaveDev.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/engine/drivers/Core32.h"
#include "audio/engine/drivers/DeviceList.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Thread.h"
#include "tests/support/MmPacer.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/TestDeviceSet.h"

namespace devsettest {

// Widens char by char with no decoding, so only ASCII text comes through as itself.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Each request is recorded in either mode. On the virtual clock the wait becomes a clock step, so
// no real time is spent.
void TestHost::Sleep(DWORD milliseconds) {
    sleeps.push_back(milliseconds);
    if (virtualSleep)
        TalvoClockAdvance(milliseconds);
    else
        ::Sleep(milliseconds);
}

void TestHost::ShowMessage(UINT stringId, LONG insert1, LONG insert2) { ShowDeviceSetMessage(stringId, insert1, insert2); }

INT_PTR TestHost::ShowBadFormatDialog(CWaveDevSet& set) { return CBadFormatDlg(set).DoModal(); }

STDMETHODIMP BufferSample::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // No reference is taken: the sample is a member of its graph, and AddRef and Release return
    // constants, so releasing it never frees it.
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *object = static_cast<IMediaSample*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP BufferSample::GetPointer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = data;
    return S_OK;
}

STDMETHODIMP BufferSample::SetActualDataLength(LONG n) {
    // The full capacity is allowed. A refused length leaves the earlier one in place.
    if (n < 0 || n > size) return E_INVALIDARG;
    length = n;
    return S_OK;
}

STDMETHODIMP BufferSample::GetMediaType(AM_MEDIA_TYPE** type) {
    // In DirectShow, S_FALSE with a null type means the format has not changed since the last
    // sample.
    if (type) *type = nullptr;
    return S_FALSE;
}

PcmGraph::PcmGraph(std::vector<float> pcm, LONG channels, bool loop, CWaveDevSet& set)
    : m_pcm(std::move(pcm)), m_work(size_t(65536) * 2), m_channels(channels), m_loop(loop), m_set(set) {
    // The sample points into m_work, which must therefore never be resized. Its 131072 floats are
    // 524288 bytes, or 65536 stereo frames.
    m_sample.data = reinterpret_cast<BYTE*>(m_work.data());
    m_sample.size = LONG(m_work.size() * sizeof(float));
}

BOOL PcmGraph::HasEnded() {
    if (m_loop) return FALSE;
    // Reading the last frame is not enough: frames still pending in the set's output 0 must be
    // used up too.
    return m_frame * size_t(m_channels) >= m_pcm.size() && m_set.m_pendingOutputFrames[0] == 0;
}

HRESULT PcmGraph::Deliver() {
    pulls.fetch_add(1);
    CWaveDevSet& set = m_set;
    size_t total = m_pcm.size() / size_t(m_channels);
    if (m_loop && m_frame >= total) m_frame = 0;
    // The frames the device set asks this buffer to take (more or fewer while it follows a clock
    // or scrubs); backward, the frames before the position, which moves back.
    BOOL scrubbing = FALSE, backward = FALSE;
    const LONG cycle = set.GetCycleFrames(&scrubbing, &backward);
    // Only what the pending frames leave open is wanted: a cycle of 441 with 100 pending asks for
    // 341, and more pending than the cycle asks for 0.
    size_t want = size_t(std::max<LONG>(cycle - set.m_pendingOutputFrames[0], 0));
    if (want > m_work.size() / size_t(m_channels)) want = m_work.size() / size_t(m_channels);
    // Neither m_frame nor taken moves here, so the PCM starts where it stood once held is cleared.
    if (held.load(std::memory_order_acquire)) {
        std::memset(m_work.data(), 0, want * size_t(m_channels) * sizeof(float));
        m_sample.length = LONG(want * size_t(m_channels) * sizeof(float));
        return set.DeliverOutput(0, &m_sample, m_channels);
    }
    taken.fetch_add(LONGLONG(backward ? -LONGLONG(want) : LONGLONG(want)), std::memory_order_relaxed);
    if (backward) {
        // At frame 1000 a pull of 441 moves back to 559 and copies 559 to 999 in forward order. At
        // frame 300 it gives only 300 frames, as nothing lies before the start.
        size_t n = std::min(want, m_frame);
        m_frame -= n;
        if (n) std::memcpy(m_work.data(), m_pcm.data() + m_frame * size_t(m_channels), n * size_t(m_channels) * sizeof(float));
        m_sample.length = LONG(n * size_t(m_channels) * sizeof(float));
        return set.DeliverOutput(0, &m_sample, m_channels);
    }
    // A looped source goes on from its start within the pull.
    size_t n = 0;
    while (n < want) {
        if (m_loop && m_frame >= total) m_frame = 0;
        // With 1000 frames in all, position 900 and 441 wanted, the first copy takes 100; a loop
        // then takes 341 from the start, while a plain source stops short at 100. Empty PCM gives
        // 0 and leaves the loop, even when looped.
        const size_t k = m_frame < total ? std::min(want - n, total - m_frame) : 0;
        if (!k) break;
        std::memcpy(m_work.data() + n * size_t(m_channels), m_pcm.data() + m_frame * size_t(m_channels),
                    k * size_t(m_channels) * sizeof(float));
        m_frame += k;
        n += k;
    }
    m_sample.length = LONG(n * size_t(m_channels) * sizeof(float));
    return set.DeliverOutput(0, &m_sample, m_channels);
}

void DevSetFixture::Open(const TalvoWaveSetup& setup, bool useVirtualClock) {
    virtualClock = useVirtualClock;
    if (virtualClock) {
        TalvoClockUseVirtual(true);
        TalvoClockSet(1000000);
    }
    ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
    ASSERT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeMME, &config), S_OK);
    ini = dir.file("AUD.INI");
    config.SetPath(U16(ini).c_str());
    // Marked as profiled, so opening the set does not offer the wave profiler.
    config.m_profiledMME = 1;
    config.m_defaultSampleRate = 44100;
    config.m_bitsPerSample = 16;
    config.m_mainOutput = 0;
    config.m_mainInput = 0;
    TheWaveDevSet().AttachConfig(&config);
    ASSERT_EQ(BuildDeviceList(config, TheWaveDevSet()), S_OK);
    ResetWaveDevSet(TheWaveDevSet());
    TheWaveDevSet().Attach(&host, nullptr);
    // Errors left by the setup or an earlier test are cleared, so a test reads only its own.
    SetLastEngineErrorWord(S_OK);
}

void DevSetFixture::Close() {
    // Shutdown comes first, while host, settings and driver core are still attached. The virtual
    // devices go only after TalvoMmWaitIdle, and the real clock comes back last.
    TheWaveDevSet().Shutdown();
    TheWaveDevSet().Attach(nullptr, nullptr);
    ResetWaveDevSet(TheWaveDevSet());
    TheWaveDevSet().AttachConfig(nullptr);
    ReleaseDriverCore(TheWaveDevSet());
    TalvoMmWaitIdle();
    TalvoWaveResetVirtualDevices();
    if (virtualClock) TalvoClockUseVirtual(false);
}

bool DevSetFixture::WaitForEvent(TestEngine& engine, DWORD realMilliseconds) {
    // The limit counts the 2 ms real sleeps, which give the audio thread time to run; 1000 allows
    // 500 passes. The look after the loop catches an event that came during the last sleep.
    for (DWORD t = 0; t < realMilliseconds; t += 2) {
        if (engine.events.load()) return true;
        if (virtualClock) TalvoMmAdvance(5);
        ::Sleep(2);
    }
    return engine.events.load() != 0;
}

bool WaitForDeliveriesAhead(CWaveDevSet& set, LONGLONG ahead, std::chrono::milliseconds limit) {
    return WaitForDeliveries(
        set, [&] { return set.m_deliveredPosition.load(std::memory_order_acquire) >= set.GetPosition() + ahead; },
        limit);
}

LONGLONG QueueLead(CWaveDevSet& set, LONG maxBuffers) {
    const DriverStreamHandle* main = set.m_mainOutput ? set.m_mainOutput->m_handle : nullptr;
    // Four buffers of 441 frames give 3 * 441 = 1323. Without a main output two buffers are
    // assumed, which gives one. The upper bound is raised to at least 1 because std::clamp needs
    // its bounds in order.
    return LONGLONG(std::clamp<LONG>((main ? main->baseBufferCount : 2) - 1, 1, std::max<LONG>(maxBuffers, 1))) *
           set.m_bufferFrames;
}

bool WaitForDeliveriesAhead(CWaveDevSet& set) {
    return WaitForDeliveriesAhead(set, QueueLead(set) - set.m_bufferFrames / 2);
}

LONGLONG QueuedAheadOfDevice(CWaveDevSet& set) {
    if (!set.m_mainOutput) return 0;
    // Both counted from the position last set: the frames queued since, the device's since.
    const LONGLONG queued = set.m_outputPosition.load() - set.m_startPosition.load();
    // The unsigned 32-bit difference stays right when the device counter wraps: from 0xFFFFFF00 to
    // 0x00000100 is 512 frames.
    const DWORD played = DWORD(set.m_mainOutput->GetDevicePosition() - DWORD(set.m_startDeviceClock.load()));
    return queued - LONGLONG(played);
}

bool WaitForQueueRefilled(CWaveDevSet& set) {
    const LONGLONG ahead = QueueLead(set) - set.m_bufferFrames / 2;
    return WaitForDeliveries(set, [&] { return QueuedAheadOfDevice(set) >= ahead; });
}

TalvoWaveSetup TwoWaySetup(const std::string& outWav) {
    TalvoWaveDevice out;
    out.name = u"Virtual Out";
    out.wavPath = outWav;
    TalvoWaveDevice in;
    in.name = u"Virtual In";
    TalvoWaveSetup setup;
    setup.outputs = {out};
    setup.inputs = {in};
    return setup;
}

}  // namespace devsettest
