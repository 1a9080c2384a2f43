// The meter server's level history: records into pool blocks on the audio thread, blocks written
// by the recorder's writer thread, reads through a small cache of blocks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/graph/meters/MeterLocks.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "platform/win/File.h"
#include "platform/win/Memory.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

// Overlapped handles may answer "pending"; the layer defines the code once it has such handles.
#ifndef ERROR_IO_PENDING
#define ERROR_IO_PENDING 997L
#endif
#ifndef ERROR_TIMEOUT
#define ERROR_TIMEOUT 1460L
#endif

namespace {

// Block words are read by views while the audio thread fills later records of the same block.
inline void StoreWord(BYTE* block, size_t word, uint32_t v) {
    // Relaxed order is enough for the words themselves: a reader learns which records are complete
    // from the record total, and whether the block was reused meanwhile from its stamp.
    std::atomic_ref<uint32_t>(reinterpret_cast<uint32_t*>(block)[word]).store(v, std::memory_order_relaxed);
}
inline uint32_t LoadWord(BYTE* block, size_t word) {
    return std::atomic_ref<uint32_t>(reinterpret_cast<uint32_t*>(block)[word]).load(std::memory_order_relaxed);
}

// Goes word by word through the atomic store rather than memset, because a pool block is shared
// between threads. The length counts whole 32-bit words, so bytes is expected to be a multiple of
// 4.
void ZeroHistoryBlock(BYTE* block, LONG bytes) {
    for (size_t w = 0; w < static_cast<size_t>(bytes) / 4; ++w) StoreWord(block, w, 0);
}

// VirtualAlloc returns page-aligned memory, which the unbuffered file handles need for their
// transfers. It gives null on failure, and the block must be released with VirtualFree and
// MEM_RELEASE.
BYTE* CommitHistoryBlock(LONG bytes) {
    return static_cast<BYTE*>(VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

// Packs the local time into one 64-bit number of 100 ns units. ReadRecords uses it to rank cache
// entries by their last use.
ULONGLONG LocalFileTimeNow() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    FILETIME ft{};
    SystemTimeToFileTime(&st, &ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Writes at an absolute offset without relying on the handle's file pointer. The offset is split
// in two halves: 0x100002000 gives OffsetHigh 1 and Offset 0x2000. A write that succeeds but comes
// up short is reported as a full disk.
HRESULT HistoryWriteAt(HANDLE file, ULONGLONG offset, const BYTE* data, DWORD bytes) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!WriteFile(file, data, bytes, &done, &at)) {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) return HRESULT_FROM_WIN32(error);
        // The OVERLAPPED lives on this stack frame, so a pending write has to be waited for (TRUE)
        // before the function may return.
        if (!GetOverlappedResult(file, &at, &done, TRUE)) return HRESULT_FROM_WIN32(GetLastError());
    }
    return done == bytes ? S_OK : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

}  // namespace

// Derives the record layout from the channel and block sizes. With 6 channels a record takes 24
// bytes, so a block of 65536 bytes holds 2730 records and its last 16 bytes stay unused. With no
// channels recordsPerBlock is 0, which the recording and reading paths test before they divide by
// it.
void CVUMeterServer::HistoryGeometry() {
    HistoryRecorder& h = m_history;
    h.recordBytes = 4 * m_channels;
    h.recordsPerBlock = h.recordBytes > 0 ? h.blockBytes / h.recordBytes : 0;
}

// ---- Starting and stopping -----------------------------------------------------------------

STDMETHODIMP CVUMeterServer::StartRecording(DWORD cacheBlocks, DWORD pagesPerBlock, DWORD decimation, LPCWSTR folder) {
    // The state lock is taken before the history lock, and the other methods that need both keep
    // this order. A failure on the way undoes what was built so far and leaves recording false.
    HistoryRecorder& h = m_history;
    MeterLockHold state(m_stateLock);
    std::lock_guard<std::recursive_mutex> lock(h.lock);
    if (h.recording.load()) return S_FALSE;
    if (!folder) return E_INVALIDARG;
    // Frames are counted in records of decimation frames each: 0 frames per record means nothing.
    if (decimation == 0 || pagesPerBlock == 0) return E_INVALIDARG;
    h.pagesPerBlock = pagesPerBlock;
    h.decimation = decimation;
    h.total.store(0);
    h.recordsSinceCapture = 0;
    h.blocksWritten.store(0);
    h.dropped.store(0);
    h.writeFailure.store(S_OK);
    h.failedBlocks.clear();
    // The largest time stands for "no capture": no frame time is greater, so the filling of
    // earlier periods in RecordCapturedFrame cannot start before BeginCapture sets a real
    // position.
    h.captureStart.store(0x7FFFFFFFFFFFFFFFLL);

    WCHAR name[MAX_PATH] = {};
    if (GetTempFileNameW(folder, u"", 0, name) == 0) return E_FAIL;
    h.fileName = name;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Two handles on one file: this one shares writing so that the write handle can be opened
    // beside it, and that one shares reading in turn. Neither is buffered, so transfers must be
    // whole, aligned pieces, which is why the file is read and written in whole blocks of pages.
    h.readHandle = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING, nullptr);
    h.writeHandle = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr);
    auto closeAll = [&] {
        if (h.readHandle != INVALID_HANDLE_VALUE && h.readHandle) CloseHandle(h.readHandle);
        if (h.writeHandle != INVALID_HANDLE_VALUE && h.writeHandle) CloseHandle(h.writeHandle);
        // Both handles go back to null, since the other methods test for null and not for
        // INVALID_HANDLE_VALUE.
        h.readHandle = h.writeHandle = nullptr;
        DeleteFileW(h.fileName.c_str());
        h.fileName.clear();
    };
    if (h.readHandle == INVALID_HANDLE_VALUE || h.writeHandle == INVALID_HANDLE_VALUE) {
        closeAll();
        return E_FAIL;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    h.pageSize = info.dwPageSize ? static_cast<LONG>(info.dwPageSize) : 4096;
    // The product is formed in 64 bits so that a huge page count cannot wrap before the test. The
    // limit is 1 GiB: with 4096-byte pages 262144 pages pass and 262145 are refused, so the size
    // fits the LONG below.
    const ULONGLONG bytes = static_cast<ULONGLONG>(pagesPerBlock) * h.pageSize;
    if (bytes > 0x40000000ULL) {
        closeAll();
        return E_INVALIDARG;
    }
    h.blockBytes = static_cast<LONG>(bytes);
    HistoryGeometry();
    for (HistoryBlock& b : h.blocks) {
        // The pool is all or nothing: if one block cannot be had, the ones already allocated are
        // freed and the file is removed.
        b.data = CommitHistoryBlock(h.blockBytes);
        if (!b.data) {
            for (HistoryBlock& f : h.blocks) {
                if (f.data) VirtualFree(f.data, 0, MEM_RELEASE);
                f.data = nullptr;
            }
            closeAll();
            return E_OUTOFMEMORY;
        }
        ZeroHistoryBlock(b.data, h.blockBytes);
        b.first.store(-1);
    }
    h.full.Clear();
    h.spare.Clear();
    // All pool blocks begin as spare. From here a block circles from spare to current (audio
    // thread), to full, to the writer, and back to spare.
    for (int i = 0; i < kHistoryPoolBlocks; ++i) h.spare.Push(i);
    h.current = -1;
    h.cache.clear();
    for (DWORD i = 0; i < cacheBlocks; ++i) {
        BYTE* data = CommitHistoryBlock(h.blockBytes);
        // A cache block that cannot be allocated only makes the cache smaller. ReadRecords also
        // works with an empty cache.
        if (!data) continue;
        std::memset(data, 0, h.blockBytes);
        h.cache.push_back(HistoryCacheEntry{data, -1, 0});
    }
    std::fill(h.accumulators.begin(), h.accumulators.end(), 0.0f);
    StartWriter();
    // Set last, because the other methods take this flag as the sign that file, pool and writer
    // exist.
    h.recording.store(true);
    return S_OK;
}

