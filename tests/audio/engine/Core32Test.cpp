/*
 * Exercises the WinMM driver core against virtual wave devices on a virtual clock, so that timing
 * can be checked to the millisecond. The fixture installs the devices, selects the MME core in the
 * shared device set and undoes both afterwards. The streaming tests take a stream handle through
 * create, open, prepare, queue, completion, unprepare, close and destroy, and check the counters
 * that completions leave in it. Output completions are booked by the test itself once the done
 * event is seen, while input completions arrive through the driver callback. Block measurement
 * runs against a virtual input and against a scripted clock that fills the buffer.
 */
#include "audio/engine/drivers/Core32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDev.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/mm/Wave.h"
#include "foundation/DebugLog.h"
#include "tests/support/MmPacer.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/ClockHook.h"
#include "platform/win/Memory.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/TestDeviceSet.h"

namespace {

std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

// Gives each test one virtual output, which records to played.wav, one virtual input with blocks
// of 100 frames, and the MME core already selected with a use count of 1.
class MmeCore : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(200000);
        TalvoWaveDevice out;
        out.name = u"Virtual Out";
        out.wavPath = dir.file("played.wav");
        TalvoWaveDevice in;
        in.name = u"Virtual In";
        in.blockFrames = 100;
        TalvoWaveSetup setup;
        setup.outputs = {out};
        setup.inputs = {in};
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(setup));
        ASSERT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeMME, nullptr), S_OK);
        core = TheWaveDevSet().Driver().Core();
        ASSERT_EQ(core, &TheWaveDevSet().MmeCore());
    }
    // The order matters: pending device work ends first, then the core is released, then the
    // devices go, and the clock returns to real time last.
    void TearDown() override {
        EXPECT_TRUE(TalvoMmWaitIdle());
        ReleaseDriverCore(TheWaveDevSet());
        TalvoWaveResetVirtualDevices();
        TalvoClockUseVirtual(false);
    }
    // The zero timeout makes this a poll that never blocks, which is needed because virtual time
    // moves only when a test advances it.
    bool DoneSignalled() { return WaitForSingleObject(GetBufferDoneEvent(TheWaveDevSet()), 0) == WAIT_OBJECT_0; }

    talvotest::TempDir dir;
    // Borrowed from the device set, so no test deletes it.
    CWaveCore* core = nullptr;
};

