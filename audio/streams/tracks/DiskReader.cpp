/*
 * Fills a pool of slots with blocks of clip frames ahead of playback and serves them to streaming
 * threads. A pass picks a window start, turns the clip pieces sounding there into wanted blocks,
 * marks those already held and reads the others into slots it takes over. Streaming code finds a
 * block through a small hash index, pins its slot while reading, and gets silence for what is
 * missing. Slot state and pin count are the handshake between the two sides, while the edit lock
 * keeps passes apart. Configure comes before SizePool, which needs its slot size and lead.
 */
#include "audio/streams/tracks/DiskReader.h"

#include <algorithm>
#include <cstring>

#include "audio/clips/AudClip.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/EngineError.h"
#include "audio/streams/tracks/ClipList.h"
#include "audio/streams/tracks/Interfaces.h"

namespace {
// A slot in kFilling belongs to the pass that took it: lookups reject it and TakeFree cannot claim
// it, so its data can be written without a lock.
enum : int { kEmpty = 0, kFilling = 1, kReady = 2 };

// A hint only: touches nothing, so stale or freed memory is harmless.
void PrefetchAhead(const float* p, size_t count) {
    const char* c = reinterpret_cast<const char*>(p);
    for (size_t i = 0; i < count * sizeof(float); i += 64) __builtin_prefetch(c + i, 0, 2);
}
}

// Keys and state are atomics: the streaming threads look slots up while the disk thread refills
// others. A slot is refilled only after the disk side moved it out of kReady and then saw no
// reader pinning it; a reader pins first and then checks the state, so one of the two backs off.
struct CDiskReader::Slot {
    // The atomic operations on state and readers use the default sequentially consistent order.
    // The pin handshake needs it: each side writes its own variable and then reads the other's.
    std::atomic<int> state{kEmpty};
    std::atomic<int> readers{0};
    // Used as a key and never dereferenced through the slot, so it may outlive the clip until
    // DropBlocks clears it.
    std::atomic<const CAudEventImp*> clip{nullptr};
    // Part of the key because the channel count sets the block size: block 1 of a clip starts at
    // another frame for mono than for stereo.
    std::atomic<LONG> channels{0};
    std::atomic<LONG> block{-1};
    // Valid frames in data; fewer than a full block where the clip ends inside it.
    std::atomic<LONG> frames{0};
    LONG mark = 0;  // the last pass that wanted it (disk side only)
    std::vector<float> data;
};

// m_ownTimer is declared before m_readTimer and so is built first, which lets the reference bind
// to it when no timer is passed in.
CDiskReader::CDiskReader(IClipFrameSource& source, CTimingRecord* readTimer)
    : m_source(source),
      m_ownTimer(readTimer ? nullptr : std::make_unique<CTimingRecord>()),
      m_readTimer(readTimer ? *readTimer : *m_ownTimer) {}

// A std::thread destroyed while still joinable ends the process, so the thread is joined before
// the members go.
CDiskReader::~CDiskReader() { StopThread(); }

// A size of zero or less falls back to 128 KB, which is 32768 floats per slot. Held blocks are
// forgotten at the end because a new slot size changes which frames a block number stands for.
BOOL CDiskReader::Configure(LONG diskBufSizeKB, LONG leadFrames) {
    const LONG kb = diskBufSizeKB > 0 ? diskBufSizeKB : 128;
    m_slotBytes = DWORD(kb) * 1024;
    m_lead = std::max<LONG>(leadFrames, 1);
    for (auto& s : m_slots) {
        try {
            s->data.assign(m_slotBytes / sizeof(float), 0.0f);
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY), FALSE;
        }
    }
    Reset();
    return TRUE;
}

// Whole frames that fit in a slot, at least 1. With 131072 bytes, mono gives 32768 and stereo
// 16384; a channel count below 1 is taken as 1.
LONG CDiskReader::BlockFrames(LONG channels) const {
    return std::max<LONG>(1, LONG(m_slotBytes / (sizeof(float) * DWORD(std::max<LONG>(channels, 1)))));
}

