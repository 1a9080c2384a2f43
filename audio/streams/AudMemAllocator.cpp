/*
 * Turns clients' buffer requests into a set of samples, lends those samples to real-time threads
 * and recycles whole allocators through a process-wide stack. Requests add up in
 * SetClientProperties; CommitBuffers builds a complete set privately and publishes it through
 * m_live, and HandOut and ReleaseBuffer then move samples between the set's stack and the callers.
 * DecommitBuffers swaps in the empty m_none and puts the old set on the retired list, from which
 * FreeRetiredSets destroys it once its samples are back. Properties and the retired list change
 * under Lock, while the sample paths rely on atomics and on m_live.Read holding the set in place.
 * An allocator goes through the pool with its one remaining reference, so DrainAllocatorPool, not
 * the last Release, destroys it.
 */
#include "audio/streams/AudMemAllocator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "platform/win/Debug.h"
#include "platform/win/Memory.h"
#include "platform/win/Thread.h"

namespace {

// The pool: a stack of parked allocators. The last release of an allocator can come from a
// real-time thread through a sample, so parking is a lock-free push. Taking and draining stay
// on the editing threads and run one at a time under the takers' lock: no parked allocator
// leaves the stack but through them, so a pop's compare-and-swap cannot see the head it read
// taken and parked again (no ABA) while pushes come and go.
std::mutex g_audAllocatorPoolTakers;
std::atomic<CAudMemAllocator*> g_audAllocatorPoolHead{nullptr};
std::atomic<LONG> g_audAllocatorPoolCount{0};

// Two tallies of the same events: counted only grows and answers GetAudOverReleaseCount, while
// unreported is taken back to 0 by each report.
struct OverReleases {
    std::atomic<LONG> counted{0};
    std::atomic<LONG> unreported{0};
    const char* who;
};
// Indexed by the numeric value of AudOverRelease, so the entries must stay in the enum's order:
// Allocator is 0, Sample is 1.
OverReleases g_audOverReleases[2] = {{0, 0, "CAudMemAllocator"}, {0, 0, "CAudMediaSample"}};
std::atomic<LONG> g_audRefusedHandOuts{0};
std::atomic<LONG> g_audRefusedUnreported{0};

LONG AudAllocGranularity() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return LONG(info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536);
}

inline LONG AudAtomicLoad(const LONG& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
// m_lAllocated is a plain LONG inherited from the base class, and TakeOverflowSample raises it
// without the lock, so it is written through the atomic builtins.
inline void AudAtomicStore(LONG& v, LONG x) { __atomic_store_n(&v, x, __ATOMIC_RELEASE); }

}  // namespace

// ---- a commit's set of samples ----

CAudSampleSet::CAudSampleSet(uint32_t capacity, LONG size_, LONG prefix_, LONG align_)
    : size(size_), prefix(prefix_), align(std::max<LONG>(align_, 1)) {
    // Both arrays start zeroed. A slot that never gets its sample stays null, which the destructor
    // can delete harmlessly when a commit fails halfway.
    m_samples.reset(new (std::nothrow) CAudMediaSample*[capacity]());
    m_next.reset(new (std::nothrow) std::atomic<uint32_t>[capacity]());
    // Capacity stays 0 unless both arrays were allocated, so IsCommitted tells CommitBuffers
    // whether construction succeeded.
    if (m_samples && m_next) m_capacity = capacity;
}

CAudSampleSet::~CAudSampleSet() {
    // The samples go first, because their data pointers lead into the two blocks released after
    // them.
    for (uint32_t i = 0; i < m_capacity; ++i) delete m_samples[i];
    if (m_spareBlock) VirtualFree(m_spareBlock, 0, MEM_RELEASE);
    m_retiredBlock.ReleaseLockedBuffer();
}