TEST_F(MmeCore, SelectionAndUseCount) {
    EXPECT_EQ(TheWaveDevSet().MmeCore().UseCount(), 1);
    EXPECT_NE(GetBufferDoneEvent(TheWaveDevSet()), nullptr);
    EXPECT_NE(TheWaveDevSet().Driver().WakeEvent(), nullptr);
    EXPECT_EQ(SelectDriverCore(TheWaveDevSet(), 12345, nullptr), S_OK);  // an unknown mode keeps the current core
    EXPECT_EQ(TheWaveDevSet().MmeCore().UseCount(), 2);
    // Two uses are held here, so this release leaves one and returns true. The next one drops the
    // last use and clears the set's current core and done event.
    EXPECT_TRUE(core->Release());
    ReleaseDriverCore(TheWaveDevSet());
    EXPECT_EQ(TheWaveDevSet().Driver().Core(), nullptr);
    EXPECT_EQ(GetBufferDoneEvent(TheWaveDevSet()), nullptr);
    EXPECT_EQ(TheWaveDevSet().MmeCore().UseCount(), 0);
    // Releasing at a count of 0 returns false.
    EXPECT_FALSE(TheWaveDevSet().MmeCore().Release());
    // With no current core to keep, the same unknown mode that succeeded above now fails.
    EXPECT_EQ(SelectDriverCore(TheWaveDevSet(), 12345, nullptr), E_FAIL);
    // ASIO without the installed drivers' host is absent.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeASIO, nullptr), E_FAIL);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_FAIL);
    EXPECT_EQ(TheWaveDevSet().Driver().Core(), nullptr);
    // Kernel streaming is selected over the virtual devices' filters.
    ASSERT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeKS, nullptr), S_OK);
    EXPECT_EQ(TheWaveDevSet().Driver().Model(), kDriverModelKS);
    EXPECT_EQ(TheWaveDevSet().Driver().Core()->GetOutputCount(), LONG(waveOutGetNumDevs()));
    ReleaseDriverCore(TheWaveDevSet());
    EXPECT_EQ(TheWaveDevSet().Driver().Core(), nullptr);
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(SelectDriverCore(TheWaveDevSet(), 12345, nullptr), E_FAIL);
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);  // not stored
    // MME is selected again because the rest of the test uses its advise object, and because
    // TearDown releases a selected core. The pointer taken in SetUp is still good: it is the set's
    // own MmeCore object.
    ASSERT_EQ(SelectDriverCore(TheWaveDevSet(), kDriverModeMME, nullptr), S_OK);

    // The advise marks a restart and wakes the audio thread.
    ResetEvent(TheWaveDevSet().Driver().WakeEvent());
    core->GetAdvise()->Resync();
    core->GetAdvise()->SetResyncValue(-7);
    EXPECT_EQ(core->m_statistics.restartMark, 1);
    EXPECT_EQ(core->m_statistics.resyncValue, -7);
    EXPECT_EQ(WaitForSingleObject(TheWaveDevSet().Driver().WakeEvent(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(TheWaveDevSet().Driver().WakeEvent(), 0), WAIT_OBJECT_0);  // manual reset: stays set
}

// Each device set streams MME through a core of its own: a second set's use leaves the first's
// core and its count alone.
TEST_F(MmeCore, EachSetChoosesItsOwnCore) {
    CWaveDevSet other;
    ASSERT_EQ(SelectDriverCore(other, kDriverModeMME, nullptr), S_OK);
    EXPECT_EQ(other.Driver().Core(), &other.MmeCore());
    EXPECT_NE(other.Driver().Core(), core);
    EXPECT_EQ(other.MmeCore().UseCount(), 1);
    EXPECT_EQ(TheWaveDevSet().MmeCore().UseCount(), 1);
    ReleaseDriverCore(other);
    EXPECT_EQ(other.MmeCore().UseCount(), 0);
    EXPECT_EQ(TheWaveDevSet().MmeCore().UseCount(), 1);
    EXPECT_EQ(TheWaveDevSet().Driver().Core(), core);
}

TEST_F(MmeCore, StreamHandlesArePageAligned) {
    // The arguments are the total buffer count, the base count and the bytes per buffer. One byte
    // is the smallest size accepted and shows the rounding best: each buffer still starts on a
    // page of its own.
    DriverStreamHandle* h = core->CreateStreamHandle(4, 3, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->bufferCount, 4);
    EXPECT_EQ(h->baseBufferCount, 3);
    EXPECT_EQ(h->statistics, &core->m_statistics);
    // 44100 frames of two 16-bit channels: 44100 * 4 = 176400 bytes per second.
    EXPECT_EQ(h->format.Format.nAvgBytesPerSec, 176400u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(uintptr_t(h->headers[i].lpData) % 4096, 0u);
        EXPECT_EQ(h->headers[i].dwBufferLength, 1u);
        EXPECT_EQ(h->dataPointers[i], reinterpret_cast<BYTE*>(h->headers[i].lpData));
        EXPECT_EQ(h->headers[i].dwFlags, 0u);
    }
    EXPECT_EQ(h->headers[1].lpData - h->headers[0].lpData, 4096);
    // Both blocks are locked: unlocking them succeeds (and they are locked again).
    for (void* block : {static_cast<void*>(h), static_cast<void*>(h->headers[0].lpData)}) {
        // VirtualUnlock fails on a page that is not locked, so its success is the proof. Locking
        // again restores the state the handle had before it is destroyed.
        EXPECT_TRUE(VirtualUnlock(block, 1));
        EXPECT_TRUE(VirtualLock(block, 1));
    }
    EXPECT_EQ(core->UnprepareOutputBuffer(h, 0), 0u);  // never prepared: WinMM is not asked
    // No buffers or no bytes gives a null handle rather than an empty one.
    EXPECT_EQ(core->CreateStreamHandle(0, 0, 100), nullptr);
    EXPECT_EQ(core->CreateStreamHandle(2, 2, 0), nullptr);
    core->DestroyStreamHandle(h);
    // Destroying null is allowed and does nothing.
    core->DestroyStreamHandle(nullptr);
}

TEST_F(MmeCore, PlaysTheQueuedPcmThroughAVirtualDevice) {
    DriverDeviceCaps caps;
    ASSERT_EQ(core->GetOutputCaps(0, &caps), 0u);
    EXPECT_EQ(caps.kind, 1);
    EXPECT_EQ(caps.name, u"Virtual Out");
    EXPECT_EQ(core->GetOutputCaps(5, &caps), DWORD(MMSYSERR_BADDEVICEID));
    EXPECT_EQ(core->GetOutputCaps(0, nullptr), DWORD(MMSYSERR_INVALPARAM));

    const LONG kBytes = 441 * 4;  // 10 ms of 44.1 kHz stereo
    DriverStreamHandle* h = core->CreateStreamHandle(3, 3, kBytes);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(core->OpenOutput(h, 0, CORE_OPEN_EVENT), 0u);  // the open notification was awaited
    EXPECT_NE(h->deviceHandle, nullptr);
    EXPECT_FALSE(DoneSignalled());
    std::vector<BYTE> expect;
    for (LONG k = 0; k < 3; ++k) {
        // The k * 37 term makes the three buffers differ, so a swapped or repeated buffer shows up
        // in the final comparison with the recorded file.
        for (LONG i = 0; i < kBytes; ++i) h->dataPointers[k][i] = BYTE(k * 37 + i * 11);
        expect.insert(expect.end(), h->dataPointers[k], h->dataPointers[k] + kBytes);
        // Holds the frames in this buffer. The completions add them to the running position, which
        // ends at 3 * 441 = 1323.
        h->bufferWords[k] = 441;
        ASSERT_EQ(core->PrepareOutputBuffer(h, k), 0u);
        ASSERT_EQ(core->WriteOutputBuffer(h, k), 0u);
    }
    EXPECT_EQ(h->queuedCount, 3);
    EXPECT_EQ(h->totalQueued, 3);
    h->positionReport = 1;
    h->firstAfterStart = 1;  // as the device set marks a start
    h->lastDoneTime = DWORD(GetPerfMilliseconds());

    for (LONG k = 0; k < 3; ++k) {
        // A buffer lasts 10 ms, so nothing may be done after 9 ms and exactly one more millisecond
        // must finish it. The event also has to be clear again by the next round's first poll.
        ASSERT_TRUE(TalvoMmAdvance(9));
        EXPECT_FALSE(DoneSignalled()) << k;
        ASSERT_TRUE(TalvoMmAdvance(1));
        EXPECT_TRUE(DoneSignalled()) << k;  // one done event per buffer, at the device's pace
        WAVEHDR* hdr = &h->headers[h->doneIndex];
        ASSERT_TRUE(hdr->dwFlags & WHDR_DONE);
        core->OnOutputDone(WIM_DATA, h, hdr);  // not an output message: ignored
        // A completion without a handle is ignored as well; totalFinished still being k shows that
        // neither call was booked.
        core->OnOutputDone(WOM_DONE, nullptr, hdr);
        EXPECT_EQ(h->totalFinished, k);
        core->OnOutputDone(WOM_DONE, h, hdr);
        // Booking an output completion leaves doneIndex alone, so the caller must advance it.
        // Without this step the next round would look at the same header again.
        AdvanceDoneIndex(h);
        EXPECT_EQ(h->queuedCount, 2 - k);
        EXPECT_EQ(h->totalFinished, k + 1);
        EXPECT_EQ(h->burst, 0);  // the first came 10 ms after start
    }
    // Three steps over three buffers, 1, 2 and 0, wrap back to the start.
    EXPECT_EQ(h->doneIndex, 0);
    EXPECT_EQ(h->runningPosition, 1323);
    EXPECT_EQ(core->GetOutputPosition(h), 1323u);
    EXPECT_EQ(core->m_buffersToRender, 3);
    // Each completion added one buffer to render. The count lives in the set's core, not in the
    // stream handle, so destroying the handle would not clear it.
    core->m_buffersToRender = 0;

    // WinMM refuses to close an output that still has queued buffers; all three are back by now
    // and are unprepared before the close.
    for (LONG k = 0; k < 3; ++k) EXPECT_EQ(core->UnprepareOutputBuffer(h, k), 0u);
    ASSERT_EQ(core->CloseOutput(h), 0u);
    EXPECT_EQ(h->deviceHandle, nullptr);
    core->DestroyStreamHandle(h);
    std::vector<BYTE> wav = ReadAll(dir.file("played.wav"));
    // The file is a 44-byte WAV header followed by the samples: 44 + 3 * 1764 = 5336 bytes.
    ASSERT_EQ(wav.size(), 44 + expect.size());
    EXPECT_EQ(0, std::memcmp(wav.data() + 44, expect.data(), expect.size()));
}

// No device is opened here. The test sets the handle's fields and calls the completion handler
// directly, so the gap since the start is exactly what the clock was advanced by.
TEST_F(MmeCore, BurstFlagAfterStart) {
    DriverStreamHandle* h = core->CreateStreamHandle(2, 2, 64);
    ASSERT_NE(h, nullptr);
    h->queuedCount = 4;
    h->lastDoneTime = DWORD(GetPerfMilliseconds());
    h->firstAfterStart = 1;
    TalvoClockAdvance(2);
    // A first completion only 2 ms after the start counts as a burst. Booking it also clears
    // firstAfterStart, so the flag has to be set again for the next case.
    core->OnOutputDone(WOM_DONE, h, &h->headers[0]);
    EXPECT_EQ(h->burst, 1);
    EXPECT_EQ(h->firstAfterStart, 0);
    h->firstAfterStart = 1;
    TalvoClockAdvance(3);
    // This one comes 3 ms after the previous completion, which is no longer a burst.
    core->OnOutputDone(WOM_DONE, h, &h->headers[0]);
    EXPECT_EQ(h->burst, 0);
    // With timeStamp set, the completion overwrites the buffer's word with the current time in
    // milliseconds.
    h->timeStamp = 1;
    core->OnOutputDone(WOM_DONE, h, &h->headers[0]);
    EXPECT_EQ(h->bufferWords[0], DWORD(GetPerfMilliseconds()));
    // Four buffers were declared queued and three completions booked.
    EXPECT_EQ(h->queuedCount, 1);
    core->DestroyStreamHandle(h);
}

TEST_F(MmeCore, InputBooksThroughTheCallback) {
    // 400 bytes are 100 frames of 4 bytes, so one device block fills one buffer exactly.
    DriverStreamHandle* h = core->CreateStreamHandle(2, 2, 400);  // 100 frames each
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(core->OpenInput(h, 0, CORE_OPEN_FUNCTION), 0u);
    for (LONG k = 0; k < 2; ++k) {
        h->bufferWords[k] = 100;
        ASSERT_EQ(core->PrepareInputBuffer(h, k), 0u);
        ASSERT_EQ(core->AddInputBuffer(h, k), 0u);
    }
    EXPECT_EQ(h->queuedCount, 2);
    ASSERT_EQ(core->StartInput(h), 0u);
    ASSERT_TRUE(TalvoMmAdvance(5));  // one block of 100 frames at 44.1 kHz takes 2.27 ms
    // The completions must have run before the counters are read; advancing the clock alone is not
    // taken as enough. Two blocks need about 4.54 ms, so both fit in the 5 ms.
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(h->queuedCount, 0);
    EXPECT_EQ(h->totalFinished, 2);
    // Unlike on output, the input completion moves doneIndex itself; the test never calls
    // AdvanceDoneIndex here.
    EXPECT_EQ(h->doneIndex, 0);  // wrapped after the last buffer
    EXPECT_EQ(h->startPosition, 200);
    EXPECT_EQ(h->runningPosition, 200);
    EXPECT_EQ(h->headers[1].dwBytesRecorded, 400u);
    EXPECT_EQ(core->GetInputPosition(h), 200u);
    // The reset comes before unpreparing because WinMM rejects a header that is still in the
    // device's queue.
    ASSERT_EQ(core->ResetInput(h), 0u);
    for (LONG k = 0; k < 2; ++k) EXPECT_EQ(core->UnprepareInputBuffer(h, k), 0u);
    ASSERT_EQ(core->CloseInput(h), 0u);
    core->DestroyStreamHandle(h);
}

// The input callback books on the core that opened the device, not on the set's core.
TEST_F(MmeCore, InputCallbackReachesTheCoreThatOpenedTheDevice) {
    // Counts data messages and passes every message on to the base class, so the normal booking
    // still takes place. The count is atomic because it may be raised on a callback thread while
    // the test reads it on its own.
    class CountingCore : public CCore32 {
    public:
        void OnInputDone(UINT message, DriverStreamHandle* handle, WAVEHDR* header) override {
            if (message == WIM_DATA) data.fetch_add(1);
            CCore32::OnInputDone(message, handle, header);
        }
        std::atomic<int> data{0};
    };
    // This core belongs to no device set. Had the callback gone to the set's core instead, data
    // would stay 0.
    CountingCore own;
    DriverStreamHandle* h = own.CreateStreamHandle(2, 2, 400);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->statistics, &own.m_statistics);
    ASSERT_EQ(own.OpenInput(h, 0, CORE_OPEN_FUNCTION), 0u);
    for (LONG k = 0; k < 2; ++k) {
        h->bufferWords[k] = 100;
        ASSERT_EQ(own.PrepareInputBuffer(h, k), 0u);
        ASSERT_EQ(own.AddInputBuffer(h, k), 0u);
    }
    ASSERT_EQ(own.StartInput(h), 0u);
    ASSERT_TRUE(TalvoMmAdvance(5));
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(own.data.load(), 2);
    EXPECT_EQ(h->totalFinished, 2);
    EXPECT_EQ(h->runningPosition, 200);
    ASSERT_EQ(own.ResetInput(h), 0u);
    for (LONG k = 0; k < 2; ++k) EXPECT_EQ(own.UnprepareInputBuffer(h, k), 0u);
    ASSERT_EQ(own.CloseInput(h), 0u);
    own.DestroyStreamHandle(h);
}