// Can destroy slots and replaces the index without taking a lock, so no pass, lookup or pin may be
// active meanwhile.
BOOL CDiskReader::SizePool(const std::vector<CAudClipList*>& lists, BOOL loop, LONG extra) {
    // Peak of clips sounding at once, over all tracks.
    std::vector<std::pair<LONG, int>> edges;
    LONG widest = 1;
    for (CAudClipList* list : lists) {
        if (!list) continue;
        for (LONG i = 0; i < list->GetCount(); ++i) {
            const CAudClipEntry& e = list->At(i);
            if (e.playStart >= e.playEnd) continue;
            edges.push_back({e.playStart, 1});
            edges.push_back({e.playEnd, -1});
            if (const CAudClip* clip = e.event.GetClip()) widest = std::max(widest, clip->GetChannelCount());
        }
    }
    // Pairs sort by time, then by step, so at equal times an end (-1) comes before a start (+1).
    // Clips that just touch, 0 to 100 and 100 to 200, therefore peak at 1 and not 2.
    std::sort(edges.begin(), edges.end());
    LONG running = 0, peak = 0;
    for (const auto& [t, d] : edges) peak = std::max(peak, running += d);
    // Blocks to cover the lead, rounded up, plus two because a window rarely starts or ends on a
    // block boundary. For a lead of 44100 and stereo blocks of 16384 this is 3 + 2 = 5; ten clips
    // at once then need 100 slots, or 200 with a loop.
    const LONG perClip = (m_lead + BlockFrames(widest) - 1) / BlockFrames(widest) + 2;
    LONG count = peak * perClip * 2 * (loop ? 2 : 1) + std::max<LONG>(extra, 0);
    count = std::max<LONG>(count, 2);
    try {
        while (LONG(m_slots.size()) < count) {
            auto s = std::make_unique<Slot>();
            s->data.assign(m_slotBytes / sizeof(float), 0.0f);
            m_slots.push_back(std::move(s));
        }
        m_slots.resize(size_t(count));
        // Reserved here so that a pass normally collects its wants without allocating.
        m_wants.reserve(size_t(count) * 2);
        // Bucket masks with m_buckets - 1, so the count has to be a power of two. 200 slots give
        // 512 buckets of four ways.
        m_buckets = 1;
        while (m_buckets < size_t(count) * 2) m_buckets *= 2;
        m_index = std::make_unique<std::atomic<LONG>[]>(m_buckets * kBucketWays);
        m_overflowed = std::make_unique<std::atomic<bool>[]>(m_buckets);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    // Also needed to set up the new index: its zeroed entries would all name slot 0 until they are
    // set to -1.
    Reset();
    return TRUE;
}

// Takes no lock itself, so the caller holds the edit lock. The lists are not owned and must stay
// alive while they are set here.
void CDiskReader::SetLists(const std::vector<CAudClipList*>& lists) { m_lists = lists; }

// A negative start, or an end not above the start, makes passes read straight on without wrapping.
void CDiskReader::SetLoop(LONG start, LONG end) {
    m_loopStart.store(start, std::memory_order_relaxed);
    m_loopEnd.store(end, std::memory_order_relaxed);
}

// Pins are not looked at, so nothing may be reading from a slot or filling one. Clearing the
// overflow flags here also ends the full scans that Find makes for those buckets.
void CDiskReader::Reset() {
    for (auto& s : m_slots) {
        s->state.store(kEmpty);
        s->clip.store(nullptr);
        s->block.store(-1);
        s->mark = 0;
    }
    for (size_t i = 0; i < m_buckets * kBucketWays; ++i) m_index[i].store(-1);
    for (size_t i = 0; i < m_buckets; ++i) m_overflowed[i].store(false);
}

namespace {
// Takes the fields one by one because Slot is private to CDiskReader. A true result lasts only
// while the slot is pinned; before that the disk side may take the slot at any moment.
bool Holds(const std::atomic<int>& state, const std::atomic<const CAudEventImp*>& key, const std::atomic<LONG>& b,
           const std::atomic<LONG>& c, const CAudEventImp* clip, LONG channels, LONG block) {
    return state.load() == kReady && key.load() == clip && b.load() == block && c.load() == channels;
}
}  // namespace

// The low address bits, which alignment makes nearly constant, are shifted out. The
// multiplications and shifts then spread neighbouring block numbers over the buckets, and the mask
// keeps the result below m_buckets.
size_t CDiskReader::Bucket(const CAudEventImp* clip, LONG channels, LONG block) const {
    size_t h = reinterpret_cast<uintptr_t>(clip) >> 4;
    h ^= size_t(block) * 0x9E3779B97F4A7C15ull;
    h ^= size_t(channels) << 7;
    h ^= h >> 29;
    return (h * 0xBF58476D1CE4E5B9ull >> 17) & (m_buckets - 1);
}

// Disk side, after the slot took its key: into a way that is free or no longer points at a slot
// of this bucket.
void CDiskReader::Index(LONG slot) {
    if (!m_buckets) return;
    const Slot& s = *m_slots[size_t(slot)];
    const size_t b = Bucket(s.clip.load(), s.channels.load(), s.block.load());
    std::atomic<LONG>* ways = &m_index[b * kBucketWays];
    for (size_t j = 0; j < kBucketWays; ++j) {
        const LONG other = ways[j].load();
        if (other == slot) return;
        if (other < 0) {
            ways[j].store(slot);
            return;
        }
        const Slot& o = *m_slots[size_t(other)];
        // An entry is stale when its slot was emptied, is being refilled or now holds a block of
        // another bucket. Overwriting it loses nothing, as a lookup here could not match it.
        if (o.state.load() != kReady || Bucket(o.clip.load(), o.channels.load(), o.block.load()) != b) {
            ways[j].store(slot);
            return;
        }
    }
    // All four ways point at live blocks of this bucket, so the new one stays out of the index.
    // The flag makes Find scan the whole pool for this bucket, and it stays set until Reset.
    m_overflowed[b].store(true);
}

// Blocks are keyed by clip address, and a later clip may be allocated at a freed one's address, so
// old keys have to go or they would match the wrong audio. A clip named in changed loses its
// blocks even if a list still holds it.
void CDiskReader::DropBlocks(const std::vector<const CAudEventImp*>& changed) {
    for (auto& s : m_slots) {
        const CAudEventImp* clip = s->clip.load();
        if (!clip) continue;
        bool keep = std::find(changed.begin(), changed.end(), clip) == changed.end();
        if (keep) {
            keep = false;
            for (CAudClipList* list : m_lists)
                for (LONG i = 0; list && !keep && i < list->GetCount(); ++i) {
                    const CAudClip* c = list->At(i).event.GetClip();
                    keep = c && c->GetImp() == clip;
                }
        }
        if (!keep) {
            s->state.store(kEmpty);
            s->clip.store(nullptr);
            s->block.store(-1);
        }
    }
}

// The counter, not the notification, carries the request: one made while a pass runs changes the
// value ThreadMain waits on, so it is not lost.
void CDiskReader::RequestPass() {
    m_wake.fetch_add(1, std::memory_order_release);
    m_wake.notify_one();
}

CDiskReader::Slot* CDiskReader::Find(const CAudEventImp* clip, LONG channels, LONG block, LONG* found) {
    if (!m_buckets) return nullptr;
    const size_t b = Bucket(clip, channels, block);
    for (size_t j = 0; j < kBucketWays; ++j) {
        const LONG i = m_index[b * kBucketWays + j].load();
        // An entry of -1 skips this way but does not end the search, since later ways may be in
        // use.
        if (i < 0 || size_t(i) >= m_slots.size()) continue;
        Slot& s = *m_slots[size_t(i)];
        if (Holds(s.state, s.clip, s.block, s.channels, clip, channels, block)) {
            if (found) *found = i;
            return &s;
        }
    }
    if (m_overflowed[b].load())
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (Holds(m_slots[i]->state, m_slots[i]->clip, m_slots[i]->block, m_slots[i]->channels, clip, channels,
                      block)) {
                if (found) *found = LONG(i);
                return m_slots[i].get();
            }
    return nullptr;
}

const float* CDiskReader::PinFrames(const CAudEventImp* clip, LONG channels, LONG from, LONG frames, void** pin,
                                    LONG* hint) {
    *pin = nullptr;
    const LONG w = BlockFrames(channels);
    // Block and offset come from a plain division, so negative positions are turned away first.
    if (frames <= 0 || from < 0 || w <= 0) return nullptr;
    const LONG block = from / w, inBlock = from - block * w;
    // A range crossing a block boundary is not contiguous in memory. With blocks of 16384, 512
    // frames from 16000 would need two slots, so the caller has to copy.
    if (inBlock + frames > w) return nullptr;
    // Consecutive buffers mostly read the block the last one did: its slot is tried first, which
    // spares the index's cold bucket and the hash.
    Slot* s = nullptr;
    if (hint && *hint >= 0 && size_t(*hint) < m_slots.size()) {
        Slot& h = *m_slots[size_t(*hint)];
        if (Holds(h.state, h.clip, h.block, h.channels, clip, channels, block)) s = &h;
    }
    if (!s) s = Find(clip, channels, block, hint);
    if (!s) return nullptr;
    s->readers.fetch_add(1);
    // The match was made before the pin, and the disk side may have taken the slot in between.
    // Once this check passes under the pin, TakeFree sees the reader and leaves the slot alone.
    if (!Holds(s->state, s->clip, s->block, s->channels, clip, channels, block)) {
        s->readers.fetch_sub(1);
        return nullptr;
    }
    const LONG held = s->frames.load();
    // Unlike CopyFrames, which fills up with zeros, a block that ends early gives null here, since
    // the caller would read stale floats behind its last frame.
    if (held - inBlock < frames) {
        s->readers.fetch_sub(1);
        return nullptr;
    }
    const float* at = s->data.data() + size_t(inBlock) * size_t(channels);
    PrefetchAhead(at + size_t(frames) * size_t(channels),
                  size_t(std::clamp<LONG>(held - inBlock - frames, 0, frames)) * size_t(channels));
    *pin = s;
    return at;
}

void CDiskReader::Unpin(void* pin) {
    if (pin) static_cast<Slot*>(pin)->readers.fetch_sub(1);
}

// Works block by block, so a range may span several slots. Frames past the end of a held block are
// zeroed but still count as copied; a block not held adds to missing. A call with missing frames
// raises the underrun count by one, however many there are.
LONG CDiskReader::CopyFrames(const CAudEventImp* clip, LONG channels, LONG from, LONG frames, float* out) {
    const LONG w = BlockFrames(channels);
    LONG copied = 0, missing = 0;
    while (frames > 0) {
        const LONG block = from / w, inBlock = from - block * w;
        const LONG n = std::min(frames, w - inBlock);
        bool done = false;
        // Pinned, the slot is checked again: the disk side may have taken it meanwhile.
        for (int attempt = 0; attempt < 2 && !done; ++attempt) {
            Slot* s = Find(clip, channels, block);
            if (!s) break;
            s->readers.fetch_add(1);
            if (Holds(s->state, s->clip, s->block, s->channels, clip, channels, block)) {
                const LONG held = s->frames.load();
                // For a last block holding 1000 frames, a request for 512 at offset 900 has 100 to
                // copy and 412 to zero.
                const LONG have = std::clamp<LONG>(held - inBlock, 0, n);
                const float* from = s->data.data() + size_t(inBlock) * size_t(channels);
                std::memcpy(out, from, size_t(have) * size_t(channels) * sizeof(float));
                // The next buffer most likely reads the frames after these: with hundreds of
                // tracks each block is cold by then, so ask for them now, while this one plays.
                PrefetchAhead(from + size_t(have) * size_t(channels),
                              size_t(std::clamp<LONG>(held - inBlock - have, 0, have)) * size_t(channels));
                if (have < n)
                    std::memset(out + size_t(have) * size_t(channels), 0,
                                size_t(n - have) * size_t(channels) * sizeof(float));
                done = true;
            }
            s->readers.fetch_sub(1);
        }
        if (done) {
            copied += n;
        } else {
            std::memset(out, 0, size_t(n) * size_t(channels) * sizeof(float));
            missing += n;
        }
        out += size_t(n) * size_t(channels);
        from += n;
        frames -= n;
    }
    if (missing) {
        m_underruns.fetch_add(1, std::memory_order_relaxed);
        RequestPass();
    }
    return copied;
}

// Seeks the list's own read cursor, so it runs under the edit lock. The same block may be wanted
// more than once, for example when two entries share a clip; ReadWindow then finds it held the
// second time.
void CDiskReader::CollectWindow(CAudClipList& list, LONG from, LONG to) {
    if (from >= to) return;
    if (!list.Seek(from, list.GetReadCursor()) || !list.GatherForRead(from, to, 0)) return;
    for (const CAudClipPiece& p : list.GetReadPieces()) {
        const CAudClipEntry& e = list.At(p.entry);
        CAudClip* clip = e.event.GetClip();
        CAudEventImp* imp = clip ? clip->GetImp() : nullptr;
        if (!imp || clip->GetChannelCount() > CAudClipList::kMaxStreamChannels) continue;
        const LONG channels = std::max<LONG>(clip->GetChannelCount(), 1);
        const LONG w = BlockFrames(channels);
        const LONG length = clip->GetLength();
        // Timeline positions become clip frames here, cut to the clip's length.
        const LONG c0 = std::max<LONG>(p.from - e.event.GetStart(), 0);
        const LONG c1 = std::min<LONG>(p.to - e.event.GetStart(), length);
        // Whole blocks are wanted even if the window touches only part of them. With blocks of
        // 16384, frames 10000 to 40000 need blocks 0 to 2, and in a clip of 40000 frames the last
        // one holds 7232.
        for (LONG b = c0 / w; c0 < c1 && b <= (c1 - 1) / w; ++b)
            m_wants.push_back({imp, channels, b, std::min<LONG>(w, length - b * w)});
    }
}

// Empty slots first, else one not wanted by this pass; the search goes on where the last one
// stopped.
CDiskReader::Slot* CDiskReader::TakeFree() {
    const size_t n = m_slots.size();
    for (int want : {kEmpty, kReady}) {
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (m_freeCursor + k) % n;
            Slot& s = *m_slots[i];
            // Wanted by the running pass, so taking it would throw away a block this pass has kept
            // or just read.
            if (s.mark == m_generation) continue;
            int expected = want;
            // Moving the state to kFilling before looking at the pins is what makes the handshake
            // work: a reader that pins later finds the state changed and backs off.
            if (!s.state.compare_exchange_strong(expected, kFilling)) continue;
            if (s.readers.load() == 0) {
                m_freeCursor = (i + 1) % n;
                m_takenSlot = LONG(i);
                return &s;
            }
            // Pinned by a reader, so it gets its former state back with key and data untouched,
            // and the search goes on.
            s.state.store(want);
        }
    }
    return nullptr;
}