bool CAudSampleSet::MakeSpares(CAudMemAllocator* owner, uint32_t first) {
    if (first >= m_capacity) return true;
    // Prefix plus size, rounded up to a multiple of align by division, so align need not be a
    // power of two. With prefix 16, size 1000 and align 64, (1016 + 63) / 64 is 16 and the stride
    // is 1024.
    const size_t stride = (size_t(prefix) + size_t(size) + size_t(align) - 1) / size_t(align) * size_t(align);
    const size_t count = m_capacity - first;
    // Keeps count * stride + align from wrapping around in size_t, which would map a block too
    // small for the samples laid over it.
    if (stride && count > (SIZE_MAX - size_t(align)) / stride) return false;
    // Mapped, not page-locked: the pages of samples never handed out cost no memory.
    m_spareBlock = VirtualAlloc(nullptr, count * stride + size_t(align), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!m_spareBlock) return false;
    const uintptr_t a = uintptr_t(align);
    // The start is rounded up to align, which is what the extra align bytes in the allocation are
    // for. Each prefix then begins on an aligned address and the sample's data follows it.
    BYTE* base = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(m_spareBlock) + a - 1) / a * a);
    for (uint32_t slot = first; slot < m_capacity; ++slot) {
        BYTE* data = base + size_t(slot - first) * stride + size_t(prefix);
        m_samples[slot] = new (std::nothrow) CAudMediaSample(owner, data, size, nullptr, this, slot);
        if (!m_samples[slot]) return false;
    }
    return true;
}

// CommitBuffers has already reserved the pooled slots, so the next reservation lands on a slot
// that MakeSpares filled. A spare enters m_made only here, which keeps untouched spares out of
// FreeCount. Once returned it goes on the stack like any other sample, and Pop finds it from then
// on.
CAudMediaSample* CAudSampleSet::TakeSpare() {
    uint32_t slot = 0;
    if (!ReserveSlot(&slot)) return nullptr;
    m_made.fetch_add(1);
    return m_samples[slot];
}

