/*
 * Records armed inputs to files and notes which stretch of the timeline each part of a file holds.
 * On the audio thread PunchWindow cuts a buffer to the current take, and WriteBuffer widens,
 * filters and encodes it into memory blocks; ServiceDisk writes the full blocks and returns them
 * empty. Create comes first, then arming, Prepare, CreateFiles and MarkRecording before streaming,
 * and FinishRecording or Discard after it; TakeClips then hands out the results. PunchWindow and
 * WriteBuffer do not take m_recordLock: they meet the other threads through atomics and the block
 * queues.
 */
#include "audio/engine/record/Recorder.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/EngineError.h"

namespace {

// Frames encoded at a time into the work buffer.
constexpr LONG kChunkFrames = 1024;
// The widest sample written, a 32-bit float. It sizes the work buffer: 1024 frames × 2 channels ×
// 4 bytes = 8192 bytes.
constexpr LONG kMaxSampleBytes = 4;

// Ties the lock to a scope, so a break or early return still releases it. A copy would unlock a
// second time, so copying is ruled out.
struct LockGuard {
    explicit LockGuard(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~LockGuard() { m_lock.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
    CCritSec& m_lock;
};

// A device sample as a left-justified 32-bit value.
int32_t ReadSample(const BYTE* p, LONG bits) {
    switch (bits) {
        // Bytes 34 12 become 0x12340000. With every depth moved up to the top bits, the filters,
        // the peak tap and the encoder share one full scale.
        case 16: return int32_t(uint32_t(p[0] | (p[1] << 8)) << 16);
        case 24: return int32_t((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24));
        default: {
            uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
            return int32_t(v);
        }
    }
}

// Keeps the top bytes, low byte first, and returns the position after them: 0x12345678 is written
// as 34 12 at 16 bits. The bits below are cut off, not rounded. The 32-bit case writes a float of
// full scale 1.0, which SlotFormat announces as floating.
BYTE* WriteSample(BYTE* out, int32_t v, LONG fileBits) {
    switch (fileBits) {
        case 16:
            out[0] = BYTE(uint32_t(v) >> 16);
            out[1] = BYTE(uint32_t(v) >> 24);
            return out + 2;
        case 24:
            out[0] = BYTE(uint32_t(v) >> 8);
            out[1] = BYTE(uint32_t(v) >> 16);
            out[2] = BYTE(uint32_t(v) >> 24);
            return out + 3;
        default: {
            const float f = float(double(v) / 2147483648.0);
            std::memcpy(out, &f, 4);
            return out + 4;
        }
    }
}

}  // namespace

// In bytes: a diskRecBufKb of 256 gives 2096888 × 1024 = 2147213312, just below 2^31.
ULONGLONG RecordFileSizeLimit(LONG diskRecBufKb) { return ULONGLONG(2097144 - LONGLONG(diskRecBufKb)) * 1024u; }

CRecorder::CRecorder(const RecorderServices& services, const RecorderSettings& settings)
    : m_services(services), m_settings(settings) {
    // Without its section the lock is no lock: the disk thread would write a block that
    // FinishRecording has already counted past and freed.
    m_recordLock.Create();
    m_sizeLimit = settings.fileSizeLimit ? settings.fileSizeLimit : RecordFileSizeLimit(settings.diskRecBufKb);
    // Queueing needs two blocks at least: one to fill while the other waits for the disk thread.
    if (m_settings.blocksPerInput < 2) m_settings.blocksPerInput = 2;
    if (m_settings.diskRecBufKb < 1) m_settings.diskRecBufKb = 1;
}

// Files still open here are deleted, so a recording is kept only if FinishRecording ran first.
CRecorder::~CRecorder() { Discard(); }

// Lays out the record inputs and makes the buffers the audio thread will use. A two-channel device
// gets three slots, its first channel, its second and the pair; other devices get one. Channel
// counts 1, 2, 1 give five inputs, with the devices starting at 0, 1 and 4. It replaces the arrays
// PunchWindow and WriteBuffer use, so it must not run while they can.
HRESULT CRecorder::Create(const LONG* deviceChannels, LONG deviceCount) {
    if (deviceCount < 0 || (deviceCount > 0 && !deviceChannels)) return EngineFail(E_INVALIDARG);
    m_slots.clear();
    m_deviceFirst.clear();
    LONG inputs = 0;
    for (LONG d = 0; d < deviceCount; ++d) {
        m_deviceFirst.push_back(inputs);
        inputs += deviceChannels[d] == 2 ? 3 : 1;
    }
    m_slots = std::vector<Slot>(size_t(inputs));
    for (LONG d = 0; d < deviceCount; ++d) {
        const LONG first = m_deviceFirst[size_t(d)];
        if (deviceChannels[d] == 2) {
            for (LONG k = 0; k < 3; ++k) {
                m_slots[size_t(first + k)].device = d;
                m_slots[size_t(first + k)].channels = k == 2 ? 2 : 1;
            }
        } else {
            m_slots[size_t(first)].device = d;
        }
    }
    m_devices = std::max<LONG>(deviceCount, 1);
    m_takeRoom = std::max<LONG>(m_settings.maxTakes, 4);
    m_takes = std::make_unique<Take[]>(size_t(m_takeRoom));
    // Two values for each take and device: the first frame handed on and the end of the last one.
    // Devices can reach a take's edges at different buffers, so they cannot share a pair.
    m_spans = std::make_unique<std::atomic<LONG>[]>(size_t(m_takeRoom) * size_t(m_devices) * 2);
    m_deviceTake = std::make_unique<std::atomic<LONG>[]>(size_t(m_devices));
    m_deviceInside = std::make_unique<std::atomic<BOOL>[]>(size_t(m_devices));
    ClearTakes();
    m_workBytes = size_t(kChunkFrames) * 2 * kMaxSampleBytes;
    m_work = std::make_unique<BYTE[]>(m_workBytes);
    m_wide = std::make_unique<int32_t[]>(size_t(kChunkFrames) * 2);
    m_dc.assign(size_t(deviceCount), DcFilterState{});
    return S_OK;
}

LONG CRecorder::FirstRecordInput(LONG device) const {
    return device >= 0 && device < LONG(m_deviceFirst.size()) ? m_deviceFirst[size_t(device)] : -1;
}

HRESULT CRecorder::Arm(LONG input, BOOL on) {
    if (m_slots.empty()) return EngineFail(E_UNEXPECTED);
    const LONG n = LONG(m_slots.size());
    // Wraps an input number from either side: with five inputs, 7 becomes 2 and -1 becomes 4.
    // IsArmed does not wrap and answers false for these.
    input = ((input % n) + n) % n;
    Slot& slot = m_slots[size_t(input)];
    // The disk thread may still be draining the last pass's blocks while the engine streams.
    LockGuard lock(m_recordLock);
    // Returning early keeps finished takes not yet fetched by TakeClips; a real change of the
    // armed state drops them.
    if (slot.armed == (on ? TRUE : FALSE)) return S_OK;
    slot.armed = on ? TRUE : FALSE;
    slot.takes.clear();
    return S_OK;
}

BOOL CRecorder::IsArmed(LONG input) const {
    return input >= 0 && input < LONG(m_slots.size()) && m_slots[size_t(input)].armed;
}

HRESULT CRecorder::SetPunchRange(LONG start, LONG end) {
    // An end below 1 means the range is open. Equal start and end are accepted, but PlaceTake
    // makes no take of an empty range.
    if (start < 0 || (end >= 1 && start > end)) return EngineFail(E_INVALIDARG);
    m_punchIn = start;
    m_punchOut = end;
    return S_OK;
}

HRESULT CRecorder::ClearPunchRange() {
    m_punchIn = m_punchOut = -1;
    ClearTakes();
    m_punchArmed = FALSE;
    return S_OK;
}

HRESULT CRecorder::SetLoopRange(LONG start, LONG end) {
    // A loop has both ends and a start before its end; two negative values mean no loop.
    if ((start < 0) != (end < 0) || (start >= 0 && start >= end)) {
        if (start != -1 || end != -1) return EngineFail(E_INVALIDARG);
    }
    m_loopStart = start;
    m_loopEnd = end;
    return S_OK;
}

BOOL CRecorder::StopRequested() const {
    // A shared flag, where the services supply one, is the one read, so a stop raised elsewhere is
    // seen here too.
    return (m_services.stopRequest ? m_services.stopRequest->load() : m_ownStop.load()) ? TRUE : FALSE;
}

// Called from the audio thread as well, so a notice is only remembered here and sent later by
// SendDeferredNotice.
void CRecorder::RequestStop(DWORD deferredNotice) {
    if (m_services.stopRequest) m_services.stopRequest->store(TRUE);
    m_ownStop.store(TRUE);
    DWORD none = 0;
    // The first notice stands until it is sent: a second request meets a nonzero value and changes
    // nothing.
    if (deferredNotice) m_pendingNotice.compare_exchange_strong(none, deferredNotice);
}

void CRecorder::SendDeferredNotice() {
    // The exchange takes the code and clears it in one step, so two callers cannot send the same
    // notice.
    const DWORD code = m_pendingNotice.exchange(0);
    if (code && m_services.notices) m_services.notices->SendNotice(code);
}

// Cuts a take to the armed punch range before placing it. With punch 1000 to 5000, a loop pass 0
// to 4000 becomes 1000 to 4000, and an open take from 0 becomes 1000 to 5000. A pass that misses
// the range comes out empty and PlaceTake drops it.
void CRecorder::AddTake(LONG a, LONG b) {
    if (m_punchArmed) {
        a = std::max(a, m_punchIn);
        if (m_punchOut >= 1) b = b < 0 ? m_punchOut : std::min(b, m_punchOut);
    }
    PlaceTake(a, b);
}

void CRecorder::PlaceTake(LONG a, LONG b) {
    // The room was made before streaming: a take past it is left out rather than allocated.
    const LONG count = m_takeCount.load(std::memory_order_relaxed);
    if ((b < 0 || a < b) && count < m_takeRoom) {
        Take& take = m_takes[size_t(count)];
        take.start.store(a);
        take.end.store(b);
        for (LONG d = 0; d < m_devices; ++d) {
            // -1 marks a device that has handed nothing on for this take; FinishRecording passes
            // over it.
            Span(count, d)[0].store(-1, std::memory_order_relaxed);
            Span(count, d)[1].store(-1, std::memory_order_relaxed);
        }
        // The count goes up last, with release, so a thread that acquires it finds the take's ends
        // and spans already set.
        m_takeCount.store(count + 1, std::memory_order_release);
    }
}

// Only the count and the per-device state are reset; PlaceTake overwrites the old entries when it
// uses them again. The null tests let this run before Create has made the arrays.
void CRecorder::ClearTakes() {
    m_takeCount.store(0);
    m_punchAsk.store(kNoPunch);
    for (LONG d = 0; d < LONG(m_deviceTake ? m_devices : 0); ++d) {
        m_deviceTake[size_t(d)].store(0);
        m_deviceInside[size_t(d)].store(FALSE);
    }
}

BOOL CRecorder::IsInsideTake() const {
    for (LONG d = 0; d < LONG(m_deviceInside ? m_devices : 0); ++d)
        if (m_deviceInside[size_t(d)].load(std::memory_order_relaxed)) return TRUE;
    return FALSE;
}

// The audio thread's half of the punch-in handshake. PunchIn moves m_punchAsk from kNoPunch to
// kPunchAsked; here it becomes kPunchLaying while the take is placed, then kNoPunch again. Several
// devices may call this for one punch, but the exchange lets one of them through.
void CRecorder::LayOutAskedPunch(LONG from) {
    LONG ask = kPunchAsked;
    if (!m_punchAsk.compare_exchange_strong(ask, kPunchLaying, std::memory_order_acq_rel)) return;
    const LONG before = m_takeCount.load(std::memory_order_relaxed);
    // Since AddTake may drop the take, the count from before tells the branch below whether there
    // is one to end. A take ended at from is empty, and PunchWindow steps over it.
    AddTake(from, m_askedEnd.load());
    ask = kPunchLaying;
    if (!m_punchAsk.compare_exchange_strong(ask, kNoPunch, std::memory_order_acq_rel)) {
        // Punched out while it was laid out: both punches land at this buffer.
        if (m_takeCount.load(std::memory_order_relaxed) > before) m_takes[size_t(before)].end.store(from);
        m_punchAsk.store(kNoPunch, std::memory_order_release);
    }
}

void CRecorder::SetFileFormat(const RecorderSettings& settings) {
    // A play pass counts as recording with no file open: a take punched in while it streams
    // makes its files in the format in force then. The audio thread reads the format only for
    // an open file.
    if (HasFiles()) return;
    // Rate, depth and buffer size keep their old values where the new ones are zero or less; the
    // DC offset setting is always taken over.
    if (settings.sampleRate > 0) m_settings.sampleRate = settings.sampleRate;
    if (settings.fileBits > 0) m_settings.fileBits = settings.fileBits;
    if (settings.bufferFrames > 0) m_settings.bufferFrames = settings.bufferFrames;
    m_settings.removeDcOffset = settings.removeDcOffset;
    for (Slot& slot : m_slots)
        if (CRecordPeakTap* tap = slot.tap.load()) tap->SetSampleRate(m_settings.sampleRate);
}

HRESULT CRecorder::GetRecordPeakSource(LONG input, IRecordPeakSource** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (input < 0 || input >= LONG(m_slots.size())) return E_INVALIDARG;
    Slot& slot = m_slots[size_t(input)];
    // The tap is made on the first request, so an input nobody watches costs WriteBuffer one null
    // test.
    CRecordPeakTap* tap = slot.tap.load(std::memory_order_acquire);
    if (!tap) {
        CRecordPeakTap* made = new (std::nothrow) CRecordPeakTap(slot.channels, m_settings.sampleRate);
        if (!made) return E_OUTOFMEMORY;
        // Two callers may each make a tap. The first to store it wins; the other releases its own
        // and goes on with the stored one, which the failed exchange has put in tap.
        if (slot.tap.compare_exchange_strong(tap, made, std::memory_order_acq_rel)) {
            tap = made;
        } else {
            made->Release();
        }
    }
    // This reference is the caller's. The one the tap was made with stays with the slot.
    tap->AddRef();
    *out = tap;
    return S_OK;
}

// Readies a pass: checks the disk, clears the last pass's stop request and places the take a punch
// range or loop recording calls for. It runs before streaming, as WriteBuffer refuses data while a
// stop request stands.
HRESULT CRecorder::Prepare() {
    if (m_scrubbing) return S_OK;
    m_state.store(kPrepared);
    bool armed = false;
    for (const Slot& s : m_slots) armed = armed || s.armed;
    if (!armed) return S_OK;
    if (!m_services.files) return EngineFail(E_POINTER);
    ULONGLONG freeBytes = 0;
    if (FAILED(m_services.files->GetFreeBytes(nullptr, &freeBytes)) || freeBytes < ULONGLONG(m_settings.bufferFrames)) {
        if (m_services.notices) m_services.notices->SendNotice(0xC0000115);
        return EngineFail(AUDERR_FILE_106);
    }
    if (m_services.stopRequest) m_services.stopRequest->store(FALSE);
    m_ownStop.store(FALSE);
    if (m_punchArmed || m_loopRecording) {
        LONG s, e;
        if (!m_punchArmed) {
            s = m_now;
            e = m_loopEnd;
        } else {
            // With punch 1000 to 5000 and a recording loop 2000 to 4000, a pass from 0 gets the
            // take 2000 to 4000; one from 3000 starts inside it and gets 3000 to 4000.
            s = m_punchIn;
            e = m_punchOut >= 1 ? m_punchOut : -1;
            if (m_loopRecording) {
                s = std::max(s, m_loopStart);
                e = e < 0 ? m_loopEnd : std::min(e, m_loopEnd);
            }
            if (m_now > s && (e < 0 || m_now < e)) s = m_now;
        }
        // Without loop recording, a range that ends at or before m_now is never reached and gets
        // no take. In a loop the input comes round to it, so it is kept.
        if ((e < 0 || s < e) && (e < 0 || m_now < e || m_loopRecording)) {
            // The old list goes only when a new take replaces it: one PunchIn placed before an
            // ordinary pass, with neither mode set, survives Prepare.
            ClearTakes();
            PlaceTake(s, e);
        }
    }
    for (LONG d = 0; d < LONG(m_deviceInside ? m_devices : 0); ++d) m_deviceInside[size_t(d)].store(FALSE);
    return S_OK;
}

RecordFormat CRecorder::SlotFormat(const Slot& slot) const {
    RecordFormat f;
    f.channels = slot.channels;
    f.bits = m_settings.fileBits;
    f.sampleRate = m_settings.sampleRate;
    f.floating = m_settings.fileBits >= 32 ? TRUE : FALSE;
    return f;
}

// Opens a file and makes blocks for each armed slot, all or none: the first failure ends the loop,
// and Discard then removes the files already made.
HRESULT CRecorder::CreateFiles() {
    if (m_scrubbing) return S_OK;
    if (!m_services.files) return EngineFail(E_POINTER);
    if (m_settings.fileBits != 16 && m_settings.fileBits != 24 && m_settings.fileBits != 32) return EngineFail(E_UNEXPECTED);
    if (!m_recordLock.Create()) return EngineFail(E_OUTOFMEMORY);
    DWORD notice = 0;
    HRESULT failure = S_OK;
    // The filters carry state from buffer to buffer, and a new recording must not start from the
    // last one's.
    for (DcFilterState& dc : m_dc) DcFilterClear(&dc);
    if (m_services.dither) m_services.dither->Reset(LONG(m_deviceFirst.size()), m_settings.sampleRate);
    {
        LockGuard lock(m_recordLock);
        for (LONG i = 0; i < LONG(m_slots.size()) && !notice; ++i) {
            Slot& slot = m_slots[size_t(i)];
            slot.takes.clear();
            if (!slot.armed) continue;
            const RecordFormat format = SlotFormat(slot);
            slot.blockAlign = format.BlockAlign();
            // Rounded down to whole frames, as WriteBlocks hands the file frame counts: 64 KB at 6
            // bytes a frame gives 65532 bytes.
            slot.blockBytes = m_settings.diskRecBufKb * 1024 / slot.blockAlign * slot.blockAlign;
            slot.bytesHanded = 0;
            slot.framesOnDisk = 0;
            slot.failed = FALSE;
            slot.filled = 0;
            // The last recording's name must not survive a failed naming: it would be deleted below.
            slot.name.clear();
            HRESULT hr = m_services.files->MakeRecordFileName(i, &slot.name);
            if (SUCCEEDED(hr)) hr = m_services.files->CreateRecordFile(slot.name.c_str(), &slot.file);
            if (FAILED(hr) || !slot.file) {
                // A file made on disk but not opened would be left half made.
                slot.file = nullptr;
                if (!slot.name.empty()) DeleteFile(slot);
                notice = 0xC0000116;
                failure = FAILED(hr) ? hr : E_FAIL;
                break;
            }
            if (FAILED(hr = slot.file->SetFormat(format))) {
                notice = 0xC0000117;
                failure = hr;
                break;
            }
            const LONG blocks = m_settings.blocksPerInput;
            slot.storage = std::make_unique<BYTE[]>(size_t(blocks) * size_t(slot.blockBytes));
            slot.full.Reset(blocks);
            slot.empty.Reset(blocks);
            // Block 0 is the one being filled from the start, so only the others go into the empty
            // queue.
            for (LONG b = 1; b < blocks; ++b) slot.empty.Push(b, 0);
            slot.current = 0;
        }
    }
    if (!notice) return S_OK;
    if (m_services.notices) m_services.notices->SendNotice(notice);
    RequestStop(0);
    // Called after the guarded scope has closed, since Discard takes the lock itself.
    Discard();
    return EngineFail(failure);
}

BOOL CRecorder::HasFiles() const {
    for (const Slot& slot : m_slots)
        if (slot.file) return TRUE;
    return FALSE;
}

void CRecorder::MarkRecording() {
    if (!m_scrubbing) m_state.store(kRecording);
}

// Punches in one of three ways. With a punch range set it only arms the range, and Prepare places
// the take. Without one, and with the state not yet recording, the take is placed at m_now. During
// recording it leaves a request for the audio thread.
HRESULT CRecorder::PunchIn() {
    bool armed = false;
    for (const Slot& s : m_slots) armed = armed || s.armed;
    const BOOL loop = m_loopStart >= 0 && !m_scrubbing;
    if (m_punchIn < 0) {
        if (!armed) return S_OK;
        // Only the last take can be open; one whose end is asked for may be followed.
        const LONG count = m_takeCount.load(std::memory_order_acquire);
        if (count > 0 && m_takes[size_t(count - 1)].end.load() == kOpenEnd) return EngineFail(E_UNEXPECTED);
        if (m_state.load() != kRecording) {
            m_loopRecording = loop;
            AddTake(m_now, loop ? m_loopEnd : kOpenEnd);
            return S_OK;
        }
        // While the inputs stream, the audio thread starts the take at the next buffer it
        // records: a position read here could already be inside a buffer it has passed.
        if (m_punchAsk.load() != kNoPunch) return EngineFail(E_UNEXPECTED);
        m_loopRecording = loop;
        // The end is stored before the flag: the flag's release store makes it visible to the
        // audio thread that picks up the request.
        m_askedEnd.store(loop ? m_loopEnd : kOpenEnd);
        m_punchAsk.store(kPunchAsked, std::memory_order_release);
        return S_OK;
    }
    if (m_state.load() == kRecording) return EngineFail(E_UNEXPECTED);
    m_punchArmed = TRUE;
    m_loopRecording = loop;
    return S_OK;
}

HRESULT CRecorder::PunchOut() {
    if (m_scrubbing) return S_OK;
    if (m_state.load() == kRecording) {
        // A punch-in the audio thread has not laid out yet never records; one it is laying out
        // ends where it starts.
        LONG ask = kPunchAsked;
        // A failed exchange leaves the value it found in ask, so the second test works on the real
        // state: the request is withdrawn if untouched, or marked if it is being laid out.
        if (m_punchAsk.compare_exchange_strong(ask, kNoPunch, std::memory_order_acq_rel) ||
            (ask == kPunchLaying && m_punchAsk.compare_exchange_strong(ask, kPunchOutWhileLaying, std::memory_order_acq_rel))) {
            m_loopRecording = FALSE;
            return S_OK;
        }
    }
    const LONG count = m_takeCount.load(std::memory_order_acquire);
    if (count > 0) {
        Take& t = m_takes[size_t(count - 1)];
        if (m_state.load() == kRecording) {
            // The audio thread ends it where it has got to at its next buffer (see PunchIn); a
            // closed take only while the inputs are inside it.
            LONG end = kOpenEnd;
            // An open take has its end swapped for the kAtNextBuffer mark. If the swap fails, end
            // holds the take's real end, and the take is cut short only when the record position
            // lies strictly between its ends.
            if (!t.end.compare_exchange_strong(end, kAtNextBuffer) && end > 0) {
                const LONG start = t.start.load(), p = m_recordPosition.load();
                if (p > start && p < end) t.end.compare_exchange_strong(end, kAtNextBuffer);
            }
        } else {
            const LONG start = t.start.load(), end = t.end.load();
            // With nothing recording, m_now is the exact place to end. The max keeps an end from
            // landing before the start.
            if (end == kOpenEnd || (m_now > start && m_now < end)) t.end.store(std::max(m_now, start));
        }
    }
    // With this off, PunchWindow lays out no further loop pass when the current take ends.
    if (m_state.load() == kRecording) m_loopRecording = FALSE;
    return S_OK;
}

// Gives the part of the buffer from..to that the device's current take wants, and steps the device
// to the next take once this one ends. With takes 1000 to 1500 and 1600 onward, a buffer 1400 to
// 1656 first yields 1400 to 1500 with *more set; called again from 1500 it yields 1600 to 1656.
HRESULT CRecorder::PunchWindow(LONG device, LONG from, LONG to, LONG* writeFrom, LONG* writeTo, BOOL* more) {
    *writeFrom = *writeTo = from;
    *more = FALSE;
    // A device the recorder was not made for records nothing.
    if (device < 0 || device >= LONG(m_deviceTake ? m_devices : 0)) return S_OK;
    // A punch while the inputs stream lands here, at the first frame the first device to get
    // here has not yet handed on.
    LayOutAskedPunch(from);
    std::atomic<BOOL>& inside = m_deviceInside[size_t(device)];
    const LONG index = m_deviceTake[size_t(device)].load(std::memory_order_relaxed);
    if (index >= m_takeCount.load(std::memory_order_acquire)) {
        inside.store(FALSE, std::memory_order_relaxed);
        return S_OK;
    }
    Take& take = m_takes[size_t(index)];
    const LONG start = take.start.load();
    LONG end = take.end.load();
    // The first device to get here turns the mark into a frame number, and the devices after it
    // use the same end.
    if (end == kAtNextBuffer) take.end.store(end = std::max(from, start));
    const LONG a = std::max(from, start);
    const LONG b = end < 0 ? to : std::min(to, end);
    if (a < b) {
        *writeFrom = a;
        *writeTo = b;
        std::atomic<LONG>* span = Span(index, device);
        // The start is set once and the end only grows, so over many buffers the pair covers all
        // this device was given of the take.
        if (span[0].load(std::memory_order_relaxed) < 0) span[0].store(a, std::memory_order_relaxed);
        if (span[1].load(std::memory_order_relaxed) < b) span[1].store(b, std::memory_order_relaxed);
        inside.store(TRUE, std::memory_order_relaxed);
    }
    // An end equal to to counts as reached, so the device is already on the next take when its
    // next buffer comes.
    if (end >= 0 && end >= from && end <= to) {
        inside.store(FALSE, std::memory_order_relaxed);
        m_deviceTake[size_t(device)].store(index + 1, std::memory_order_relaxed);
        // The first device past a loop pass's end lays out the next pass; the others find it.
        if (!m_scrubbing && m_loopRecording && m_loopStart >= 0 && m_takeCount.load(std::memory_order_relaxed) == index + 1)
            AddTake(m_loopStart, m_loopEnd);
        *more = end < to && index + 1 < m_takeCount.load(std::memory_order_acquire);
        // Nothing to write, but the window moves to the take's end so that a caller going on from
        // *writeTo gets past it.
        if (a >= b) *writeFrom = *writeTo = end;
    }
    return S_OK;
}

void CRecorder::Widen(int32_t* out, const BYTE* in, LONG samples, LONG deviceBits) {
    const LONG sampleBytes = deviceBits / 8;
    for (LONG i = 0; i < samples; ++i) out[i] = ReadSample(in + size_t(i) * size_t(sampleBytes), deviceBits);
}

// Picks count channels from first on out of frames stride samples wide and returns the bytes
// written. The second channel of a stereo device is stride 2, first 1, count 1; a full chunk of it
// at 16 bits takes 2048 bytes.
LONG CRecorder::Encode(BYTE* out, const int32_t* in, LONG frames, LONG fileBits, LONG stride, LONG first, LONG count) {
    BYTE* p = out;
    for (LONG f = 0; f < frames; ++f) {
        const int32_t* frame = in + size_t(f) * size_t(stride);
        for (LONG c = first; c < first + count; ++c) p = WriteSample(p, frame[c], fileBits);
    }
    return LONG(p - out);
}

// Copies encoded bytes into the slot's blocks, over as many as they need. With 65536-byte blocks
// and 65000 bytes filled, 4096 more bytes put 536 in this block and 3560 in the next. False means
// no empty block was left, and by then part of the bytes may have been copied.
bool CRecorder::Queue(Slot& slot, const BYTE* bytes, LONG byteCount) {
    while (byteCount > 0) {
        // Empty blocks are queued with a byte count of 0, so the pop also sets filled back to the
        // start.
        if (slot.current < 0 && !slot.empty.Pop(&slot.current, &slot.filled)) {
            slot.current = -1;
            return false;
        }
        BYTE* block = slot.storage.get() + size_t(slot.current) * size_t(slot.blockBytes);
        const LONG n = std::min(byteCount, slot.blockBytes - slot.filled);
        std::memcpy(block + slot.filled, bytes, size_t(n));
        slot.filled += n;
        bytes += n;
        byteCount -= n;
        if (slot.filled == slot.blockBytes) {
            slot.full.Push(slot.current, slot.filled);
            const LONG depth = slot.full.Count();
            LONG deepest = m_deepestQueue.load(std::memory_order_relaxed);
            // Keeps the greatest depth seen. A failed exchange reloads deepest, so the loop ends
            // as soon as the stored value is no smaller than this depth.
            while (depth > deepest && !m_deepestQueue.compare_exchange_weak(deepest, depth)) {
            }
            slot.current = -1;
            slot.filled = 0;
        }
    }
    return true;
}

// Takes frames already cut to a take by PunchWindow and feeds every armed slot of the device from
// one filtered copy. It neither allocates nor touches a file.
HRESULT CRecorder::WriteBuffer(LONG device, const BYTE* data, LONG frames, LONG deviceBits) {
    if (StopRequested()) return AUDERR_FILE_106;
    if (device < 0 || device >= LONG(m_deviceFirst.size()) || !data || frames < 0) return E_INVALIDARG;
    if (deviceBits != 16 && deviceBits != 24 && deviceBits != 32) return E_UNEXPECTED;
    const LONG first = m_deviceFirst[size_t(device)];
    // A stereo device is known by its third slot: two places after its first, the slot still names
    // the same device.
    const LONG stereo = (first + 2 < LONG(m_slots.size()) && m_slots[size_t(first + 2)].device == device) ? 1 : 0;
    const LONG channels = stereo ? 2 : 1;
    const LONG slots = stereo ? 3 : 1;
    bool any = false;
    for (LONG k = 0; k < slots; ++k) {
        const Slot& slot = m_slots[size_t(first + k)];
        if (!slot.armed || !slot.file) continue;
        any = true;
        // The armed slots are checked before a frame is queued, so a buffer that would bring one
        // file to the limit goes into none of them. The test uses bytes handed on, as the disk may
        // be some blocks behind.
        if (slot.bytesHanded + ULONGLONG(frames) * ULONGLONG(slot.blockAlign) >= m_sizeLimit) {
            RequestStop(0xC0000112);
            return AUDERR_FILE_106;
        }
    }
    if (!any) return S_OK;
    // The filters run once per device buffer, whichever of its inputs are armed: their state
    // follows the device's signal.
    const LONG fileBits = m_settings.fileBits;
    // Dither is for lost bits: 24-bit input to a 16-bit file gets it, 24 to 24 does not, and
    // neither does a 32-bit float file.
    const bool dither = m_services.dither && fileBits < 32 && fileBits < deviceBits;
    for (LONG done = 0; done < frames; done += kChunkFrames) {
        // A buffer of 2500 frames goes through as 1024, 1024 and 452, so the work buffers need not
        // grow with the device's buffer size.
        const LONG n = std::min(kChunkFrames, frames - done);
        Widen(m_wide.get(), data + size_t(done) * size_t(channels) * size_t(deviceBits / 8), n * channels, deviceBits);
        if (m_settings.removeDcOffset)
            DcFilterInt(&m_dc[size_t(device)], channels == 1, int(std::min<LONG>(deviceBits, 24)), int(n), m_wide.get());
        // Comes after the DC filter and just before encoding: 32 - fileBits is the number of low
        // bits WriteSample will cut off, 16 for a 16-bit file.
        if (dither) m_services.dither->Dither(device, m_wide.get(), n * channels, 32 - fileBits, channels);
        for (LONG k = 0; k < slots; ++k) {
            Slot& slot = m_slots[size_t(first + k)];
            if (!slot.armed || !slot.file) continue;
            // The pair's slot starts at channel 0 like the first one; k is the channel number for
            // the two single-channel slots.
            if (CRecordPeakTap* tap = slot.tap.load(std::memory_order_acquire)) tap->Feed(m_wide.get(), n, channels, k == 2 ? 0 : k);
            const LONG encoded = Encode(m_work.get(), m_wide.get(), n, fileBits, channels, k == 2 ? 0 : k, slot.channels);
            if (!Queue(slot, m_work.get(), encoded)) {
                // The disk thread fell behind by every block: stop rather than leave a gap.
                m_overruns.fetch_add(1);
                RequestStop(0);
                return AUDERR_FILE_106;
            }
            slot.bytesHanded += ULONGLONG(encoded);
        }
    }
    return S_OK;
}

// Writes the queued blocks in order and gives each back for refilling. The caller holds
// m_recordLock. After a failed write the remaining blocks still go round, unwritten, so the queue
// drains.
LONG CRecorder::WriteBlocks(Slot& slot, bool includePartial) {
    LONG block = 0, bytes = 0, written = 0;
    auto write = [&](LONG b, LONG n) {
        if (slot.failed || n <= 0) return;
        const LONG frames = n / slot.blockAlign;
        const LONG done = slot.file->Write(slot.storage.get() + size_t(b) * size_t(slot.blockBytes), frames);
        if (done > 0) slot.framesOnDisk += done;
        written += std::max<LONG>(done, 0);
        if (done < frames) {
            // A full disk or a refused write: what is on disk stays, recording stops.
            slot.failed = TRUE;
            RequestStop(0xC0000112);
        }
    };
    while (slot.full.Pop(&block, &bytes)) {
        write(block, bytes);
        slot.empty.Push(block, 0);
    }
    // The part-filled block belongs to the audio thread while it streams, so it is written only
    // for FinishRecording, which must therefore run once the inputs have stopped.
    if (includePartial && slot.current >= 0 && slot.filled > 0) {
        write(slot.current, slot.filled);
        slot.filled = 0;
    }
    return written;
}

HRESULT CRecorder::ServiceDisk() {
    HRESULT result = S_OK;
    {
        LockGuard lock(m_recordLock);
        for (Slot& slot : m_slots) {
            if (!slot.armed || !slot.file) continue;
            WriteBlocks(slot, false);
            if (slot.failed) result = AUDERR_FILE_106;
        }
    }
    // Sent with the lock released, so whatever the receiver does cannot hold it up.
    SendDeferredNotice();
    return result;
}

// Counts full blocks only; frames in a part-filled block do not show here and reach the disk in
// FinishRecording.
BOOL CRecorder::HasQueuedBlocks() const {
    for (const Slot& slot : m_slots)
        if (slot.file && !slot.full.IsEmpty()) return TRUE;
    return FALSE;
}

// Leaves the name in place, because FinishRecording and Discard close the file first and then
// delete it by name.
void CRecorder::CloseFile(Slot& slot) {
    if (slot.file) slot.file->CloseAndRelease();
    slot.file = nullptr;
    slot.storage.reset();
    slot.current = -1;
    slot.filled = 0;
}

void CRecorder::DeleteFile(Slot& slot) {
    if (!slot.name.empty() && m_services.files) m_services.files->DeleteRecordFile(slot.name.c_str());
}

// Ends a pass: writes what is left, closes the files and turns the takes into clip descriptions
// for TakeClips. Once idle, a second call does nothing.
HRESULT CRecorder::FinishRecording() {
    if (m_scrubbing || m_state.load() == kIdle) return S_OK;
    HRESULT result = S_OK;
    {
        LockGuard lock(m_recordLock);
        m_state.store(kIdle);
        for (Slot& slot : m_slots) {
            if (!slot.file) continue;
            WriteBlocks(slot, true);
            const LONGLONG length = slot.framesOnDisk;
            CloseFile(slot);
            // A file that got no frames, for instance because no take was reached, is not kept.
            if (length == 0) {
                DeleteFile(slot);
                continue;
            }
            // Each take holds what the audio thread handed on for it from this slot's device, in
            // the file's order; one the device never reached has nothing.
            LONGLONG used = 0;
            const LONG count = m_takeCount.load(std::memory_order_acquire);
            for (LONG i = 0; i < count && used < length; ++i) {
                const std::atomic<LONG>* span = Span(i, slot.device);
                const LONG first = span[0].load(std::memory_order_relaxed);
                if (first < 0) continue;
                // Takes lie back to back in the file. Spans 1000 to 1500 and 1000 to 1300 give
                // offsets 0 and 500 with 500 and 300 frames. If the disk took only 600 frames, the
                // second is cut to 100 and later takes get nothing.
                const LONGLONG frames = std::min<LONGLONG>(LONGLONG(span[1].load(std::memory_order_relaxed)) - first, length - used);
                RecordedTake take;
                take.path = slot.name;
                take.timelineStart = first;
                take.fileOffset = LONG(used);
                take.frames = LONG(frames);
                take.number = m_takeNumbers.fetch_add(1) + 1;
                take.index = i * 2;
                slot.takes.push_back(std::move(take));
                used += frames;
            }
        }
    }
    // Must follow the loop above, which still reads the takes' count and spans.
    ClearTakes();
    // A pass that stopped inside a loop take would otherwise lay out a loop take from its start
    // at the next pass's first punch.
    m_loopRecording = FALSE;
    SendDeferredNotice();
    return result;
}

// Throws the open recordings away: blocks not yet written go with the storage, then the files are
// deleted. Slots without an open file are left alone, so clips from an earlier finished recording
// stay.
HRESULT CRecorder::Discard() {
    LockGuard lock(m_recordLock);
    for (Slot& slot : m_slots) {
        if (!slot.file) continue;
        CloseFile(slot);
        DeleteFile(slot);
    }
    m_state.store(kIdle);
    m_loopRecording = FALSE;
    return S_OK;
}

// Hands the finished takes of one input to the sink, oldest first. S_FALSE means the input is not
// armed. The list is emptied only once the sink has accepted every take; if it refuses one, the
// whole list stays.
HRESULT CRecorder::TakeClips(LONG input, IRecordTakeSink* sink) {
    if (!sink) return EngineFail(E_INVALIDARG);
    if (!IsArmed(input)) return S_FALSE;
    Slot& slot = m_slots[size_t(input)];
    for (const RecordedTake& t : slot.takes)
        if (FAILED(sink->PlaceTake(t))) return EngineFail(E_FAIL);
    slot.takes.clear();
    return S_OK;
}
