#include "audio/engine/drivers/Core32.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <vector>

#include "audio/engine/Config.h"
#include "audio/engine/WaveDevSet.h"
#include "foundation/DebugLog.h"
#include "platform/win/Memory.h"
#include "platform/win/Sync.h"

namespace {

const size_t kPage = 4096;
const LONG kMaxBuffers = 1024;
const LONG kMaxBufferBytes = 64 << 20;

// Page-locked and zero-filled. Where the system refuses the lock the pages are at least touched
// now, so the audio thread does not take their first faults.
void* LockedAlloc(size_t bytes) {
    void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p && !VirtualLock(p, bytes)) std::memset(p, 0, bytes);
    return p;
}

void LockedFree(void* p, size_t bytes) {
    if (!p) return;
    VirtualUnlock(p, bytes);
    VirtualFree(p, 0, MEM_RELEASE);
}

DWORD PerfMs() { return DWORD(GetPerfMilliseconds()); }

// With kernel-streaming input events the device set counts the buffers to render itself.
bool CountsBuffersToRender(int model, const CConfig* config) {
    if (model == kDriverModelMME || model == kDriverModelASIO) return true;
    return !config || config->m_ksUseInputEvent == 0;
}

WAVEHDR* Header(DriverStreamHandle* h, LONG k) {
    if (!h || k < 0 || k >= h->bufferCount) return nullptr;
    return &h->headers[k];
}

// Sizes of the two blocks, kept behind the handle's fields, and the core whose input callback
// books the handle's buffers (set by the open that installs the callback).
struct HandleBlock {
    DriverStreamHandle handle;
    size_t blockBytes;
    size_t dataBytes;
    CWaveCore* callbackCore;
};

HandleBlock* BlockOf(DriverStreamHandle* h) { return reinterpret_cast<HandleBlock*>(h); }

// The open's instance word is the handle block: the driver thread reaches the core that opened
// the device through it, never through a process-wide core.
void CALLBACK InputProc(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    HandleBlock* block = reinterpret_cast<HandleBlock*>(instance);
    if (!block || !block->callbackCore) return;
    block->callbackCore->OnInputDone(message, &block->handle, reinterpret_cast<WAVEHDR*>(p1));
}

}  // namespace

void FreeStreamHandleBlocks(DriverStreamHandle* h) {
    if (!h) return;
    HandleBlock* block = BlockOf(h);
    if (h->bufferCount > 0 && h->headers) LockedFree(h->headers[0].lpData, block->dataBytes);
    LockedFree(block, block->blockBytes);
}

// The wake event of the set the core was chosen into (null: none).
static HANDLE WakeEventOf(const CWaveCore& core) {
    CWaveDevSet* set = core.Set();
    return set ? set->Driver().WakeEvent() : nullptr;
}

void AdvanceDoneIndex(DriverStreamHandle* h) {
    if (!h || h->bufferCount <= 0) return;
    h->runningPosition += LONG(h->bufferWords[h->doneIndex]);
    h->doneIndex = (h->doneIndex + 1) % h->bufferCount;
}

void CCore32Advise::Resync() {
    m_core->m_statistics.restartMark = 1;
    if (HANDLE wake = WakeEventOf(*m_core)) SetEvent(wake);
}

void CCore32Advise::SetResyncValue(LONG value) { m_core->m_statistics.resyncValue = value; }

BOOL CCore32::Acquire() {
    ++m_useCount;
    return TRUE;
}

BOOL CCore32::Release() {
    if (m_useCount <= 0) return FALSE;
    --m_useCount;
    return TRUE;
}

BOOL CCore32::SetEvents(HANDLE bufferDone, HANDLE) {
    m_doneEvent = bufferDone;
    return TRUE;
}