TEST_F(MmeCore, MeasuresTheDriversBlockSize) {
    // The virtual input writes blocks of 100 frames (400 bytes of 16-bit stereo).
    DriverStreamHandle* h = core->CreateStreamHandle(1, 1, 0xFC00 + 4096);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(core->OpenInput(h, 0, CORE_OPEN_FUNCTION), 0u);
    // Gives the buffer known contents before the driver writes to it.
    std::memset(h->dataPointers[0], 0x7F, h->headers[0].dwBufferLength);
    ASSERT_EQ(core->PrepareInputBuffer(h, 0), 0u);
    ASSERT_EQ(core->AddInputBuffer(h, 0), 0u);
    ASSERT_EQ(core->StartInput(h), 0u);
    // -1 differs from every expected result, including the 0 for a silent driver, so an output
    // left unwritten is noticed.
    LONG frames = -1;
    {
        // MeasureBlockFrames does not return until it has its result, so the test cannot advance
        // the time itself meanwhile. The pacer lives just for that call.
        MmPollPacer pacer;
        core->MeasureBlockFrames(h, &frames);
    }
    EXPECT_EQ(frames, 100);
    core->ResetInput(h);
    core->UnprepareInputBuffer(h, 0);
    core->CloseInput(h);
    core->DestroyStreamHandle(h);
}