// The decision is made under m_seekLock alone, so an editing thread does not wait for a disk read.
// The pass is requested after the lock is released.
BOOL CDiskReader::Reposition(LONG delta, LONG target) {
    const BOOL derive = target == kDeriveFromHistory, rewind = target == kRewind;
    {
        std::lock_guard<std::mutex> lock(m_seekLock);
        SeekState& s = m_seek;
        if (s.inPass || (!derive && !rewind && target < 0)) return FALSE;
        if (s.running) {
            // An absolute target waits for the end of the running pass; the others are dropped.
            if (derive || rewind) return FALSE;
            s.pending = TRUE;
            // Deltas add up while the latest target wins: (100, 5000) followed by (200, 8000)
            // makes the next pass read from 8000 - 300 = 7700.
            s.deltaWhileBusy += delta;
            s.targetWhileBusy = target;
            return FALSE;
        }
        const LONG q = m_position.load(std::memory_order_relaxed);
        const LONG at = s.readPos >= 0 ? s.readPos : q;
        s.pending = TRUE;
        if (rewind) {
            // The history moves back with the window. With last 48000, beforeLast 24000 and delta
            // 1000, the pass reads from 47000 and last becomes 23000, which the end of that pass
            // shifts into beforeLast.
            s.readPos = std::max<LONG>(s.last - delta, 0);
            s.last = s.beforeLast - delta;
        } else if (!derive) {
            s.readPos = std::max<LONG>(target - delta, 0);
        } else if (at < s.last && s.last < s.beforeLast) {
            // Windows read while moving backwards.
            if (q <= s.beforeLast) {
                // Aims the next pass without asking for one; whichever pass comes next uses it.
                s.readPos = s.beforeLast;
                s.pending = FALSE;
                return FALSE;
            }
            s.readPos = s.last;
        } else if (s.last < s.beforeLast && q < s.last) {
            s.pending = FALSE;
            return FALSE;
        } else {
            if (s.last < s.beforeLast) s.last = s.beforeLast;
            s.readPos = s.beforeLast;
        }
    }
    RequestPass();
    return TRUE;
}

