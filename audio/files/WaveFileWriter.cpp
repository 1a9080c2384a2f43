// Recording through the background writer: the recording thread fills a file's write buffer
// with WriteAsync and marks full halves; the engine's disk thread writes them with
// FlushPendingWrites. The recording side takes no lock and never touches the disk.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/files/WaveFile.h"
#include "audio/files/WaveFormat.h"
#include "platform/win/FileIo.h"
#include "platform/win/Sync.h"

namespace {

constexpr DWORD kFlushWaitMs = 5000;

struct WriterSet {
    std::mutex lock;
    std::vector<CRiffWaveFile*> files;
};

WriterSet& Writers() {
    static WriterSet set;
    return set;
}

std::atomic<LONG> g_pendingHalves{0};

}  // namespace

LONG CRiffWaveFile::GetPendingHalfCount() { return g_pendingHalves.load(); }

int CRiffWaveFile::SetWriterRegistration(bool on) {
    WriterSet& w = Writers();
    std::lock_guard<std::mutex> lock(w.lock);
    auto it = std::find(w.files.begin(), w.files.end(), this);
    if (!on) {
        if (it != w.files.end()) w.files.erase(it);
        m_registered = false;
        return 0;
    }
    if (it == w.files.end()) w.files.push_back(this);
    m_registered = true;
    // The count goes on for the other files; only this file's mark leaves it.
    const int had = m_pendingHalf.exchange(0);
    if (had) --g_pendingHalves;
    return had;
}

// A call is taken whole or not at all. While no half waits, the rest of the current half and
// all of the other are free; while one waits, only the rest of the current half, short of its end
// (reaching the end would mark a second half).
LONG CRiffWaveFile::WriteAsync(const void* buffer, LONG frames) {
    const DWORD align = BlockAlign();
    BYTE* base = m_writeBuffer.GetBase();
    if (!IsOpen() || align == 0 || frames <= 0 || !buffer || !base || !m_half) return 0;
    const ULONGLONG bytes = static_cast<ULONGLONG>(frames) * align;
    const DWORD boundary = m_fill < m_half ? m_half : 2 * m_half;
    const DWORD room = boundary - m_fill;
    const bool waiting = m_pendingHalf.load(std::memory_order_acquire) != 0;
    const ULONGLONG limit = static_cast<ULONGLONG>(room) + (waiting ? 0 : m_half);
    if (bytes >= limit) {
        m_overruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    const BYTE* in = static_cast<const BYTE*>(buffer);
    const DWORD first = static_cast<DWORD>(std::min<ULONGLONG>(bytes, room));
    std::memcpy(base + m_fill, in, first);
    m_fill += first;
    if (m_fill == boundary) {
        m_pendingHalf.store(boundary == m_half ? 1 : 2, std::memory_order_release);
        ++g_pendingHalves;
        if (m_fill == 2 * m_half) m_fill = 0;
        const DWORD rest = static_cast<DWORD>(bytes - first);
        std::memcpy(base + m_fill, in + first, rest);
        m_fill += rest;
    }
    return frames;
}

bool CRiffWaveFile::FinishInFlight() {
    DWORD done = 0;
    const bool ok = m_io.WaitResult(m_file, m_overlapped.get(), &done, TRUE) && done == m_half;
    m_inFlight = 0;
    m_pendingHalf.store(0, std::memory_order_release);
    if (!ok) m_writeError = AUDERR_WAVE_WRITE;
    return ok;
}

// The mark is cleared only once the half is on the disk: until then the recording thread must
// not fill it again.
HRESULT CRiffWaveFile::WritePendingHalf(bool wait) {
    if (m_inFlight && !FinishInFlight()) return Fail(AUDERR_WAVE_WRITE);
    const int half = m_pendingHalf.load(std::memory_order_acquire);
    if (!half || !IsOpen()) return S_OK;
    const BYTE* from = m_writeBuffer.GetBase() + (half == 1 ? 0 : m_half);
    const DWORD at = m_position;
    m_position += m_half;
    if (m_overlapped && !wait) {
        if (WriteAt(from, m_half, at, false)) {
            m_inFlight = half;
            return S_OK;
        }
        m_pendingHalf.store(0, std::memory_order_release);
        m_writeError = AUDERR_WAVE_WRITE;
        return Fail(AUDERR_WAVE_WRITE);
    }
    const bool ok = WriteAt(from, m_half, at, true);
    m_pendingHalf.store(0, std::memory_order_release);
    if (!ok) {
        m_writeError = AUDERR_WAVE_WRITE;
        return Fail(AUDERR_WAVE_WRITE);
    }
    return S_OK;
}

// Every file's pending half is issued; with "FlushMultiple" they run together and are awaited
// at once (any number of files). A failed file does not stop the others: the first failure is
// the result.
HRESULT CRiffWaveFile::FlushPendingWrites(const WaveFileSettings& settings) {
    WriterSet& w = Writers();
    std::lock_guard<std::mutex> lock(w.lock);
    const bool together = settings.flushMultiple != 0;
    HRESULT result = S_OK;
    std::vector<CRiffWaveFile*> issued;
    std::vector<HANDLE> events;
    for (CRiffWaveFile* f : w.files) {
        if (f->m_inFlight) {
            // Left running by a step that timed out: finished once done, else left again.
            if (!HasOverlappedIoCompleted(f->m_overlapped.get())) continue;
            if (!f->FinishInFlight() && SUCCEEDED(result)) result = AUDERR_WAVE_WRITE;
        }
        if (!f->m_pendingHalf.load(std::memory_order_acquire)) continue;
        --g_pendingHalves;
        HRESULT hr = f->WritePendingHalf(!together);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        if (f->m_inFlight) {
            issued.push_back(f);
            events.push_back(f->m_overlapped->hEvent);
        }
    }
    if (!events.empty()) {
        const DWORD waited =
            WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), TRUE, kFlushWaitMs);
        if (waited == WAIT_TIMEOUT || waited == WAIT_FAILED) {
            // Still running: each file finishes its write at its next step or its close.
            if (SUCCEEDED(result)) result = E_FAIL;
        } else {
            for (CRiffWaveFile* f : issued)
                if (!f->FinishInFlight() && SUCCEEDED(result)) result = AUDERR_WAVE_WRITE;
        }
    }
    return EngineFail(result);
}