STDMETHODIMP CVUMeterServer::StopRecording() {
    HistoryRecorder& h = m_history;
    MeterLockHold state(m_stateLock);
    if (!h.recording.load()) return S_FALSE;
    // Blocks still waiting go with the file. The writer takes the history lock: stop it first.
    StopWriter();
    std::lock_guard<std::recursive_mutex> lock(h.lock);
    // Cleared under the history lock and before anything is released. ReadRecords tests it under
    // the same lock, so it finds either the whole recording or none.
    h.recording.store(false);
    h.captureNesting.store(0);
    // Called after the nesting count has changed, here as in BeginCapture and EndCapture.
    UpdateMeterFlags();
    if (h.writeHandle) CloseHandle(h.writeHandle);
    if (h.readHandle) CloseHandle(h.readHandle);
    h.writeHandle = h.readHandle = nullptr;
    if (!h.fileName.empty()) DeleteFileW(h.fileName.c_str());
    h.fileName.clear();
    for (HistoryBlock& b : h.blocks) {
        if (b.data) VirtualFree(b.data, 0, MEM_RELEASE);
        b.data = nullptr;
        b.first.store(-1);
    }
    for (HistoryCacheEntry& e : h.cache) VirtualFree(e.data, 0, MEM_RELEASE);
    h.cache.clear();
    h.full.Clear();
    h.spare.Clear();
    h.current = -1;
    return S_OK;
}