DriverStreamHandle* CreateLockedStreamHandle(LONG n, LONG base, LONG bytes, CoreStatistics* statistics) {
    if (n < 1 || n > kMaxBuffers || bytes < 1 || bytes > kMaxBufferBytes) return nullptr;
    size_t blockBytes = sizeof(HandleBlock) + size_t(n) * (sizeof(WAVEHDR) + sizeof(DWORD) + sizeof(BYTE*)) + 16;
    auto* raw = static_cast<BYTE*>(LockedAlloc(blockBytes));
    if (!raw) return nullptr;
    auto* block = new (raw) HandleBlock{};
    block->blockBytes = blockBytes;
    DriverStreamHandle* h = &block->handle;
    BYTE* tail = raw + sizeof(HandleBlock);
    h->headers = reinterpret_cast<WAVEHDR*>(tail);
    h->bufferWords = reinterpret_cast<DWORD*>(tail + size_t(n) * sizeof(WAVEHDR));
    size_t ptrAt = (size_t(n) * (sizeof(WAVEHDR) + sizeof(DWORD)) + 7) & ~size_t(7);
    h->dataPointers = reinterpret_cast<BYTE**>(tail + ptrAt);
    h->baseBufferCount = base;
    h->bufferCount = n;
    h->statistics = statistics;
    h->dataStride = (size_t(bytes) + kPage - 1) / kPage * kPage;
    block->dataBytes = size_t(n) * h->dataStride;
    auto* data = static_cast<BYTE*>(LockedAlloc(block->dataBytes));
    if (!data) {
        LockedFree(raw, blockBytes);
        return nullptr;
    }
    for (LONG i = 0; i < n; ++i) {
        WAVEHDR& hdr = h->headers[i];
        hdr.lpData = reinterpret_cast<LPSTR>(data + size_t(i) * h->dataStride);
        h->dataPointers[i] = data + size_t(i) * h->dataStride;
        hdr.dwBufferLength = DWORD(bytes);
        hdr.dwFlags = 0;
        hdr.dwLoops = 0;
    }
    SetDefaultStreamFormat(&h->format);
    return h;
}

DriverStreamHandle* CCore32::CreateStreamHandle(LONG n, LONG base, LONG bytes) {
    return CreateLockedStreamHandle(n, base, bytes, &m_statistics);
}

void CCore32::DestroyStreamHandle(DriverStreamHandle* h) { FreeStreamHandleBlocks(h); }

LONG CCore32::GetOutputCount() { return LONG(waveOutGetNumDevs()); }
LONG CCore32::GetInputCount() { return LONG(waveInGetNumDevs()); }

DWORD CCore32::GetOutputCaps(LONG device, DriverDeviceCaps* caps) {
    if (!caps) return MMSYSERR_INVALPARAM;
    WAVEOUTCAPSW c;
    MMRESULT r = waveOutGetDevCapsW(UINT_PTR(UINT(device)), &c, sizeof c);
    if (r) return r;
    caps->kind = 1;
    caps->name = c.szPname;
    caps->flags = c.dwSupport;
    caps->manufacturerId = c.wMid;
    caps->productId = c.wPid;
    caps->driverVersion = c.vDriverVersion;
    return 0;
}

DWORD CCore32::GetInputCaps(LONG device, DriverDeviceCaps* caps) {
    if (!caps) return MMSYSERR_INVALPARAM;
    WAVEINCAPSW c;
    MMRESULT r = waveInGetDevCapsW(UINT_PTR(UINT(device)), &c, sizeof c);
    if (r) return r;
    caps->kind = 1;
    caps->name = c.szPname;
    caps->flags = 0;
    caps->manufacturerId = c.wMid;
    caps->productId = c.wPid;
    caps->driverVersion = c.vDriverVersion;
    return 0;
}

DWORD CCore32::OpenOutput(DriverStreamHandle* h, LONG device, DWORD flags) {
    if (!h) return MMSYSERR_INVALPARAM;
    h->openFlags = flags;
    h->deviceHandle = nullptr;
    DWORD_PTR target = flags == CORE_OPEN_EVENT ? DWORD_PTR(GetDoneEvent(h)) : 0;
    HWAVEOUT out = nullptr;
    MMRESULT r = waveOutOpen(&out, UINT(device) & 0xFFFF, &h->format.Format, target, DWORD_PTR(h), flags);
    if (r == 0 && flags == CORE_OPEN_EVENT && WaitForSingleObject(GetDoneEvent(h), 1000) != WAIT_OBJECT_0) {
        waveOutClose(out);
        return MMSYSERR_ERROR;
    }
    if (r == 0) h->deviceHandle = out;
    return r;
}

DWORD CCore32::OpenInput(DriverStreamHandle* h, LONG device, DWORD flags) {
    if (!h) return MMSYSERR_INVALPARAM;
    h->openFlags = flags;
    h->deviceHandle = nullptr;
    DWORD_PTR target = 0;
    if (flags == CORE_OPEN_EVENT) target = DWORD_PTR(GetDoneEvent(h));
    if (flags == CORE_OPEN_FUNCTION) {
        // Before the open: the driver may call back from inside it.
        BlockOf(h)->callbackCore = this;
        target = reinterpret_cast<DWORD_PTR>(&InputProc);
    }
    HWAVEIN in = nullptr;
    MMRESULT r = waveInOpen(&in, UINT(device) & 0xFFFF, &h->format.Format, target, DWORD_PTR(h), flags);
    if (r == 0 && flags == CORE_OPEN_EVENT && WaitForSingleObject(GetDoneEvent(h), 1000) != WAIT_OBJECT_0) {
        waveInClose(in);
        return MMSYSERR_ERROR;
    }
    if (r == 0) h->deviceHandle = in;
    return r;
}