BOOL CDiskReader::IsRelocating() const {
    std::lock_guard<std::mutex> lock(m_seekLock);
    return m_seek.pending || m_seek.inPass ? TRUE : FALSE;
}

// The target is set before the lock is tried, so if another thread holds the lock the request is
// already out. PassLocked is called directly because RunPass would lock m_editLock a second time
// on this thread.
BOOL CDiskReader::Resync() {
    (void)Reposition(0, m_position.load(std::memory_order_relaxed));
    std::unique_lock<std::mutex> edit(m_editLock, std::try_to_lock);
    if (!edit.owns_lock()) return FALSE;  // the disk thread's pass or an edit has it: it reads on
    CTimingScope timed(m_readTimer);
    (void)PassLocked();  // a failed read leaves those blocks silent and counted, as on the disk thread
    m_passes.fetch_add(1, std::memory_order_relaxed);
    return TRUE;
}

LONG CDiskReader::GetAimedWindow() const {
    std::lock_guard<std::mutex> lock(m_seekLock);
    return m_seek.readPos;
}

void CDiskReader::GetWindowHistory(LONG* last, LONG* beforeLast) const {
    std::lock_guard<std::mutex> lock(m_seekLock);
    if (last) *last = m_seek.last;
    if (beforeLast) *beforeLast = m_seek.beforeLast;
}