STDMETHODIMP CVUMeterServer::ResetRecording() {
    HistoryRecorder& h = m_history;
    MeterLockHold state(m_stateLock);
    if (!h.recording.load()) return S_FALSE;
    // The writer drops what it holds; the file starts again from nothing.
    StopWriter();
    std::lock_guard<std::recursive_mutex> lock(h.lock);
    h.full.Clear();
    h.spare.Clear();
    for (int i = 0; i < kHistoryPoolBlocks; ++i) {
        ZeroHistoryBlock(h.blocks[i].data, h.blockBytes);
        // Marking the block as empty and moving its stamp tells CopyFromPool that its old records
        // are gone. With the writer stopped and both locks held, no block is in use while the
        // lists are rebuilt.
        h.blocks[i].first.store(-1);
        h.blocks[i].stamp.fetch_add(1);
        h.spare.Push(i);
    }
    h.current = -1;
    h.total.store(0);
    // An open capture stays open, as its nesting count and start are left alone. With this count
    // back at 0 the next captured frame may again fill in the periods since that start.
    h.recordsSinceCapture = 0;
    h.blocksWritten.store(0);
    h.dropped.store(0);
    h.failedBlocks.clear();
    h.writeFailure.store(S_OK);
    for (HistoryCacheEntry& e : h.cache) {
        e.first = -1;
        std::memset(e.data, 0, h.blockBytes);
    }
    // The block size stays as chosen at the start, but the channel count may differ by now, and
    // the record size follows it.
    HistoryGeometry();
    std::fill(h.accumulators.begin(), h.accumulators.end(), 0.0f);
    HRESULT hr = S_OK;
    if (h.writeHandle) {
        // Moving the pointer to 0 and setting the end of file there cuts the file to nothing. If
        // that fails the writer is started all the same: recording goes on and the caller gets the
        // error.
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(h.writeHandle, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h.writeHandle))
            hr = E_ACCESSDENIED;
    }
    StartWriter();
    return hr;
}

STDMETHODIMP_(BOOL) CVUMeterServer::IsStopped() { return m_history.recording.load() ? FALSE : TRUE; }

STDMETHODIMP CVUMeterServer::GetChannelCount(DWORD* channels) {
    if (!channels) return E_POINTER;
    *channels = static_cast<DWORD>(m_channels);
    return S_OK;
}

// One record covers decimation frames: with a decimation of 4 and frames of 100000 units, the
// answer is 400000.
STDMETHODIMP CVUMeterServer::GetRecordDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    *duration = static_cast<LONGLONG>(m_history.decimation) * m_frameDuration;
    return S_OK;
}

// Counts places on the time line, so dropped and skipped records are included. Valid indexes for
// ReadRecords run from 0 to this count less one.
STDMETHODIMP CVUMeterServer::GetRecordCount(LONGLONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONGLONG>(m_history.total.load());
    return S_OK;
}

STDMETHODIMP CVUMeterServer::GetBlockPages(DWORD* pages) {
    if (!pages) return E_INVALIDARG;
    *pages = m_history.pagesPerBlock;
    return S_OK;
}

// Either pointer may be null. The failure is the first one met since the last start or reset;
// later ones do not replace it. S_FALSE says that nothing is being recorded.
STDMETHODIMP CVUMeterServer::GetRecordingStatus(ULONGLONG* droppedRecords, HRESULT* writeFailure) {
    if (droppedRecords) *droppedRecords = m_history.dropped.load();
    if (writeFailure) *writeFailure = m_history.writeFailure.load();
    return m_history.recording.load() ? S_OK : S_FALSE;
}

// ---- Captures -------------------------------------------------------------------------------