// A driver on the measuring thread's own clock: each of that thread's reads moves the clock by
// 1 ms and, by the script, has the driver fill the buffer up to a byte count by then. Reads of
// other threads see the time without moving the script.
class ScriptedDriverClock final : public talvo::win::TickSource {
public:
    ScriptedDriverClock(BYTE* buffer, std::vector<size_t> filled)
        : m_buffer(buffer), m_filled(std::move(filled)), m_start(GetTickCount64()),
          m_previous(talvo::win::InstalledTickSource()) {
        talvo::win::InstallTickSource(this);
    }
    ~ScriptedDriverClock() { talvo::win::InstallTickSource(m_previous); }
    bool ReplacesMonotonic() const override { return true; }
    ULONGLONG Milliseconds() override {
        // Other threads get the time of the next scripted read and leave both the read count and
        // the buffer unchanged.
        if (std::this_thread::get_id() != m_thread) return m_start + m_reads;
        const size_t read = m_reads++;
        // Once the script has run out, its last value holds: time goes on but no more bytes
        // arrive.
        const size_t filled = m_filled.empty() ? 0 : m_filled[std::min(read, m_filled.size() - 1)];
        // Only the newly filled range is written, and before the time is returned, so the caller
        // finds the bytes in place when it looks after reading the clock.
        if (filled > m_written) std::memset(m_buffer + m_written, 0, filled - m_written);
        m_written = std::max(m_written, filled);
        return m_start + read;
    }
    // A worker started meanwhile is followed where those of the clock it stands in for are.
    talvo::win::WorkerObserver* Workers() override { return m_previous ? m_previous->Workers() : nullptr; }

private:
    BYTE* m_buffer;
    std::vector<size_t> m_filled;
    ULONGLONG m_start;
    talvo::win::TickSource* m_previous;
    // The thread that constructs the clock is the one that drives the script, so it must also be
    // the one that measures.
    std::thread::id m_thread = std::this_thread::get_id();
    std::atomic<size_t> m_reads{0};
    // Needs no atomic, as only the measuring thread touches it.
    size_t m_written = 0;
};

