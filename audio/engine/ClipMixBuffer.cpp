/*
 * Gathers clip pieces from tracks into voices that lie a fixed stride apart, then sums a slot's
 * voices into 16-bit output. FillSlot does the gathering, and during a streamed fill the track's
 * reader calls back into DeliverBlock to place the samples. It ends by publishing a slot record
 * with frames, voice count and last voice, which Mix16 copies and walks backwards. The lock covers
 * the records, not the sample bytes written by a fill, so a slot's fill must be finished before
 * that slot is mixed. Voice bounds and levels are kept per voice number, not per slot, and
 * describe the latest fill.
 */
#include "audio/engine/ClipMixBuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/SampleKernels.h"
#include "platform/win/Memory.h"
#include "platform/win/Thread.h"

namespace {

// Falls back to 4096 when the system reports 0, since the result is used as a divisor.
LONG PageSize() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwPageSize ? LONG(info.dwPageSize) : 4096;
}

// The 7-bit level of a 16-bit fill: 127 gives 103.
LONG SixteenBitLevel(LONG volume) {
    // 127 becomes 26575 on the 16-bit scale, and 26575 * 127 / 32767 gives 103; 100 becomes 20925
    // and gives 81. The product is formed in 64 bits, and the cap at 32767 keeps the result at 127
    // or below.
    const LONGLONG scaled = std::min<LONGLONG>((26575LL * volume + 63) / 127, 32767);
    return LONG(scaled * 127 / 32767);
}

// Holds the lock for a scope, so an early return still releases it. Copying is deleted because a
// copy would unlock a second time.
struct MixLock {
    explicit MixLock(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~MixLock() { m_lock.Unlock(); }
    MixLock(const MixLock&) = delete;
    MixLock& operator=(const MixLock&) = delete;
    CCritSec& m_lock;
};

}  // namespace

void SaturatingAdd16(int16_t* destination, const int16_t* source, LONG count) {
    for (LONG i = 0; i < count; ++i) {
        // The sum is formed in 32 bits, where two 16-bit values cannot overflow: 30000 + 10000 is
        // 40000 and is stored as 32767.
        const int32_t v = int32_t(destination[i]) + int32_t(source[i]);
        destination[i] = int16_t(std::clamp<int32_t>(v, -32768, 32767));
    }
}

CClipMixBuffer::CClipMixBuffer(LONG channels, LONG maxVoices, LONG slots, LONG bytesPerVoice) {
    // The lock must exist before Init, which ends in Reset, and Reset takes it.
    m_lock.Create();
    Init(channels, maxVoices, slots, bytesPerVoice);
}

CClipMixBuffer::~CClipMixBuffer() { Free(); }

// Releases the owned storage and nothing else: external buffers stay with their owner. m_bases may
// still point into the freed block afterwards, so both callers that go on using the object replace
// or clear those pointers.
void CClipMixBuffer::Free() {
    if (m_storage) {
        VirtualUnlock(m_storage, m_storageBytes);
        // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
        VirtualFree(m_storage, 0, MEM_RELEASE);
    }
    m_storage = m_end = nullptr;
    m_storageBytes = 0;
}