STDMETHODIMP CVUMeterServer::BeginCapture(LONGLONG position, LONGLONG* recordCount) {
    HistoryRecorder& h = m_history;
    MeterLockHold state(m_stateLock);
    if (!h.recording.load()) return S_FALSE;
    // A position of -1 asks for the clock's present time. The clock lock is taken inside the state
    // lock.
    if (position == -1) {
        MeterLockHold clock(m_clockLock);
        if (m_clock) {
            HRESULT hr = m_clock->GetTime(&position);
            if (FAILED(hr)) return hr;
        }
    }
    h.captureStart.store(position);
    // Zero arms the filling step in RecordCapturedFrame, which runs when no record has been made
    // since the capture began.
    h.recordsSinceCapture = 0;
    h.captureNesting.fetch_add(1);
    UpdateMeterFlags();
    // The total at this moment is the index the capture's first record will get, so the caller can
    // later read from here.
    if (recordCount) *recordCount = static_cast<LONGLONG>(h.total.load());
    return S_OK;
}

STDMETHODIMP CVUMeterServer::EndCapture(LONGLONG* recordCount) {
    HistoryRecorder& h = m_history;
    bool last = false;
    {
        // The state lock is held for this scope and given up before the flush. The audio thread
        // records under it and would otherwise stand still for as long as the disk takes.
        MeterLockHold state(m_stateLock);
        if (!h.recording.load()) return S_FALSE;
        // The count is kept from going below zero. A surplus EndCapture therefore counts as the
        // last one and flushes again.
        if (h.captureNesting.load() > 0) h.captureNesting.fetch_sub(1);
        if (recordCount) *recordCount = static_cast<LONGLONG>(h.total.load());
        if (h.captureNesting.load() == 0) {
            last = true;
            h.captureStart.store(0x7FFFFFFFFFFFFFFFLL);
            UpdateMeterFlags();
        }
    }
    // Only the outermost EndCapture waits for the disk. A partly filled current block is not part
    // of the flush: it stays in the pool, where CopyFromPool can read it.
    if (!last) return S_OK;
    // The pass is over: its full blocks go to disk now, and how that went is the answer.
    HRESULT hr = FlushWriter(5000);
    if (FAILED(hr)) return hr;
    return h.writeFailure.load();
}

// ---- Records (audio thread, under the state lock) ----------------------------------------------

void CVUMeterServer::RecordCapturedFrame(REFERENCE_TIME frameTime, const MeterChannelValue* values) {
    HistoryRecorder& h = m_history;
    if (h.captureNesting.load(std::memory_order_acquire) <= 0 || h.accumulators.empty() || h.recordsPerBlock <= 0)
        return;
    const LONGLONG start = h.captureStart.load(std::memory_order_relaxed);
    if (m_timeMode.load(std::memory_order_relaxed) == 0 && h.recordsSinceCapture == 0 && frameTime > start &&
        m_frameDuration > 0) {
        // The first frame of a capture that began earlier: the periods in between come first,
        // from the ring's frames where it still holds them, else as silence.
        const double periods = static_cast<double>(frameTime - start) / static_cast<double>(m_frameDuration) + 0.5;
        // Half a period was added above, so the cast rounds to the nearest: a frame 420000 after
        // the start with periods of 100000 gives 4.7 and n = 4, and the frame itself becomes the
        // fifth record. The bound lies just under 2^64, beyond which the conversion would be
        // undefined.
        ULONGLONG n = periods >= 1.8e19 ? 0 : static_cast<ULONGLONG>(periods);
        if (n > 0) {
            if (h.decimation > 1) {
                // Decimated records are not rebuilt from the ring; the time is passed as silence.
                // The division drops the rest: 10 periods at a decimation of 4 skip 2 records.
                SkipRecords(n / h.decimation);
            } else {
                const ULONGLONG w = m_written.load(std::memory_order_relaxed);
                const LONG cap = m_ringCapacity.load(std::memory_order_relaxed);
                // Frame numbers grow without end and the ring keeps the last cap of them: with 100
                // written and a capacity of 64, the oldest at hand is 36.
                const ULONGLONG lowest = w > static_cast<ULONGLONG>(cap) ? w - cap : 0;
                ULONGLONG i = lowest;
                for (ULONGLONG k = 0; k < n;) {
                    const LONGLONG t = start + static_cast<LONGLONG>(k) * m_frameDuration;
                    LONGLONG slotTime = -1;
                    // Passes over frames that ended at or before t. When the loop stops with i
                    // below w, slotTime belongs to a frame that ends after t; it may cover t or
                    // still lie ahead.
                    while (i < w && (slotTime = m_slots[i % m_slotCount].time.load(std::memory_order_relaxed)) +
                                            m_frameDuration <= t)
                        ++i;
                    if (i >= w || slotTime > t) {
                        // No frame for this period: silence up to the next frame at hand.
                        ULONGLONG gap = n - k;
                        if (i < w && slotTime > t) {
                            // Rounds up to whole periods: a frame 250000 ahead with periods of
                            // 100000 gives a gap of 3. The next t is then 50000 into that frame,
                            // which is taken for it. The lower bound of 1 makes sure the loop
                            // moves on.
                            ULONGLONG until = static_cast<ULONGLONG>((slotTime - t + m_frameDuration - 1) / m_frameDuration);
                            gap = std::min(gap, std::max<ULONGLONG>(until, 1));
                        }
                        SkipRecords(gap);
                        k += gap;
                        continue;
                    }
                    // A slot holds m_entries entries of three floats, and the first float of each
                    // channel's entry is used, with the same square root as in RecordFrame.
                    const std::atomic<float>* in = &m_slotValues[static_cast<size_t>(i % m_slotCount) * m_entries * 3];
                    for (int c = 0; c < m_channels; ++c)
                        h.accumulators[c] = std::sqrt(std::max(in[c * 3].load(std::memory_order_relaxed), 0.0f));
                    AppendRecord();
                    ++k;
                    ++i;
                }
            }
        }
    }
    // The frame in hand comes after the filled periods, so the records stay in time order.
    RecordFrame(values);
}