// Needs the edit lock held. The seek state is locked only before and after the read, so Reposition
// can be called meanwhile and sees from the flags which kind of pass is running.
HRESULT CDiskReader::PassLocked() {
    LONG pos = 0;
    {
        std::lock_guard<std::mutex> lock(m_seekLock);
        SeekState& s = m_seek;
        s.inPass = s.pending;
        s.running = !s.pending;
        s.pending = FALSE;
        pos = s.readPos >= 0 ? s.readPos : m_position.load(std::memory_order_relaxed);
        // An aim serves one pass; the next follows the play position again unless a new one is
        // set.
        s.readPos = -1;
    }
    const HRESULT hr = ReadWindow(pos);
    BOOL again = FALSE;
    {
        std::lock_guard<std::mutex> lock(m_seekLock);
        SeekState& s = m_seek;
        s.beforeLast = s.last;
        s.last = pos;
        s.inPass = FALSE;
        s.running = FALSE;
        // PassLocked cleared pending at its start, so a set flag here means a target arrived
        // during the read.
        if (s.pending) {
            // An absolute reposition that came while the pass ran.
            s.readPos = std::max<LONG>(s.targetWhileBusy - s.deltaWhileBusy, 0);
            s.deltaWhileBusy = 0;
            again = TRUE;
        }
    }
    if (again) RequestPass();
    return hr;
}