HRESULT CClipMixBuffer::AllocateVoiceStorage(LONG voices, LONG bytesPerVoice, LONG* stride) {
    // The stride is rounded up to whole pages, so voices start on page boundaries: 5000 bytes with
    // 4096-byte pages become 8192.
    const LONG page = PageSize();
    *stride = (bytesPerVoice + page - 1) / page * page;
    m_storageBytes = size_t(*stride) * size_t(voices);
    m_storage = static_cast<BYTE*>(VirtualAlloc(nullptr, m_storageBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!m_storage) {
        m_storageBytes = 0;
        return E_OUTOFMEMORY;
    }
    // Locking may be refused (a limit on locked memory); the storage is usable either way.
    VirtualLock(m_storage, m_storageBytes);
    // Fresh pages are zero already; writing them brings them into memory now, even if the lock was
    // refused, rather than during a fill.
    std::memset(m_storage, 0, m_storageBytes);
    m_end = m_storage + m_storageBytes;
    return S_OK;
}

// May be called again for a new shape: the old storage goes first. With bytesPerVoice at 0 the
// slots get no memory and stay unusable until UseExternalBuffer supplies some.
HRESULT CClipMixBuffer::Init(LONG channels, LONG maxVoices, LONG slots, LONG bytesPerVoice) {
    Free();
    m_channels = channels == 2 ? 2 : 1;
    m_maxVoices = std::clamp<LONG>(maxVoices, 0, kMaxVoices);
    m_slotCount = std::max<LONG>(slots, 0);
    m_stride = 0;
    // The trailing parentheses zero the array, and a null base is how the other methods know that
    // a slot has no memory.
    m_bases.reset(new (std::nothrow) BYTE*[size_t(m_slotCount) + 1]());
    m_records.reset(new (std::nothrow) SlotRecord[size_t(m_slotCount) + 1]);
    m_slotStrides.reset(new (std::nothrow) LONG[size_t(m_slotCount) + 1]());
    if (!m_bases || !m_records || !m_slotStrides) return EngineFail(E_OUTOFMEMORY);
    if (bytesPerVoice > 0 && m_slotCount > 0 && m_maxVoices > 0) {
        if (FAILED(AllocateVoiceStorage(m_slotCount * m_maxVoices, bytesPerVoice, &m_stride)))
            return EngineFail(E_OUTOFMEMORY);
        for (LONG i = 0; i < m_slotCount; ++i) {
            // Slots follow each other, m_maxVoices strides apart: with 4 voices of 8192 bytes,
            // slot 2 starts at byte 65536.
            m_bases[size_t(i)] = m_storage + size_t(i) * size_t(m_stride) * size_t(m_maxVoices);
            m_slotStrides[size_t(i)] = m_stride;
        }
        // Twice a voice, because a stereo clip that folds into a full mono voice holds two samples
        // for each one kept.
        m_scratchBytes = size_t(m_stride) * 2;
        m_scratch.reset(new (std::nothrow) BYTE[m_scratchBytes]);
        if (!m_scratch) return EngineFail(E_OUTOFMEMORY);
    }
    Reset();
    return S_OK;
}

// Forgets the last fill and clears the samples. This includes external buffers, which must
// therefore still be valid for m_maxVoices times their stride.
void CClipMixBuffer::Reset() {
    MixLock lock(m_lock);
    for (LONG i = 0; i < m_slotCount; ++i) {
        m_records[size_t(i)] = SlotRecord{};
        // Clearing the record also wiped the stride, which Mix16 needs to step between voices.
        m_records[size_t(i)].stride = m_slotStrides[size_t(i)];
        if (BYTE* base = m_bases[size_t(i)])
            std::memset(base, 0, size_t(m_maxVoices) * size_t(m_slotStrides[size_t(i)]));
    }
    m_voiceCount = -1;
    std::memset(m_levels, 0, sizeof m_levels);
    for (Bounds& bounds : m_bounds) bounds = Bounds{};
}

// The first external buffer releases the owned storage of all slots, so the other slots have no
// memory until they are given theirs. pointer stays owned by the caller and must have room for
// m_maxVoices voices.
HRESULT CClipMixBuffer::UseExternalBuffer(LONG slot, BYTE* pointer, LONG stride) {
    if (slot < 0 || slot >= m_slotCount || stride < 0) return EngineFail(E_INVALIDARG);
    if (m_storage) {
        Free();
        for (LONG i = 0; i < m_slotCount; ++i) m_bases[size_t(i)] = nullptr;
    }
    m_bases[size_t(slot)] = pointer;
    m_slotStrides[size_t(slot)] = stride;
    m_records[size_t(slot)].stride = stride;
    m_stride = stride;
    if (m_scratchBytes < size_t(stride) * 2) {
        m_scratchBytes = size_t(stride) * 2;
        m_scratch.reset(new (std::nothrow) BYTE[m_scratchBytes]);
        if (!m_scratch) {
            // With the size back at 0, the next call tries the allocation again instead of
            // trusting a missing buffer.
            m_scratchBytes = 0;
            return EngineFail(E_OUTOFMEMORY);
        }
    }
    return S_OK;
}

LONG CClipMixBuffer::GetSlotFrames(LONG slot) const {
    return slot >= 0 && slot < m_slotCount ? m_records[size_t(slot)].frames : 0;
}

LONG CClipMixBuffer::GetSlotVoices(LONG slot) const {
    return slot >= 0 && slot < m_slotCount ? m_records[size_t(slot)].voices : 0;
}

// voice is checked against the slot's capacity, not against the voices filled, so compare with
// GetSlotVoices before reading samples.
const BYTE* CClipMixBuffer::GetVoice(LONG slot, LONG voice) const {
    if (slot < 0 || slot >= m_slotCount || voice < 0 || voice >= m_maxVoices || !m_bases[size_t(slot)]) return nullptr;
    return m_bases[size_t(slot)] + size_t(voice) * size_t(m_slotStrides[size_t(slot)]);
}

void CClipMixBuffer::GetVoiceBounds(LONG voice, LONG* first, LONG* end) const {
    const bool in = voice >= 0 && voice < kMaxVoices;
    if (first) *first = in ? m_bounds[voice].first : 0;
    if (end) *end = in ? m_bounds[voice].end : 0;
}

HRESULT CClipMixBuffer::FillSlot(LONG slot, IClipMixTrack* const* tracks, LONG trackCount, IClipMixTrack* single,
                                 const ClipMixRange* ranges, LONG rangeCount, BOOL bits32, BOOL stream) {
    if (slot < 0 || slot >= m_slotCount) return EngineFail(E_INVALIDARG);
    // Bytes of one finished frame: 16-bit stereo gives 4, 32-bit stereo gives 8.
    const LONG b = (bits32 ? 4 : 2) * m_channels;
    LONGLONG frames = 0;
    for (LONG r = 0; ranges && r < rangeCount; ++r)
        frames += LONGLONG(ranges[r].end - ranges[r].start) * std::max<LONG>(ranges[r].repeat, 1);
    const LONGLONG total = frames * b;
    // Nothing to render: the slot's record keeps describing its previous fill.
    if (total == 0) return S_OK;
    const LONG stride = m_slotStrides[size_t(slot)];
    BYTE* first = m_bases[size_t(slot)];
    // A voice spans the whole fill, so the total, counted in 64 bits, must fit one stride.
    if (total < 0 || total > stride || !first) return EngineFail(E_INVALIDARG);
    const LONG B = LONG(total);

    // Streamed 32-bit fills arrive as 16-bit samples: the voice holds their image in half the
    // bytes until it is widened.
    const bool widen = stream && bits32;
    // While samples are still 16 bits, offsets are counted in half-size units. A streamed 32-bit
    // stereo fill of 1000 frames has B = 8000, unit = 4 and limit = 4000.
    const LONG unit = widen ? b / 2 : b;
    const LONG limit = widen ? B / 2 : B;
    LONG v = 0;
    BYTE* voice = first;
    const LONG count = single ? 1 : trackCount;
    for (LONG t = 0; t < count && v < m_maxVoices; ++t) {
        IClipMixTrack* track = single ? single : (tracks ? tracks[t] : nullptr);
        if (!track || track->IsLeftOut() || track->GetClipCount() <= 0) continue;
        LONG volume = m_defaultVolume, pan = m_defaultPan;
        if (volume == -1) {
            volume = 127;
            pan = -1;
        }
        if (pan == -1) pan = 64;
        // Byte offset at which the present range starts in the output; it grows by the length of
        // the ranges already done.
        LONG base = 0;
        for (LONG r = 0; r < rangeCount && v < m_maxVoices; ++r) {
            const ClipMixRange& range = ranges[r];
            const LONG repeat = std::max<LONG>(range.repeat, 1);
            // Ranges are on the timeline while pieces are in the track's own positions, so the
            // track's start is taken off.
            const LONG s = range.start - track->GetStartPosition();
            const LONG e = range.end - track->GetStartPosition();
            if (r > 0) track->SeekClips(s);
            const LONG pieces = std::min<LONG>(track->CollectPieces(s, e, m_pieces, LONG(std::size(m_pieces))),
                                               LONG(std::size(m_pieces)));
            bool open = false;
            LONG writeEnd = 0;
            // Finishes the current voice. The tail must be zeroed before widening, which covers
            // the whole fill, and the bounds are doubled so that they count bytes of the widened
            // samples.
            auto close = [&] {
                if (!open) return;
                m_bounds[v].end = widen ? writeEnd * 2 : writeEnd;
                std::memset(voice + writeEnd, 0, size_t(std::max<LONG>(limit - writeEnd, 0)));
                // Only the filled bytes are widened: a voice never grows past the fill.
                if (widen) Widen16InPlace(32, voice, limit / 2);
                open = false;
                ++v;
                voice += stride;
            };
            for (LONG p = 0; p < pieces && v < m_maxVoices; ++p) {
                const ClipMixPiece& piece = m_pieces[p];
                const LONG pieceBytes = (piece.end - piece.start) * unit;
                // Where the piece lands: with 16-bit mono, base 200, s = 100 and a piece at 150 it
                // is 50 * 2 + 200 = 300. It cannot fall before its own range.
                const LONG writeStart = std::max((piece.start - s) * unit + base, base);
                if (pieceBytes <= 0 || track->IsClipSkipped(piece.clip)) continue;
                const LONG level = bits32 ? volume : SixteenBitLevel(volume);
                const LONG panValue = m_channels == 2 ? pan : 64;
                LONG left = level, right = panValue;
                // 16-bit stereo fills turn the pan into two levels: level 100 with pan 32 gives
                // 100 and 50, with pan 96 gives 50 and 100, and 64 leaves both at 100. In other
                // fills the pair stays volume and pan.
                if (m_channels == 2 && !bits32) {
                    if (panValue < 64) {
                        left = level;
                        right = level * panValue / 64;
                    } else {
                        left = level * (128 - panValue) / 64;
                        right = level;
                    }
                }
                // A silent piece takes no voice; its time is zeroed later as a gap or a tail.
                if (level == 0 || track->IsMuted()) continue;
                // A piece that begins before the voice's data ends needs the next voice. One that
                // begins exactly at the end continues this one. close() moves v on, hence the
                // check that follows.
                if (open && writeStart < writeEnd) close();
                if (v >= m_maxVoices) break;
                if (!open) {
                    open = true;
                    m_bounds[v].first = widen ? writeStart * 2 : writeStart;
                    // The voice still holds samples of an earlier fill, so the parts no piece
                    // covers are cleared here, in the gap branch below and in close().
                    std::memset(voice, 0, size_t(writeStart));
                } else {
                    std::memset(voice + writeEnd, 0, size_t(writeStart - writeEnd));
                }
                m_levels[v] = (DWORD(left) << 16) | DWORD(right & 0xFFFF);
                const LONG clipChannels = track->GetClipChannels(piece.clip);
                const LONG offset = track->GetClipOffset(piece.clip);
                const LONG from = piece.start - offset, to = piece.end - offset;
                BYTE* at = voice + writeStart;
                HRESULT hr;
                // The reader hands over 16-bit blocks already placed for m_channels, so no channel
                // conversion follows here.
                if (stream) {
                    hr = track->StreamClip(piece.clip, from, to, m_channels, at, *this);
                } else if (clipChannels != m_channels && m_channels == 1) {
                    // Read aside first: the stereo data is twice the size of its place in the mono
                    // voice and would run over what follows.
                    hr = track->ReadClip(piece.clip, from, to, bits32, m_scratch.get());
                    if (SUCCEEDED(hr))
                        MixStereoToMono(bits32 ? 32 : track->GetClipBits(piece.clip), m_scratch.get(), at, to - from);
                } else {
                    // A mono clip is read straight into the voice and then spread to stereo in
                    // place; pieceBytes already counts the stereo size.
                    hr = track->ReadClip(piece.clip, from, to, bits32, at);
                    if (SUCCEEDED(hr) && clipChannels != m_channels)
                        MonoToStereo(bits32 ? 32 : track->GetClipBits(piece.clip), at, at, to - from);
                }
                if (FAILED(hr)) return EngineFail(hr);
                writeEnd = writeStart + pieceBytes;
                // Repeats are copied right behind the piece and stop before one would pass the end
                // of the fill.
                for (LONG k = 1; k < repeat && writeEnd + pieceBytes <= limit; ++k) {
                    std::memmove(voice + writeEnd, at, size_t(pieceBytes));
                    writeEnd += pieceBytes;
                }
            }
            // A voice is closed at the end of its range, so pieces of two ranges do not share one.
            close();
            base += (e - s) * repeat * unit;
        }
    }
    // The lock is taken only to publish the result; the samples were written without it.
    MixLock lock(m_lock);
    SlotRecord& record = m_records[size_t(slot)];
    record.frames = LONG(frames);
    record.voices = v;
    record.lastVoice = v > 0 ? first + size_t(v - 1) * size_t(stride) : nullptr;
    m_voiceCount = v;
    return S_OK;
}

LONG CClipMixBuffer::DeliverBlock(const ClipMixBlock& block) {
    if (!block.destination || block.length <= 0) return 0;
    // Positions count frames and samples take 2 bytes: position 100 in a stereo destination is
    // byte 400.
    BYTE* to = block.destination + size_t(block.position) * size_t(block.destinationChannels) * 2;
    const size_t bytes = size_t(block.length) * size_t(block.destinationChannels) * 2;
    if (!block.data)
        std::memset(to, 0, bytes);
    else if (block.sourceChannels == block.destinationChannels)
        std::memcpy(to, block.data, bytes);
    else if (block.destinationChannels == 2)
        MonoToStereo(16, to, block.data, block.length);
    else
        MixStereoToMono(16, block.data, to, block.length);
    return 0;
}

// Works on a copy of the record, so the lock is not held during the summing. An empty slot returns
// S_OK and leaves output untouched.
HRESULT CClipMixBuffer::Mix16(int16_t* output, LONG slot) {
    if (slot < 0 || slot >= m_slotCount) return EngineFail(E_INVALIDARG);
    SlotRecord record;
    {
        MixLock lock(m_lock);
        record = m_records[size_t(slot)];
    }
    const LONG n = record.frames * m_channels;
    if (n == 0 || record.voices <= 0 || !record.lastVoice || !output) return S_OK;
    const BYTE* voice = record.lastVoice;
    // The last voice is copied, not added, so the caller need not clear output first.
    std::memcpy(output, voice, size_t(n) * 2);
    for (LONG k = 1; k < record.voices; ++k) {
        // Clipping makes the order matter: 30000, 10000 and -20000 added in that order give 12767,
        // in reverse order 20000.
        voice -= record.stride;
        SaturatingAdd16(output, reinterpret_cast<const int16_t*>(voice), n);
    }
    return S_OK;
}