HRESULT CVUMeterServer::RecordFrame(const MeterChannelValue* values) {
    HistoryRecorder& h = m_history;
    if (!h.recording.load(std::memory_order_acquire)) return S_FALSE;
    if (!h.writeHandle) return E_ACCESSDENIED;
    for (int c = 0; c < m_channels; ++c) {
        // The square root turns a squared level into an amplitude: 0.25 is recorded as 0.5.
        // Negative input is raised to 0 first, and a null values pointer records silence.
        float v = values ? std::sqrt(std::max(values[c].peak, 0.0f)) : 0.0f;
        h.accumulators[c] = h.decimation > 1 ? std::max(h.accumulators[c], v) : v;
    }
    // The rhythm comes from the server's running frame count, not from the start of the capture.
    // With a decimation of 4 records end at frames 8, 12 and so on, so a capture's first record
    // may cover fewer than 4 frames.
    if (m_framesAdded.load(std::memory_order_relaxed) % h.decimation != 0) return S_FALSE;
    AppendRecord();
    if (h.decimation > 1) std::fill(h.accumulators.begin(), h.accumulators.end(), 0.0f);
    return S_OK;
}

void CVUMeterServer::AppendRecord() {
    HistoryRecorder& h = m_history;
    const ULONGLONG r = h.total.load(std::memory_order_relaxed);
    const LONG rpb = h.recordsPerBlock;
    if (h.current >= 0) {
        LONGLONG first = h.blocks[h.current].first.load(std::memory_order_relaxed);
        // A record beyond the current block's range retires that block first. Otherwise the word
        // index computed below would run past its data.
        if (static_cast<LONGLONG>(r) >= first + rpb) {
            h.full.Push(h.current);
            h.current = -1;
            h.wake.release();
        }
    }
    if (h.current < 0) {
        int b = -1;
        if (!h.spare.Pop(&b)) {
            // The writer is behind: this record is lost, its place reads as silence.
            h.dropped.fetch_add(1, std::memory_order_relaxed);
            // The total advances even for a lost record, so the records after it keep their place
            // in time.
            h.total.store(r + 1, std::memory_order_release);
            ++h.recordsSinceCapture;
            return;
        }
        h.current = b;
        // The stamp moves before the new range is published. A reader that began with the block's
        // former use sees the difference when it checks again.
        h.blocks[b].stamp.fetch_add(1, std::memory_order_acq_rel);
        // Blocks start at multiples of recordsPerBlock: with 2730 per block, record 5000 opens the
        // block that begins at 2730. The places before it read as silence, because spare blocks
        // are zeroed.
        h.blocks[b].first.store(static_cast<LONGLONG>(r / rpb) * rpb, std::memory_order_release);
    }
    HistoryBlock& block = h.blocks[h.current];
    const size_t word = static_cast<size_t>(r - block.first.load(std::memory_order_relaxed)) * m_channels;
    for (int c = 0; c < m_channels; ++c) {
        uint32_t bits;
        std::memcpy(&bits, &h.accumulators[c], 4);
        StoreWord(block.data, word + c, bits);
    }
    // The release store comes after the sample words. ReadRecords loads the total with acquire, so
    // a record it counts has its values in place.
    h.total.store(r + 1, std::memory_order_release);
    ++h.recordsSinceCapture;
    // The block is handed over as soon as its last record is in, without waiting for the next
    // frame. It is queued before the semaphore is released, so the woken writer finds it.
    if (static_cast<LONGLONG>(r + 1) == block.first.load(std::memory_order_relaxed) + rpb) {
        h.full.Push(h.current);
        h.current = -1;
        h.wake.release();
    }
}