DWORD CCore32::CloseOutput(DriverStreamHandle* h) {
    if (!h) return MMSYSERR_INVALPARAM;
    MMRESULT r = waveOutClose(static_cast<HWAVEOUT>(h->deviceHandle));
    if (r == 0 && h->openFlags == CORE_OPEN_EVENT) WaitForSingleObject(GetDoneEvent(h), 1000);
    // A device that refused to close (buffers still queued) stays open and reachable.
    if (r == 0) h->deviceHandle = nullptr;
    return r;
}

DWORD CCore32::CloseInput(DriverStreamHandle* h) {
    if (!h) return MMSYSERR_INVALPARAM;
    MMRESULT r = waveInClose(static_cast<HWAVEIN>(h->deviceHandle));
    if (r == 0 && h->openFlags == CORE_OPEN_EVENT) WaitForSingleObject(GetDoneEvent(h), 1000);
    if (r == 0) h->deviceHandle = nullptr;
    return r;
}

DWORD CCore32::PrepareOutputBuffer(DriverStreamHandle* h, LONG k) {
    WAVEHDR* hdr = Header(h, k);
    if (!hdr) return MMSYSERR_INVALPARAM;
    return waveOutPrepareHeader(static_cast<HWAVEOUT>(h->deviceHandle), hdr, sizeof(WAVEHDR));
}

DWORD CCore32::UnprepareOutputBuffer(DriverStreamHandle* h, LONG k) {
    WAVEHDR* hdr = Header(h, k);
    if (!hdr) return MMSYSERR_INVALPARAM;
    if (!(hdr->dwFlags & WHDR_PREPARED)) return 0;
    return waveOutUnprepareHeader(static_cast<HWAVEOUT>(h->deviceHandle), hdr, sizeof(WAVEHDR));
}

DWORD CCore32::WriteOutputBuffer(DriverStreamHandle* h, LONG k) {
    WAVEHDR* hdr = Header(h, k);
    if (!hdr) return MMSYSERR_INVALPARAM;
    hdr->dwFlags &= ~DWORD(WHDR_DONE);
    hdr->lpNext = nullptr;
    MMRESULT r = waveOutWrite(static_cast<HWAVEOUT>(h->deviceHandle), hdr, sizeof(WAVEHDR));
    if (r == 0) {
        ++h->queuedCount;
        ++h->totalQueued;
    }
    return r;
}

DWORD CCore32::PauseOutput(DriverStreamHandle* h) { return h ? waveOutPause(static_cast<HWAVEOUT>(h->deviceHandle)) : 11; }
DWORD CCore32::RestartOutput(DriverStreamHandle* h) { return h ? waveOutRestart(static_cast<HWAVEOUT>(h->deviceHandle)) : 11; }
DWORD CCore32::ResetOutput(DriverStreamHandle* h) { return h ? waveOutReset(static_cast<HWAVEOUT>(h->deviceHandle)) : 11; }

DWORD CCore32::GetOutputPosition(DriverStreamHandle* h) {
    if (!h) return 0;
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    return waveOutGetPosition(static_cast<HWAVEOUT>(h->deviceHandle), &t, sizeof t) == 0 ? t.u.sample : 0;
}

void CCore32::OnOutputDone(UINT message, DriverStreamHandle* h, WAVEHDR*) {
    if (message != WOM_DONE || !h) return;
    if (++h->nesting != 1) return;  // the running loop books this one too
    do {
        --h->queuedCount;
        ++h->totalFinished;
        DWORD now = PerfMs();
        DWORD elapsed = now - h->lastDoneTime;
        h->burst = h->firstAfterStart && elapsed <= 2 ? 1 : 0;
        h->firstAfterStart = 0;
        h->lastDoneTime = now;
        if (CountsBuffersToRender(Model(), Config()) && (h->positionReport || h->syncFlag)) ++m_buffersToRender;
        if (h->timeStamp) h->bufferWords[h->doneIndex] = now;
    } while (--h->nesting > 0);
}

DWORD CCore32::PrepareInputBuffer(DriverStreamHandle* h, LONG k) {
    WAVEHDR* hdr = Header(h, k);
    if (!hdr) return MMSYSERR_INVALPARAM;
    return waveInPrepareHeader(static_cast<HWAVEIN>(h->deviceHandle), hdr, sizeof(WAVEHDR));
}