// The bytes filled at each read when the driver hands over 'blocks' every 'period' reads, each
// copied in 'parts' writes on consecutive reads (the first part 64 bytes, the rest in one).
std::vector<size_t> DriverScript(const std::vector<size_t>& blocks, size_t period, int parts) {
    // The first read finds an empty buffer. For blocks 512, 512, 1024 with period 3 and one part,
    // the result is 0, then 512, 1024 and 2048, three times each.
    std::vector<size_t> filled(1, 0);
    size_t total = 0;
    for (size_t block : blocks) {
        const size_t start = filled.size();
        filled.resize(start + period, total);
        // With blocks of 1024, period 4 and two parts, the script runs 0, 64, 1024, 1024, 1024,
        // 1088, 2048 and so on. The period must be at least 2 here, or the finished block would
        // never be seen.
        if (parts == 2) filled[start] = total + 64;
        total += block;
        for (size_t k = start + (parts == 2 ? 1 : 0); k < filled.size(); ++k) filled[k] = total;
    }
    return filled;
}

// The measurement books a step only once the driver has finished writing it: a poll that finds
// a block half copied must not count its parts as two small blocks.
TEST_F(MmeCore, MeasuresOnlyBlocksTheDriverHasFinished) {
    // Expected frames are bytes divided by the block align: 1024 / 2 = 512 and 3072 / 6 = 512.
    // Booking the 64-byte first part as a block would show up as 32 frames in the mono case. For
    // the uneven steps the result is 512 / 2 = 256, so the later 1024-byte step does not raise it.
    const std::vector<size_t> eight1024(8, 1024), eight3072(8, 3072);
    const struct {
        const char* what;
        WORD channels, blockAlign;
        std::vector<size_t> filled;
        LONG frames;
    } cases[] = {
        {"whole blocks", 1, 2, DriverScript(eight1024, 3, 1), 512},
        {"blocks copied in two parts", 1, 2, DriverScript(eight1024, 4, 2), 512},
        {"stereo 24-bit blocks copied in two parts", 2, 6, DriverScript(eight3072, 4, 2), 512},
        {"steps of 512, 512 and 1024 bytes", 1, 2, DriverScript({512, 512, 1024}, 3, 1), 256},
        {"a driver that writes nothing", 2, 4, {0}, 0},
    };
    // One handle serves all cases and no device is opened on it; the scripted clock plays the
    // driver. Each case therefore restores the buffer contents, the format fields and the queue
    // count.
    DriverStreamHandle* h = core->CreateStreamHandle(1, 1, 0xFC00 + 4096);
    ASSERT_NE(h, nullptr);
    for (const auto& c : cases) {
        std::memset(h->dataPointers[0], 0x7F, h->headers[0].dwBufferLength);
        h->format.Format.nChannels = c.channels;
        h->format.Format.nBlockAlign = c.blockAlign;
        h->queuedCount = 1;  // the buffer stays with the driver
        LONG frames = -1;
        {
            // The inner scope restores the fixture's virtual clock before the result is checked.
            ScriptedDriverClock clock(h->dataPointers[0], c.filled);
            core->MeasureBlockFrames(h, &frames);
        }
        EXPECT_EQ(frames, c.frames) << c.what;
    }
    // Takes back the made-up queue count before the handle is destroyed.
    h->queuedCount = 0;
    core->DestroyStreamHandle(h);
}