void CVUMeterServer::SkipRecords(ULONGLONG n) {
    // The cost does not grow with n: no zeros are stored, and blocks that lie wholly inside the
    // gap are never taken from the pool.
    HistoryRecorder& h = m_history;
    if (n == 0) return;
    const ULONGLONG r = h.total.load(std::memory_order_relaxed);
    // The current block keeps the records it has; zeros stand for the skipped ones inside it.
    if (h.current >= 0) {
        LONGLONG first = h.blocks[h.current].first.load(std::memory_order_relaxed);
        // With a block covering 2730 to 5459 and r at 5000, skipping 459 keeps it current, while
        // skipping 460 reaches its end and hands it to the writer.
        if (static_cast<LONGLONG>(r + n) >= first + h.recordsPerBlock) {
            h.full.Push(h.current);
            h.current = -1;
            h.wake.release();
        }
    }
    h.total.store(r + n, std::memory_order_release);
    h.recordsSinceCapture += n;
}

// ---- Writer thread --------------------------------------------------------------------------

void CVUMeterServer::StartWriter() {
    HistoryRecorder& h = m_history;
    // Cleared before the thread exists, or the new writer could see the last stop request and
    // return at once.
    h.stopWriter.store(false);
    h.writer = std::thread([this] { WriterLoop(); });
}

// The semaphore is released so that a sleeping writer wakes and sees the flag. Tokens left after
// the join are used up, so the next writer does not wake for blocks that are gone. Without a
// writer the call does nothing.
void CVUMeterServer::StopWriter() {
    HistoryRecorder& h = m_history;
    if (!h.writer.joinable()) return;
    h.stopWriter.store(true);
    h.wake.release();
    h.writer.join();
    while (h.wake.try_acquire()) {
    }
}