CAudMediaSample* CAudSampleSet::Pop() {
    uint64_t head = m_head.load(std::memory_order_acquire);
    for (;;) {
        // The low half is the top slot plus one, so that 0 can mean an empty stack. After slots 0
        // and 1 are pushed it reads 2; this pop returns m_samples[1] and leaves 1, the value
        // stored in m_next[1].
        const uint32_t top = uint32_t(head);
        if (top == 0) return nullptr;
        const uint64_t next = ((head >> 32) + 1) << 32 | m_next[top - 1].load(std::memory_order_relaxed);
        if (m_head.compare_exchange_weak(head, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return m_samples[top - 1];
    }
}

void CAudSampleSet::Push(uint32_t slot) {
    uint64_t head = m_head.load(std::memory_order_relaxed);
    uint64_t next = 0;
    do {
        // The link is written before the exchange publishes the slot. The release order there
        // pairs with the acquire in Pop, so a popping thread sees the link that belongs to the
        // head it read.
        m_next[slot].store(uint32_t(head), std::memory_order_relaxed);
        next = ((head >> 32) + 1) << 32 | (uint64_t(slot) + 1);
    } while (!m_head.compare_exchange_weak(head, next, std::memory_order_acq_rel, std::memory_order_relaxed));
}

bool CAudSampleSet::ReserveSlot(uint32_t* slot) {
    uint32_t r = m_reserved.load(std::memory_order_relaxed);
    do {
        // A compare-and-swap rather than a plain increment, so m_reserved stops at m_capacity
        // however often an exhausted set is asked, and can't wrap round to slots already in use.
        if (r >= m_capacity) return false;
    } while (!m_reserved.compare_exchange_weak(r, r + 1, std::memory_order_relaxed));
    *slot = r;
    return true;
}

void CAudSampleSet::Place(uint32_t slot, CAudMediaSample* sample) {
    m_samples[slot] = sample;
    m_made.fetch_add(1);
}

// ---- the allocator ----

CAudMemAllocator::CAudMemAllocator(HRESULT* hr) : CBaseAllocator("CAudMemAllocator", nullptr, hr) {}

// The live set is destroyed before the block its pooled samples point into. m_none is a member, so
// it must not be deleted when the allocator is already decommitted. Retired sets go regardless of
// their counts.
CAudMemAllocator::~CAudMemAllocator() {
    CAudSampleSet* live = m_live.Exchange(&m_none);
    if (live != &m_none) delete live;
    m_block.ReleaseLockedBuffer();
    FreeRetiredSets(true);
}

void CAudMemAllocator::FreeRetiredSets(bool all) {
    // A retired set's count of samples out only falls: at 0 no thread can reach it any more.
    Lock();
    CAudSampleSet* done = nullptr;
    // Walks by the address of each link, so the head and the middle of the list are unlinked the
    // same way. Finished sets move to a local list and are destroyed after this method's Unlock.
    for (CAudSampleSet** link = &m_retired; *link;) {
        CAudSampleSet* set = *link;
        if (all || set->m_out.load(std::memory_order_acquire) <= 0) {
            *link = set->m_retiredNext;
            set->m_retiredNext = done;
            done = set;
        } else {
            link = &set->m_retiredNext;
        }
    }
    Unlock();
    while (done) {
        CAudSampleSet* set = done;
        done = set->m_retiredNext;
        delete set;
    }
}

HRESULT CAudMemAllocator::Create(LPCWSTR label, CAudMemAllocator** allocator) {
    if (!allocator) return EngineFail(E_POINTER);
    *allocator = nullptr;
    HRESULT hr = S_OK;
    auto* a = new (std::nothrow) CAudMemAllocator(&hr);
    if (!a) return EngineFail(E_OUTOFMEMORY);
    if (FAILED(hr)) {
        delete a;
        return EngineFail(hr);
    }
    a->Reinitialize(label);
    // This is the one reference the caller receives. It also stays on the allocator when it is
    // parked.
    a->NonDelegatingAddRef();
    *allocator = a;
    return S_OK;
}

std::u16string CAudMemAllocator::GetLabel() const {
    // Copied under the lock because Reinitialize can replace the string. The cast is needed since
    // Lock isn't const.
    const_cast<CAudMemAllocator*>(this)->Lock();
    std::u16string label = m_label;
    const_cast<CAudMemAllocator*>(this)->Unlock();
    return label;
}

// The live set and the block are left as they are, so an allocator parked while committed comes
// back committed. Until it is decommitted, SetClientProperties answers VFW_E_ALREADY_COMMITTED.
void CAudMemAllocator::Reinitialize(LPCWSTR label) {
    Lock();
    m_label = label ? std::u16string(label) : std::u16string();
    m_maxBufferSize = 0x40000;
    m_extraAllowance = 0;
    m_pooledBufferCount = 0;
    m_overflowCount.store(0);
    m_inUseCount.store(0);
    m_decommitCallback.store(nullptr);
    m_commitLocked.store(FALSE);
    m_sampleBits.store(32);
    m_mixWidth.store(nullptr);
    m_firstRequest = TRUE;
    ResetProperties(0);
    Unlock();
}

void CAudMemAllocator::SetDecommitCallback(IAudMemAllocatorCallback* callback) { m_decommitCallback.store(callback); }
IAudMemAllocatorCallback* CAudMemAllocator::GetDecommitCallback() const { return m_decommitCallback.load(); }

// ---- reference counting and the pool ----

STDMETHODIMP CAudMemAllocator::QueryInterface(REFIID riid, void** object) {
    if (!object) return EngineFail(E_POINTER);
    if (riid == IID_IAudMemAllocator) {
        *object = static_cast<IAudMemAllocator*>(this);
        AddRef();
        return S_OK;
    }
    return NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP_(ULONG) CAudMemAllocator::AddRef() { return NonDelegatingAddRef(); }
STDMETHODIMP_(ULONG) CAudMemAllocator::Release() { return ReleaseToPool(); }
STDMETHODIMP_(ULONG) CAudMemAllocator::NonDelegatingRelease() { return ReleaseToPool(); }

// Only references above one are really subtracted. From 2 the count goes to 1 and 1 is returned;
// from 1 it stays at 1 and 0 is returned, and that remaining reference is what the next taker
// gets.
ULONG CAudMemAllocator::ReleaseToPool() {
    LONG count = m_ref.load(std::memory_order_acquire);
    while (count > 1) {
        if (m_ref.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return ULONG(count - 1);
    }
    // The last reference: the pool keeps it.
    if (count < 1 || m_pooled.exchange(true, std::memory_order_acq_rel)) {
        // A parked allocator still has a count of 1, so m_pooled is what tells a surplus release
        // from the last one. Pushing it a second time could make m_poolNext point back at itself
        // and turn the stack into a loop.
        CountAudOverRelease(AudOverRelease::Allocator);
        return 0;
    }
    CAudMemAllocator* head = g_audAllocatorPoolHead.load(std::memory_order_relaxed);
    do {
        // Set again on each retry, since a failed exchange loads the new head. The release order
        // of the successful exchange makes this link visible to the taker.
        m_poolNext = head;
    } while (!g_audAllocatorPoolHead.compare_exchange_weak(head, this, std::memory_order_release,
                                                          std::memory_order_relaxed));
    // Counted after the push, so a taker can subtract first and the count can briefly lag behind
    // the stack. It is a statistic and decides nothing.
    g_audAllocatorPoolCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

HRESULT GetPooledAllocator(CAudMemAllocator** allocator, LPCWSTR label) {
    if (!allocator) return EngineFail(E_POINTER);
    *allocator = nullptr;
    ReportAudOverReleases();
    ReportAudRefusedHandOuts();
    CAudMemAllocator* a = nullptr;
    {
        std::lock_guard<std::mutex> takers(g_audAllocatorPoolTakers);
        a = g_audAllocatorPoolHead.load(std::memory_order_acquire);
        // The exchange fails when a release has pushed another allocator meanwhile. It then
        // reloads a, and m_poolNext is read again from the new top.
        while (a && !g_audAllocatorPoolHead.compare_exchange_weak(a, a->m_poolNext, std::memory_order_acquire,
                                                                  std::memory_order_acquire)) {
        }
        if (a) {
            a->m_poolNext = nullptr;
            g_audAllocatorPoolCount.fetch_sub(1, std::memory_order_relaxed);
            // Cleared only once the allocator is off the stack and its link is reset, because from
            // here on a last release parks it again.
            a->m_pooled.store(false, std::memory_order_release);
        }
    }
    if (!a) return CAudMemAllocator::Create(label, allocator);
    a->Reinitialize(label);
    *allocator = a;
    return S_OK;
}

HRESULT GetPooledAllocator2(CAudMemAllocator** allocator, LPCWSTR label) { return GetPooledAllocator(allocator, label); }

// Goes through a local of the concrete type because the IMemAllocator face may lie at a different
// address, which the cast adjusts for.
HRESULT GetPooledMemAllocator(IMemAllocator** allocator, LPCWSTR label) {
    if (!allocator) return EngineFail(E_POINTER);
    *allocator = nullptr;
    CAudMemAllocator* a = nullptr;
    HRESULT hr = GetPooledAllocator(&a, label);
    if (FAILED(hr)) return hr;
    *allocator = static_cast<IMemAllocator*>(a);
    return S_OK;
}

void DrainAllocatorPool() {
    ReportAudOverReleases();
    ReportAudRefusedHandOuts();
    CAudMemAllocator* list = nullptr;
    {
        std::lock_guard<std::mutex> takers(g_audAllocatorPoolTakers);
        list = g_audAllocatorPoolHead.exchange(nullptr, std::memory_order_acquire);
        // Subtracts one for each allocator detached instead of storing 0, so that an allocator
        // parked after the exchange keeps its place in the count.
        for (CAudMemAllocator* a = list; a; a = a->m_poolNext)
            g_audAllocatorPoolCount.fetch_sub(1, std::memory_order_relaxed);
    }
    while (list) {
        CAudMemAllocator* a = list;
        list = a->m_poolNext;
        a->m_poolNext = nullptr;
        a->m_pooled.store(false, std::memory_order_relaxed);
        // Retires the live set first, so that samples over m_block are gone before the block is
        // released. The delete is direct because Release would only park the allocator again.
        a->DecommitBuffers();
        a->m_block.ReleaseLockedBuffer();
        delete a;
    }
}

LONG GetAllocatorPoolCount() { return g_audAllocatorPoolCount.load(std::memory_order_relaxed); }

void CountAudOverRelease(AudOverRelease what) {
    OverReleases& o = g_audOverReleases[static_cast<int>(what)];
    o.counted.fetch_add(1, std::memory_order_relaxed);
    o.unreported.fetch_add(1, std::memory_order_relaxed);
}

LONG GetAudOverReleaseCount(AudOverRelease what) {
    return g_audOverReleases[static_cast<int>(what)].counted.load(std::memory_order_relaxed);
}

LONG GetAudRefusedHandOutCount() { return g_audRefusedHandOuts.load(std::memory_order_relaxed); }

LONG ReportAudRefusedHandOuts() {
    // Reading and clearing in one step means two reports running together can't both claim the
    // same refusals. The running total in g_audRefusedHandOuts is untouched.
    const LONG n = g_audRefusedUnreported.exchange(0, std::memory_order_relaxed);
    if (n <= 0) return 0;
    char line[128];
    std::snprintf(line, sizeof line, "CAudMemAllocator: %ld %s refused, every sample was out\n", static_cast<long>(n),
                  n == 1 ? "hand-out" : "hand-outs");
    OutputDebugStringA(line);
    return n;
}

LONG ReportAudOverReleases() {
    LONG total = 0;
    for (OverReleases& o : g_audOverReleases) {
        // Taken and cleared in one step, so a release counted meanwhile is kept for the next
        // report.
        const LONG n = o.unreported.exchange(0, std::memory_order_relaxed);
        if (n <= 0) continue;
        total += n;
        char line[128];
        std::snprintf(line, sizeof line, "%s: released more often than referenced (%ld %s)\n", o.who,
                      static_cast<long>(n), n == 1 ? "time" : "times");
        OutputDebugStringA(line);
    }
    return total;
}

// ---- properties ----

STDMETHODIMP CAudMemAllocator::SetClientProperties(const GUID*, ALLOCATOR_PROPERTIES* request,
                                                   ALLOCATOR_PROPERTIES* actual) {
    if (!actual || !request) return EngineFail(E_POINTER);
    *actual = ALLOCATOR_PROPERTIES{};
    if (request->cbAlign < 1 || ((request->cbAlign - 1) & AudAllocGranularity())) return EngineFail(VFW_E_BADALIGN);
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return EngineFail(E_INVALIDARG);
    Lock();
    if (IsCommitted()) {
        Unlock();
        return EngineFail(VFW_E_ALREADY_COMMITTED);
    }
    // Worked in 64 bits so that large requests can't overflow. A first request for 1000 bytes with
    // prefix 16 and align 64 gives 1016, rounded to 1024; m_lSize and actual->cbBuffer both become
    // 1008, and with the prefix the stride in CommitBuffers is 1024 again.
    int64_t rounded = int64_t(request->cbBuffer) + request->cbPrefix;
    int64_t rem = rounded % request->cbAlign;
    if (rem) rounded += request->cbAlign - rem;
    // The first request after a reset fixes the prefix for the allocator. Later ones leave it
    // alone and can only raise the alignment.
    if (m_firstRequest) {
        m_lAlignment = request->cbAlign;
        m_lPrefix = request->cbPrefix;
        m_firstRequest = FALSE;
    } else if (request->cbAlign > m_lAlignment) {
        m_lAlignment = request->cbAlign;
    }
    // Size is the largest any client asked for, capped at m_maxBufferSize, whereas the count below
    // is a sum: requests for 3 and 2 buffers make 5.
    int64_t size = std::max<int64_t>(m_lSize, rounded - m_lPrefix);
    m_lSize = LONG(std::min<int64_t>(size, m_maxBufferSize));
    int64_t total = int64_t(m_lCount) + request->cBuffers;
    m_lCount = LONG(std::min<int64_t>(total, 0x7FFFFFFF));
    // Keeps the highest total seen. Decommit sets m_lCount back to 0 but not this, so a smaller
    // round of requests afterwards doesn't shrink the pool; ResetProperties does.
    m_pooledBufferCount = std::max(m_pooledBufferCount, m_lCount);
    actual->cbBuffer = LONG(std::min<int64_t>(rounded - request->cbPrefix, m_maxBufferSize));
    // The client is told its own count, not the sum agreed so far.
    actual->cBuffers = request->cBuffers;
    actual->cbAlign = request->cbAlign;
    actual->cbPrefix = request->cbPrefix;
    m_bChanged = TRUE;
    Unlock();
    return S_OK;
}

// The client GUID is ignored by SetClientProperties, so a call here joins the other requests
// instead of replacing them.
STDMETHODIMP CAudMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    return SetClientProperties(&GUID_NULL, request, actual);
}

STDMETHODIMP CAudMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* actual) {
    if (!actual) return EngineFail(E_POINTER);
    Lock();
    actual->cbBuffer = m_lSize;
    actual->cbAlign = m_lAlignment;
    actual->cbPrefix = m_lPrefix;
    actual->cBuffers = std::min<LONG>(m_pooledBufferCount, 2);
    Unlock();
    return S_OK;
}

// An extraAllowance of -1 keeps the current allowance. Setting m_bChanged makes the next
// CommitBuffers rebuild a set that is still live.
STDMETHODIMP CAudMemAllocator::ResetProperties(LONG extraAllowance) {
    Lock();
    m_lCount = 0;
    m_lSize = 0;
    m_lAlignment = 0;
    m_lPrefix = 0;
    m_pooledBufferCount = 0;
    m_inUseCount.store(0);
    m_inUseHighWater.store(0);
    m_firstRequest = TRUE;
    m_bChanged = TRUE;
    if (extraAllowance != -1) m_extraAllowance = extraAllowance;
    Unlock();
    return S_OK;
}

// ---- commit and decommit ----

STDMETHODIMP CAudMemAllocator::CommitBuffers() {
    Lock();
    // With nothing requested this succeeds without committing. A count without a size, or the
    // reverse, fails just below.
    if (m_pooledBufferCount == 0 && m_lSize == 0) {
        Unlock();
        return S_OK;
    }
    if (m_pooledBufferCount < 1 || m_lSize < 1 || m_lAlignment < 1) {
        Unlock();
        return EngineFail(VFW_E_SIZENOTSET);
    }
    const int64_t stride = int64_t(m_lPrefix) + m_lSize;
    const int64_t blockSize = stride * m_pooledBufferCount;
    // Room for the pooled samples and for every overflow sample the allowance lets out, all made
    // here so that the real-time threads only take them.
    const int64_t capacity = int64_t(m_pooledBufferCount) + std::max<LONG>(m_extraAllowance, 0) + 128;
    // The block size must fit the DWORD given to Alloc, and the capacity must fit the LONG and
    // 32-bit slot arithmetic of the set.
    if (blockSize > 0xFFFFFFFFll || capacity > 0x7FFFFFFFll) {
        Unlock();
        return EngineFail(E_OUTOFMEMORY);
    }
    // Commit returns early when already committed, so this serves direct calls to CommitBuffers.
    // An unchanged set is kept, and a changed one is retired before the rebuild.
    if (m_live.Get() != &m_none) {
        if (!m_bChanged) {
            Unlock();
            return S_OK;
        }
        // Takes Lock again while it is held here, so the lock has to be re-entrant.
        DecommitBuffers();
    }
    // Done before the new block is allocated, so that memory of sets whose samples have returned
    // is given back first.
    FreeRetiredSets();
    // A block of the right size is reused across commits, which saves page-locking a new one.
    if (DWORD(blockSize) != m_block.GetSize() || !m_block.GetData()) {
        m_block.ReleaseLockedBuffer();
        if (!m_block.Alloc(DWORD(blockSize), MEM_COMMIT, PAGE_READWRITE)) {
            Unlock();
            return EngineFail(E_OUTOFMEMORY);
        }
    }
    // Until the exchange below, the set belongs to this pointer and no other thread can see it.
    // Each early return therefore destroys the set and the samples made so far.
    std::unique_ptr<CAudSampleSet> set(new (std::nothrow) CAudSampleSet(uint32_t(capacity), m_lSize, m_lPrefix, m_lAlignment));
    if (!set || !set->IsCommitted()) {
        Unlock();
        return EngineFail(E_OUTOFMEMORY);
    }
    uint32_t slot = 0;
    for (LONG made = 0; made < m_pooledBufferCount; ++made) {
        BYTE* data = m_block.GetData() + stride * made + m_lPrefix;
        auto* s = set->ReserveSlot(&slot) ? new (std::nothrow) CAudMediaSample(this, data, m_lSize, nullptr, set.get(), slot) : nullptr;
        if (!s) {
            Unlock();
            return EngineFail(E_OUTOFMEMORY);
        }
        set->Place(slot, s);
        set->Push(slot);
    }
    // Fills the slots after the pooled ones. With 4 pooled buffers and no extra allowance the
    // capacity is 132: slots 0 to 3 are on the stack and 4 to 131 become spares.
    if (!set->MakeSpares(this, uint32_t(m_pooledBufferCount))) {
        Unlock();
        return EngineFail(E_OUTOFMEMORY);
    }
    // The counters are reset before the set is published. Afterwards a real-time thread could
    // already have taken a sample, and the reset would wipe out its count.
    AudAtomicStore(m_lAllocated, m_pooledBufferCount);
    m_overflowCount.store(0);
    m_refusedCount.store(0);
    m_inUseCount.store(0);
    m_inUseHighWater.store(0);
    m_live.Exchange(set.release());
    __atomic_store_n(&m_bCommitted, TRUE, __ATOMIC_RELEASE);
    m_bChanged = FALSE;
    Unlock();
    return S_OK;
}

void CAudMemAllocator::Free() { DecommitBuffers(); }

STDMETHODIMP CAudMemAllocator::DecommitBuffers() {
    Lock();
    // No real-time thread holds the old set once it is swapped out; its samples still out keep
    // it, and their block, until they come back.
    __atomic_store_n(&m_bCommitted, FALSE, __ATOMIC_RELEASE);
    CAudSampleSet* old = m_live.Exchange(&m_none);
    if (old != &m_none) {
        // Hand-outs raise m_out while holding the live set, so after the exchange it can only
        // fall. With none out, the block stays in the allocator for the next commit to reuse.
        if (old->m_out.load(std::memory_order_acquire) > 0) old->m_retiredBlock.TakeOver(m_block);
        old->m_retiredNext = m_retired;
        m_retired = old;
    }
    m_overflowCount.store(0);
    AudAtomicStore(m_lAllocated, 0);
    Unlock();
    FreeRetiredSets();
    return S_OK;
}

STDMETHODIMP CAudMemAllocator::SetCommitLocked(BOOL locked) {
    m_commitLocked.store(locked ? TRUE : FALSE);
    return S_OK;
}
STDMETHODIMP_(BOOL) CAudMemAllocator::CanPinsCommit() { return m_commitLocked.load() ? FALSE : TRUE; }

// A set commit lock yields S_OK with nothing done, so success doesn't prove the allocator is
// committed. The lock holds back only Commit and Decommit; CommitBuffers and DecommitBuffers don't
// look at it.
STDMETHODIMP CAudMemAllocator::Commit() {
    if (m_commitLocked.load() || IsCommitted()) return S_OK;
    return CommitBuffers();
}

STDMETHODIMP CAudMemAllocator::Decommit() {
    if (m_commitLocked.load() || !IsCommitted()) return S_OK;
    // Loaded once, so the pointer tested is the one called even if SetDecommitCallback changes it
    // meanwhile. The callback runs without Lock held by this method.
    if (IAudMemAllocatorCallback* callback = m_decommitCallback.load()) {
        if (callback->OnAllocatorDecommit(this) == E_ABORT) return S_OK;
    }
    DecommitBuffers();
    Lock();
    // The next round of client requests adds up from zero instead of on top of the last one.
    m_lCount = 0;
    Unlock();
    return S_OK;
}

STDMETHODIMP CAudMemAllocator::GetMaxBufferSize(LONG* size) {
    if (!size) return E_INVALIDARG;
    *size = m_maxBufferSize;
    return S_OK;
}
// Takes effect at the next SetClientProperties; a size already agreed is not cut down here.
STDMETHODIMP CAudMemAllocator::SetMaxBufferSize(LONG size) {
    Lock();
    m_maxBufferSize = size;
    Unlock();
    return S_OK;
}
STDMETHODIMP CAudMemAllocator::GetSampleBits(LONG* bits) {
    if (!bits) return E_INVALIDARG;
    *bits = m_sampleBits.load();
    return S_OK;
}
// HandOut copies the value into each sample, so a change reaches samples handed out later and not
// those already out.
STDMETHODIMP CAudMemAllocator::SetSampleBits(LONG bits) {
    if (bits != 32 && bits != 64) return E_INVALIDARG;
    m_sampleBits.store(bits);
    return S_OK;
}

// ---- hand-out and return (real-time threads) ----

CAudMediaSample* CAudMemAllocator::TakeOverflowSample(CAudSampleSet& set) {
    CAudMediaSample* s = set.TakeSpare();
    if (!s) {
        m_refusedCount.fetch_add(1);
        g_audRefusedHandOuts.fetch_add(1, std::memory_order_relaxed);
        g_audRefusedUnreported.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    m_overflowCount.fetch_add(1);
    __atomic_add_fetch(&m_lAllocated, 1, __ATOMIC_ACQ_REL);
    return s;
}

HRESULT CAudMemAllocator::HandOut(CAudMediaSample** out) {
    *out = nullptr;
    CAudMediaSample* s = nullptr;
    const HRESULT hr = m_live.Read([&](CAudSampleSet& set) -> HRESULT {
        // m_none has capacity 0, so a decommitted allocator is recognised here without a null
        // check or a look at m_bCommitted.
        if (!set.IsCommitted()) return VFW_E_NOT_COMMITTED;
        s = set.Pop();
        if (!s) s = TakeOverflowSample(set);
        if (!s) return E_OUTOFMEMORY;
        // Counted while the set is held, so a decommit that swaps it out sees this sample, and a
        // commit after it resets the in-use count only once this one is in it.
        set.m_out.fetch_add(1);
        const LONG inUse = m_inUseCount.fetch_add(1) + 1;
        LONG high = m_inUseHighWater.load(std::memory_order_relaxed);
        // A failed exchange reloads high. If this thread has 7 and another has just stored 8, high
        // becomes 8 and the loop ends without lowering the mark.
        while (inUse > high && !m_inUseHighWater.compare_exchange_weak(high, inUse)) {
        }
        return S_OK;
    });
    if (FAILED(hr)) return EngineFail(hr);
    // The set is no longer held here, but the sample is counted in m_out, which keeps a retired
    // set from being freed. What follows clears state left from the previous use.
    s->AddRef();
    SetSampleChainMark(s, FALSE);
    s->CMediaSample::SetDiscontinuity(FALSE);
    s->m_zeroFillPending = FALSE;
    s->m_sampleBits = m_sampleBits.load(std::memory_order_relaxed);
    s->ReleaseChain();
    s->m_outstanding = TRUE;
    *out = s;
    return S_OK;
}

// The times and flags are ignored, and there is no waiting: when each sample is out the caller
// gets a failure and a null sample.
STDMETHODIMP CAudMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (!sample) return EngineFail(E_POINTER);
    CAudMediaSample* s = nullptr;
    HRESULT hr = HandOut(&s);
    *sample = s ? static_cast<IMediaSample2*>(s) : nullptr;
    return hr;
}

// Builds a chain of count samples, a head and count - 1 linked behind it, each marked with the mix
// width in place of the width HandOut gave it. If a later hand-out fails, its code is returned
// while *sample still holds the head and the links made so far.
STDMETHODIMP CAudMemAllocator::GetPolyBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD,
                                             ULONG count, LPCSTR) {
    if (!sample) return EngineFail(E_POINTER);
    *sample = nullptr;
    if (count == 0) return EngineFail(E_INVALIDARG);
    CAudMediaSample* head = nullptr;
    HRESULT hr = HandOut(&head);
    if (FAILED(hr)) return hr;
    if (!head) return EngineFail(E_FAIL);
    const LONG mixBits = MixSampleBits(m_mixWidth.load(std::memory_order_relaxed));
    head->m_sampleBits = mixBits;
    *sample = static_cast<IMediaSample2*>(head);
    for (ULONG i = 1; i < count; ++i) {
        CAudMediaSample* next = nullptr;
        hr = HandOut(&next);
        if (FAILED(hr)) return hr;
        if (!next) return EngineFail(E_FAIL);
        next->m_sampleBits = mixBits;
        head->LinkAtEnd(next, false);
    }
    return S_OK;
}

STDMETHODIMP CAudMemAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample) return EngineFail(E_POINTER);
    auto* s = dynamic_cast<CAudMediaSample*>(sample);
    if (!s || s->m_pAllocator != this) return EngineFail(E_INVALIDARG);
    // Only a sample without references may go back; otherwise the next taker would share it with
    // the present holder.
    if (s->RefCount() != 0) return EngineFail(E_FAIL);
    s->ReleaseChain();
    CAudSampleSet* set = s->m_set;
    // A sample of a decommitted set goes back to that set, which is freed on an editing thread.
    // Decided and uncounted with the live set held: a decommit and commit in between would
    // otherwise take one off the new set's count.
    const bool live = m_live.Read([&](CAudSampleSet& current) {
        if (&current != set) return false;
        m_inUseCount.fetch_sub(1);
        return true;
    });
    // Must come before the push: once the slot is on the stack another thread can be handed this
    // sample, so it isn't touched afterwards.
    s->m_outstanding = FALSE;
    set->Push(s->m_slot);
    set->m_out.fetch_sub(1, std::memory_order_acq_rel);  // the last touch of a retired set
    // A return to a retired set frees nothing for the current commit, so no notification is sent
    // for it.
    if (live && m_pNotify) m_pNotify->NotifyRelease();
    return S_OK;
}

STDMETHODIMP CAudMemAllocator::GetFreeCount(LONG* free) {
    // Overflow samples count from their first use: 4 pooled samples with 1 out give 3, although
    // spares could still be handed out.
    if (!free) return EngineFail(E_POINTER);
    *free = m_live.Read([](CAudSampleSet& set) { return set.FreeCount(); });
    return S_OK;
}