TEST_F(MmeCore, DeviceObjects) {
    CConfig config(nullptr);
    CWaveOutDev out;
    // The output reads its setting through this pointer, so config is declared first and outlives
    // it.
    out.m_config = &config;
    CWaveInDev in;
    EXPECT_FALSE(out.IsEnabled());
    config.m_alwaysOpenAllDevices = 1;
    EXPECT_TRUE(out.IsEnabled());
    EXPECT_FALSE(in.IsEnabled());  // inputs do not follow that setting
    in.SetEnabled(TRUE);
    EXPECT_TRUE(in.IsEnabled());
    EXPECT_EQ(out.m_driverEntryIndex, -1);
    // Without a stream handle the query fails instead of answering busy or free.
    EXPECT_EQ(out.IsBufferBusy(0), E_FAIL);

    // The arguments are the base count, the extra buffers and the bytes per buffer. They are
    // checked before the driver: these calls have no driver either, yet report the bad argument.
    EXPECT_EQ(out.CreateHandle(0, 1, 64), E_INVALIDARG);
    EXPECT_EQ(out.CreateHandle(2, -1, 64), E_INVALIDARG);
    EXPECT_EQ(out.CreateHandle(2, 0, 0), E_INVALIDARG);
    EXPECT_EQ(out.CreateHandle(2, 1, 64), E_UNEXPECTED);  // given no set's core
    out.m_driver = &TheWaveDevSet().Driver();
    ASSERT_EQ(out.CreateHandle(2, 1, 64), S_OK);
    DriverStreamHandle* h = out.m_handle;
    // Two base buffers plus one extra.
    EXPECT_EQ(h->bufferCount, 3);
    EXPECT_EQ(h->baseBufferCount, 2);
    EXPECT_EQ(out.CreateHandle(4, 4, 128), S_OK);  // the existing handle stays
    EXPECT_EQ(out.m_handle, h);
    EXPECT_EQ(out.IsBufferBusy(0), 1);  // not back from the driver
    // Marks the buffer as returned by hand, since no device is open to do so.
    h->headers[0].dwFlags = WHDR_DONE;
    EXPECT_EQ(out.IsBufferBusy(0), 0);
    EXPECT_EQ(out.IsBufferOutOfQueue(0), 1);
    h->headers[1].dwBytesRecorded = 17;
    EXPECT_EQ(out.GetBufferBytes(1), 17);
    out.ReleaseHandle();
    EXPECT_EQ(out.m_handle, nullptr);
}

}  // namespace