// Sleeps until a block is queued, a flush is asked for, a delay runs out or a stop is requested. A
// stop is noticed after a wake, not between two blocks of one round.
void CVUMeterServer::WriterLoop() {
    HistoryRecorder& h = m_history;
    using Clock = std::chrono::steady_clock;
    Clock::time_point due{};
    bool waiting = false;
    ULONGLONG flushSeen = 0;
    for (;;) {
        if (waiting) h.wake.try_acquire_until(due);
        else h.wake.acquire();
        if (h.stopWriter.load()) return;
        // Read once per wake. A flush asked for later has a higher ticket and its own semaphore
        // token, so it is served by another round.
        const ULONGLONG flushAsked = h.flushAsked.load();
        for (;;) {
            if (h.full.Size() == 0) {
                waiting = false;
                break;
            }
            // Writes of many meters are spread over 25 ms to 15 s, unless the pool runs short
            // or someone waits for the blocks.
            if (flushAsked == flushSeen && h.spare.Size() >= 2) {
                if (!waiting) {
                    // A linear congruential step. The shift drops the low bits, which vary least
                    // in such a generator. The due time is drawn once per block, so further wakes
                    // during the wait do not push it back.
                    h.random = h.random * 1664525u + 1013904223u;
                    due = Clock::now() + std::chrono::milliseconds(25 + (h.random >> 8) % 14976);
                    waiting = true;
                }
                if (Clock::now() < due) break;
            }
            waiting = false;
            int b = -1;
            if (!h.full.Pop(&b)) break;
            HistoryBlock& block = h.blocks[b];
            const LONGLONG first = block.first.load(std::memory_order_acquire);
            // The first record is a multiple of recordsPerBlock, so the division is exact: 5460 /
            // 2730 is block 2, written at twice the block size.
            const ULONGLONG index = static_cast<ULONGLONG>(first) / static_cast<ULONGLONG>(h.recordsPerBlock);
            HRESULT hr = HistoryWriteAt(h.writeHandle, index * static_cast<ULONGLONG>(h.blockBytes), block.data,
                                 static_cast<DWORD>(h.blockBytes));
            if (FAILED(hr)) {
                HRESULT none = S_OK;
                // Stored only while the value is still S_OK, which keeps the first failure.
                h.writeFailure.compare_exchange_strong(none, hr);
                std::lock_guard<std::recursive_mutex> lock(h.lock);
                // Listed before the block leaves the pool below. A reader that no longer finds it
                // there then meets the entry and fails, instead of taking the file's content for
                // the records.
                h.failedBlocks.push_back(static_cast<LONGLONG>(index));
            } else {
                h.blocksWritten.fetch_add(1);
            }
            {
                // Readers copying from the block check its stamp afterwards.
                std::lock_guard<std::recursive_mutex> lock(h.lock);
                // Done after the write has ended, so a written record can be found in the pool
                // until the file has it.
                block.first.store(-1, std::memory_order_release);
                block.stamp.fetch_add(1, std::memory_order_acq_rel);
            }
            // AppendRecord stores just the records it gets and counts on zeros elsewhere. Without
            // this, skipped records would show the levels of the block's former use.
            ZeroHistoryBlock(block.data, h.blockBytes);
            h.spare.Push(b);
        }
        // Answered once the queue is empty. The done count is set under the lock the waiters hold
        // while testing it, so no wake-up is lost.
        if (flushAsked != flushSeen && h.full.Size() == 0) {
            flushSeen = flushAsked;
            std::lock_guard<std::mutex> lock(h.flushLock);
            h.flushDone = flushAsked;
            h.flushed.notify_all();
        }
    }
}

HRESULT CVUMeterServer::FlushWriter(DWORD timeoutMs) {
    HistoryRecorder& h = m_history;
    if (!h.writer.joinable()) return S_FALSE;
    // Tickets let several callers share one flush: with tickets 7 and 8 asked for, a writer that
    // read 8 satisfies both. A timeout ends just the wait; the blocks stay queued.
    const ULONGLONG ticket = h.flushAsked.fetch_add(1) + 1;
    h.wake.release();
    std::unique_lock<std::mutex> lock(h.flushLock);
    if (!h.flushed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return h.flushDone >= ticket; }))
        return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    return S_OK;
}

// ---- Reading (view threads) -------------------------------------------------------------------

bool CVUMeterServer::CopyFromPool(ULONGLONG p, LONG k, BYTE* out) {
    HistoryRecorder& h = m_history;
    for (HistoryBlock& b : h.blocks) {
        // The stamp is read before the range and both are compared again after the copy. If either
        // changed, the copied words may mix two uses of the block and are not accepted.
        const ULONGLONG stamp = b.stamp.load(std::memory_order_acquire);
        const LONGLONG first = b.first.load(std::memory_order_acquire);
        // The whole run of k records must lie inside one block. ReadRecords sees to that by
        // cutting its request at block borders.
        if (first < 0 || static_cast<LONGLONG>(p) < first || static_cast<LONGLONG>(p) + k > first + h.recordsPerBlock)
            continue;
        const size_t word = static_cast<size_t>(p - first) * m_channels;
        for (size_t i = 0; i < static_cast<size_t>(k) * m_channels; ++i) {
            uint32_t v = LoadWord(b.data, word + i);
            std::memcpy(out + i * 4, &v, 4);
        }
        // Keeps the relaxed loads of the copy ahead of the second look at the stamp.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (b.stamp.load(std::memory_order_relaxed) == stamp && b.first.load(std::memory_order_relaxed) == first)
            return true;
    }
    return false;
}

// Reads one whole block. The buffer must hold blockBytes and be aligned for the unbuffered handle,
// so callers pass memory from CommitHistoryBlock and not the view's own buffer.
HRESULT CVUMeterServer::ReadBlock(LONGLONG index, BYTE* buffer) {
    HistoryRecorder& h = m_history;
    OVERLAPPED at{};
    const ULONGLONG offset = static_cast<ULONGLONG>(index) * static_cast<ULONGLONG>(h.blockBytes);
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!ReadFile(h.readHandle, buffer, static_cast<DWORD>(h.blockBytes), &done, &at)) {
        if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h.readHandle, &at, &done, TRUE))
            return E_ACCESSDENIED;
    }
    // Past the end of the file lie records that were skipped: silence.
    if (done < static_cast<DWORD>(h.blockBytes)) std::memset(buffer + done, 0, h.blockBytes - done);
    return S_OK;
}