HRESULT CDiskReader::ReadWindow(LONG pos) {
    ++m_generation;
    m_wants.clear();
    const LONG ls = m_loopStart.load(std::memory_order_relaxed), le = m_loopEnd.load(std::memory_order_relaxed);
    for (CAudClipList* list : m_lists) {
        if (!list) continue;
        LONG p = pos, left = m_lead;
        if (ls >= 0 && le > ls && p < le) {
            // Up to the loop end, then on from the loop start (at most one loop's length).
            const LONG first = std::min(left, le - p);
            CollectWindow(*list, p, p + first);
            left -= first;
            if (left > 0) CollectWindow(*list, ls, ls + std::min(left, le - ls));
        } else {
            // Added in 64 bits and capped, as position plus lead could overflow a LONG near the
            // end of the range.
            CollectWindow(*list, p, LONG(std::min<LONGLONG>(LONGLONG(p) + left, 0x7FFFFFFF)));
        }
    }
    // Mark what is held, then read the rest in the order wanted (nearest first per track).
    for (const Want& w : m_wants)
        if (Slot* s = Find(w.clip, w.channels, w.block)) s->mark = m_generation;
    // Held blocks were all marked beforehand, so a read for an early want cannot evict a block
    // that a later one needs.
    for (const Want& w : m_wants) {
        if (Slot* held = Find(w.clip, w.channels, w.block)) {
            held->mark = m_generation;
            continue;
        }
        Slot* s = TakeFree();
        if (!s) {
            m_lost.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        s->mark = m_generation;
        const LONG first = w.block * BlockFrames(w.channels);
        if (!m_source.ReadClipFrames(w.clip, first, first + w.frames, s->data.data())) {
            // The key is cleared before the slot is offered as empty again. Wants after this one
            // stay unread in this pass, while blocks read before it remain usable.
            s->clip.store(nullptr);
            s->block.store(-1);
            s->state.store(kEmpty);
            m_readErrors.fetch_add(1, std::memory_order_relaxed);
            return EngineFail(AUDERR_FILE_105);
        }
        m_bytesRead.fetch_add(LONGLONG(w.frames) * w.channels * LONGLONG(sizeof(float)), std::memory_order_relaxed);
        s->clip.store(w.clip);
        s->channels.store(w.channels);
        s->block.store(w.block);
        s->frames.store(w.frames);
        // Published last: a reader that sees kReady also sees the key, the frame count and the
        // samples stored before it. Index follows because it hashes the slot's key.
        s->state.store(kReady);
        Index(m_takenSlot);
    }
    return S_OK;
}

HRESULT CDiskReader::RunPass() {
    std::lock_guard<std::mutex> lock(m_editLock);
    // The disk meter's read record times every pass.
    CTimingScope timed(m_readTimer);
    const HRESULT hr = PassLocked();
    if (m_passHook) m_passHook(m_passHookContext);
    m_passes.fetch_add(1, std::memory_order_relaxed);
    return hr;
}

void CDiskReader::SetPassHook(void (*hook)(void* context), void* context) {
    std::lock_guard<std::mutex> lock(m_editLock);
    m_passHook = hook;
    m_passHookContext = context;
}

// Does nothing when a thread already runs. The quit flag is cleared first, so the reader can be
// started again after StopThread.
BOOL CDiskReader::StartThread() {
    if (m_thread.joinable()) return TRUE;
    m_quit.store(false);
    try {
        m_thread = std::thread([this] { ThreadMain(); });
    } catch (const std::system_error&) {
        return EngineFail(E_FAIL), FALSE;
    }
    return TRUE;
}

void CDiskReader::StopThread() {
    if (!m_thread.joinable()) return;
    // Set before the wake-up; the other way round the thread could wake, miss the flag and sleep
    // again, and join would never return.
    m_quit.store(true);
    RequestPass();
    m_thread.join();
}

// Runs one pass at once, then one after each change of the counter. The value is read before the
// pass it covers: if three requests raise it from 5 to 8 during a pass, the wait on 5 returns at
// once and a single further pass answers all three.
void CDiskReader::ThreadMain() {
    unsigned seen = m_wake.load(std::memory_order_acquire);
    while (!m_quit.load()) {
        RunPass();
        m_served.store(seen, std::memory_order_release);
        m_wake.wait(seen, std::memory_order_acquire);
        seen = m_wake.load(std::memory_order_acquire);
    }
}