DWORD CCore32::UnprepareInputBuffer(DriverStreamHandle* h, LONG k) {
    WAVEHDR* hdr = Header(h, k);
    if (!hdr) return MMSYSERR_INVALPARAM;
    if (!(hdr->dwFlags & WHDR_PREPARED)) return 0;
    return waveInUnprepareHeader(static_cast<HWAVEIN>(h->deviceHandle), hdr, sizeof(WAVEHDR));
}

DWORD CCore32::AddInputBuffer(DriverStreamHandle* h, LONG k) {
    WAVEHDR* hdr = Header(h, k);
    if (!hdr) return MMSYSERR_INVALPARAM;
    hdr->dwFlags &= ~DWORD(WHDR_DONE);
    hdr->lpNext = nullptr;
    hdr->dwBytesRecorded = 0;
    MMRESULT r = waveInAddBuffer(static_cast<HWAVEIN>(h->deviceHandle), hdr, sizeof(WAVEHDR));
    if (r == 0) {
        ++h->queuedCount;
        ++h->totalQueued;
    }
    return r;
}

DWORD CCore32::StartInput(DriverStreamHandle* h) { return h ? waveInStart(static_cast<HWAVEIN>(h->deviceHandle)) : 11; }
DWORD CCore32::StopInput(DriverStreamHandle* h) { return h ? waveInStop(static_cast<HWAVEIN>(h->deviceHandle)) : 11; }
DWORD CCore32::ResetInput(DriverStreamHandle* h) { return h ? waveInReset(static_cast<HWAVEIN>(h->deviceHandle)) : 11; }

DWORD CCore32::GetInputPosition(DriverStreamHandle* h) {
    if (!h) return 0;
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    return waveInGetPosition(static_cast<HWAVEIN>(h->deviceHandle), &t, sizeof t) == 0 ? t.u.sample : 0;
}

void CCore32::OnInputDone(UINT message, DriverStreamHandle* h, WAVEHDR*) {
    if (message != WIM_DATA || !h) return;
    if (++h->nesting != 1) return;
    do {
        // Atomic: in callback mode the block measurement on another thread watches this count.
        __atomic_sub_fetch(&h->queuedCount, 1, __ATOMIC_RELEASE);
        ++h->totalFinished;
        DWORD now = PerfMs();
        h->lastDoneTime = now;
        LONG k = h->doneIndex;
        h->startPosition += LONG(h->bufferWords[k]);
        h->runningPosition += LONG(h->bufferWords[k]);
        h->doneIndex = (k + 1) % h->bufferCount;
        if (h->timeStamp) h->bufferWords[k] = now;
    } while (--h->nesting > 0);
}

void CCore32::MeasureBlockFrames(DriverStreamHandle* h, LONG* frames) {
    if (!h || !frames) return;
    size_t element = h->format.Format.nChannels == 1 ? 2 : 4;
    const BYTE* scan = h->dataPointers[0];
    size_t remaining = std::min<size_t>(0xFC00, h->dataStride);
    std::vector<size_t> got;
    DWORD begin = PerfMs();
    auto realStart = std::chrono::steady_clock::now();
    // The device fills the buffer meanwhile, as a card's DMA would: each byte is read once,
    // atomically.
    auto isFill = [&](const BYTE* p) {
        for (size_t b = 0; b < element; ++b)
            if (__atomic_load_n(p + b, __ATOMIC_RELAXED) != 0x7F) return false;
        return true;
    };
    // A step counts once the next poll finds the fill where this one did: a poll that lands
    // while the driver is still copying a block in sees only the part copied so far.
    size_t pending = 0;
    // Bounded by both clocks: a virtual test clock that stands still must not hang the run.
    while (PerfMs() - begin < 3000 && std::chrono::steady_clock::now() - realStart < std::chrono::milliseconds(3000)) {
        size_t step = 0;
        for (size_t at = 0; at + element <= remaining; at += element) {
            step = at;
            if (isFill(scan + at)) break;
        }
        if (step == 0 || step != pending) {
            pending = step;
            continue;
        }
        pending = 0;
        got.push_back(step);
        scan += step;
        remaining = step > remaining ? 0 : remaining - step;
        if (got.size() == 8 || __atomic_load_n(&h->queuedCount, __ATOMIC_ACQUIRE) == 0 || remaining == 0) break;
    }
    if (got.empty() || h->format.Format.nBlockAlign == 0) {
        *frames = 0;
        return;
    }
    std::sort(got.begin(), got.end());
    size_t best = got[0], bestCount = 0;
    for (size_t i = 0; i < got.size();) {
        size_t j = i;
        while (j < got.size() && got[j] == got[i]) ++j;
        if (j - i > bestCount) {
            best = got[i];
            bestCount = j - i;
        }
        i = j;
    }
    *frames = LONG(best / h->format.Format.nBlockAlign);
}