STDMETHODIMP CVUMeterServer::ReadRecords(LONGLONG first, LONG count, void* buffer, LONG* recordsRead) {
    HistoryRecorder& h = m_history;
    if (first < 0 || count < 0 || !buffer || !recordsRead) return E_INVALIDARG;
    *recordsRead = 0;
    // Held for the whole call. It guards the cache and the failure list, and keeps StopRecording
    // from closing the file or freeing blocks during the copy.
    std::lock_guard<std::recursive_mutex> lock(h.lock);
    if (!h.recording.load()) return S_FALSE;
    const ULONGLONG total = h.total.load(std::memory_order_acquire);
    if (!h.readHandle || static_cast<ULONGLONG>(first) >= total) return E_ACCESSDENIED;
    const LONG rpb = h.recordsPerBlock;
    const LONG rb = h.recordBytes;
    if (rpb <= 0) return E_ACCESSDENIED;
    LONGLONG n = std::min<LONGLONG>(count, static_cast<LONGLONG>(total) - first);
    LONGLONG p = first;
    BYTE* out = static_cast<BYTE*>(buffer);
    while (n > 0) {
        const LONGLONG blockIndex = p / rpb;
        const LONGLONG offset = p - blockIndex * rpb;
        // Cuts the request at the block border: 100 records from 2700, with 2730 per block, become
        // 30 from block 0 and 70 from block 1.
        const LONG k = static_cast<LONG>(std::min<LONGLONG>(n, rpb - offset));
        // The pool is asked first, since the newest records are not in the file yet.
        if (!CopyFromPool(static_cast<ULONGLONG>(p), k, out)) {
            if (std::find(h.failedBlocks.begin(), h.failedBlocks.end(), blockIndex) != h.failedBlocks.end())
                return E_ACCESSDENIED;
            HistoryCacheEntry* hit = nullptr;
            HistoryCacheEntry* oldest = nullptr;
            for (HistoryCacheEntry& e : h.cache) {
                if (e.first >= 0 && e.first == blockIndex * rpb) {
                    hit = &e;
                    break;
                }
                // Remembers the entry used longest ago. Entries never used have a lastUse of 0 and
                // so go first.
                if (!oldest || e.lastUse < oldest->lastUse) oldest = &e;
            }
            if (!hit && !oldest) {
                // No cache: the block is read through a buffer of the call's own.
                BYTE* temp = CommitHistoryBlock(h.blockBytes);
                if (!temp) return E_OUTOFMEMORY;
                HRESULT hr = ReadBlock(blockIndex, temp);
                if (SUCCEEDED(hr)) std::memcpy(out, temp + offset * rb, static_cast<size_t>(k) * rb);
                VirtualFree(temp, 0, MEM_RELEASE);
                if (FAILED(hr)) return hr;
            } else if (!hit) {
                // A block that left the pool meanwhile has been written: the file has it now.
                oldest->first = -1;
                HRESULT hr = ReadBlock(blockIndex, oldest->data);
                if (FAILED(hr)) return hr;
                // The entry was marked empty before the read and gets its range only now, so a
                // failed read cannot leave it claiming records it does not hold.
                oldest->first = blockIndex * rpb;
                hit = oldest;
            }
            if (hit) {
                hit->lastUse = LocalFileTimeNow();
                std::memcpy(out, hit->data + offset * rb, static_cast<size_t>(k) * rb);
                // A block whose records are not all recorded yet may still be filled and written
                // (after records were dropped): it is not kept.
                if (static_cast<ULONGLONG>((blockIndex + 1) * rpb) > total) hit->first = -1;
            }
        }
        p += k;
        out += static_cast<size_t>(k) * rb;
        n -= k;
        *recordsRead += k;
    }
    // A request that reaches past the end delivers what there is and still returns an error: 20
    // records from 990 with a total of 1000 give recordsRead 10 and E_ACCESSDENIED.
    return *recordsRead == count ? S_OK : E_ACCESSDENIED;
}
