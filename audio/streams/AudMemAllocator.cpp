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

struct OverReleases {
    std::atomic<LONG> counted{0};
    std::atomic<LONG> unreported{0};
    const char* who;
};
OverReleases g_audOverReleases[2] = {{0, 0, "CAudMemAllocator"}, {0, 0, "CAudMediaSample"}};

LONG AudAllocGranularity() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return LONG(info.dwAllocationGranularity ? info.dwAllocationGranularity : 65536);
}

inline LONG AudAtomicLoad(const LONG& v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
inline void AudAtomicStore(LONG& v, LONG x) { __atomic_store_n(&v, x, __ATOMIC_RELEASE); }

}  // namespace

CAudMemAllocator::CAudMemAllocator(HRESULT* hr) : CBaseAllocator("CAudMemAllocator", nullptr, hr) {}

CAudMemAllocator::~CAudMemAllocator() {
    DestroyFreeSamples();
    m_block.ReleaseLockedBuffer();
    FreeRetiredBlocks(true);
}

void CAudMemAllocator::FreeRetiredBlocks(bool all) {
    // One block at a time: taken out of the list under the lock (no allocation), freed outside it.
    for (;;) {
        std::unique_ptr<CLockedMemBuf> block;
        LockFreeList();
        for (RetiredBlock& r : m_retired)
            if (all || r.outstanding <= 0) {
                std::swap(r, m_retired.back());
                block = std::move(m_retired.back().block);
                m_retired.pop_back();
                break;
            }
        UnlockFreeList();
        if (!block) return;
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
    a->NonDelegatingAddRef();
    *allocator = a;
    return S_OK;
}

std::u16string CAudMemAllocator::GetLabel() const {
    const_cast<CAudMemAllocator*>(this)->Lock();
    std::u16string label = m_label;
    const_cast<CAudMemAllocator*>(this)->Unlock();
    return label;
}

void CAudMemAllocator::Reinitialize(LPCWSTR label) {
    Lock();
    m_label = label ? std::u16string(label) : std::u16string();
    m_maxBufferSize = 0x40000;
    m_extraAllowance = 0;
    m_pooledBufferCount = 0;
    m_freeListBound = 0;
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

ULONG CAudMemAllocator::ReleaseToPool() {
    LONG count = m_ref.load(std::memory_order_acquire);
    while (count > 1) {
        if (m_ref.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return ULONG(count - 1);
    }
    // The last reference: the pool keeps it.
    if (count < 1 || m_pooled.exchange(true, std::memory_order_acq_rel)) {
        CountAudOverRelease(AudOverRelease::Allocator);
        return 0;
    }
    CAudMemAllocator* head = g_audAllocatorPoolHead.load(std::memory_order_relaxed);
    do {
        m_poolNext = head;
    } while (!g_audAllocatorPoolHead.compare_exchange_weak(head, this, std::memory_order_release,
                                                          std::memory_order_relaxed));
    g_audAllocatorPoolCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

HRESULT GetPooledAllocator(CAudMemAllocator** allocator, LPCWSTR label) {
    if (!allocator) return EngineFail(E_POINTER);
    *allocator = nullptr;
    ReportAudOverReleases();
    CAudMemAllocator* a = nullptr;
    {
        std::lock_guard<std::mutex> takers(g_audAllocatorPoolTakers);
        a = g_audAllocatorPoolHead.load(std::memory_order_acquire);
        while (a && !g_audAllocatorPoolHead.compare_exchange_weak(a, a->m_poolNext, std::memory_order_acquire,
                                                                  std::memory_order_acquire)) {
        }
        if (a) {
            a->m_poolNext = nullptr;
            g_audAllocatorPoolCount.fetch_sub(1, std::memory_order_relaxed);
            a->m_pooled.store(false, std::memory_order_release);
        }
    }
    if (!a) return CAudMemAllocator::Create(label, allocator);
    a->Reinitialize(label);
    *allocator = a;
    return S_OK;
}

HRESULT GetPooledAllocator2(CAudMemAllocator** allocator, LPCWSTR label) { return GetPooledAllocator(allocator, label); }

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
    CAudMemAllocator* list = nullptr;
    {
        std::lock_guard<std::mutex> takers(g_audAllocatorPoolTakers);
        list = g_audAllocatorPoolHead.exchange(nullptr, std::memory_order_acquire);
        for (CAudMemAllocator* a = list; a; a = a->m_poolNext)
            g_audAllocatorPoolCount.fetch_sub(1, std::memory_order_relaxed);
    }
    while (list) {
        CAudMemAllocator* a = list;
        list = a->m_poolNext;
        a->m_poolNext = nullptr;
        a->m_pooled.store(false, std::memory_order_relaxed);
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

LONG ReportAudOverReleases() {
    LONG total = 0;
    for (OverReleases& o : g_audOverReleases) {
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
    LockFreeList();
    bool outstanding = m_lFree.GetCount() < AudAtomicLoad(m_lAllocated);
    UnlockFreeList();
    if (outstanding) {
        Unlock();
        return EngineFail(VFW_E_BUFFERS_OUTSTANDING);
    }
    int64_t rounded = int64_t(request->cbBuffer) + request->cbPrefix;
    int64_t rem = rounded % request->cbAlign;
    if (rem) rounded += request->cbAlign - rem;
    if (m_firstRequest) {
        m_lAlignment = request->cbAlign;
        m_lPrefix = request->cbPrefix;
        m_firstRequest = FALSE;
    } else if (request->cbAlign > m_lAlignment) {
        m_lAlignment = request->cbAlign;
    }
    int64_t size = std::max<int64_t>(m_lSize, rounded - m_lPrefix);
    m_lSize = LONG(std::min<int64_t>(size, m_maxBufferSize));
    int64_t total = int64_t(m_lCount) + request->cBuffers;
    m_lCount = LONG(std::min<int64_t>(total, 0x7FFFFFFF));
    m_pooledBufferCount = std::max(m_pooledBufferCount, m_lCount);
    actual->cbBuffer = LONG(std::min<int64_t>(rounded - request->cbPrefix, m_maxBufferSize));
    actual->cBuffers = request->cBuffers;
    actual->cbAlign = request->cbAlign;
    actual->cbPrefix = request->cbPrefix;
    m_bChanged = TRUE;
    Unlock();
    return S_OK;
}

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
    if (blockSize > 0xFFFFFFFFll) {
        Unlock();
        return EngineFail(E_OUTOFMEMORY);
    }
    FreeRetiredBlocks();
    if (m_bChanged || !m_block.GetData()) {
        if (m_block.GetData()) DecommitBuffers();
        if (DWORD(blockSize) != m_block.GetSize()) {
            m_block.ReleaseLockedBuffer();
            if (blockSize && !m_block.Alloc(DWORD(blockSize), MEM_COMMIT, PAGE_READWRITE)) {
                Unlock();
                return EngineFail(E_OUTOFMEMORY);
            }
        }
    }
    // A commit after a failed one goes on from the samples already made, past their buffers.
    LONG made = AudAtomicLoad(m_lAllocated);
    while (made < m_pooledBufferCount) {
        BYTE* data = m_block.GetData() + stride * made + m_lPrefix;
        auto* s = new (std::nothrow) CAudMediaSample(this, data, m_lSize, nullptr, m_generation);
        if (!s) {
            Unlock();
            return EngineFail(E_OUTOFMEMORY);
        }
        LockFreeList();
        m_lFree.Add(s);
        UnlockFreeList();
        made = __atomic_add_fetch(&m_lAllocated, 1, __ATOMIC_ACQ_REL);
    }
    m_freeListBound = m_overflowCount.load() + m_pooledBufferCount;
    m_inUseCount.store(0);
    m_inUseHighWater.store(0);
    LockFreeList();
    __atomic_store_n(&m_bCommitted, TRUE, __ATOMIC_RELEASE);
    UnlockFreeList();
    m_bChanged = FALSE;
    Unlock();
    return S_OK;
}

void CAudMemAllocator::DestroyFreeSamples() {
    for (;;) {
        LockFreeList();
        CMediaSample* s = m_lFree.RemoveHead();
        UnlockFreeList();
        if (!s) break;
        delete s;
    }
}

void CAudMemAllocator::Free() { DestroyFreeSamples(); }

STDMETHODIMP CAudMemAllocator::DecommitBuffers() {
    Lock();
    // Room for the block to retire is made before the free list is held.
    std::unique_ptr<CLockedMemBuf> retiring;
    try {
        m_retired.reserve(m_retired.size() + 1);
        retiring = std::make_unique<CLockedMemBuf>();
    } catch (const std::bad_alloc&) {
        retiring.reset();
    }
    // Samples out now belong to this commit; when they come back they are destroyed, so a later
    // commit over a new block never hands out a buffer of the old one.
    LockFreeList();
    if (m_blockOut > 0 && m_block.GetData() && retiring) {
        // Their buffers are still being read: the block goes with them, and the next commit
        // makes a new one.
        retiring->TakeOver(m_block);
        m_retired.push_back(RetiredBlock{std::move(retiring), m_generation, m_blockOut});
    }
    m_blockOut = 0;
    ++m_generation;
    __atomic_store_n(&m_bCommitted, FALSE, __ATOMIC_RELEASE);
    UnlockFreeList();
    // Every listed sample goes, not only the first bound + 128: a survivor would be handed out
    // beside the samples of the next commit over the same memory.
    DestroyFreeSamples();
    m_overflowCount.store(0);
    AudAtomicStore(m_lAllocated, 0);
    Unlock();
    FreeRetiredBlocks();
    return S_OK;
}

STDMETHODIMP CAudMemAllocator::SetCommitLocked(BOOL locked) {
    m_commitLocked.store(locked ? TRUE : FALSE);
    return S_OK;
}
STDMETHODIMP_(BOOL) CAudMemAllocator::CanPinsCommit() { return m_commitLocked.load() ? FALSE : TRUE; }

STDMETHODIMP CAudMemAllocator::Commit() {
    if (m_commitLocked.load() || IsCommitted()) return S_OK;
    return CommitBuffers();
}

STDMETHODIMP CAudMemAllocator::Decommit() {
    if (m_commitLocked.load() || !IsCommitted()) return S_OK;
    if (IAudMemAllocatorCallback* callback = m_decommitCallback.load()) {
        if (callback->OnAllocatorDecommit(this) == E_ABORT) return S_OK;
    }
    DecommitBuffers();
    Lock();
    m_lCount = 0;
    Unlock();
    return S_OK;
}

STDMETHODIMP CAudMemAllocator::GetMaxBufferSize(LONG* size) {
    if (!size) return E_INVALIDARG;
    *size = m_maxBufferSize;
    return S_OK;
}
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
STDMETHODIMP CAudMemAllocator::SetSampleBits(LONG bits) {
    if (bits != 32 && bits != 64) return E_INVALIDARG;
    m_sampleBits.store(bits);
    return S_OK;
}

// ---- hand-out and return (real-time threads) ----

HRESULT CAudMemAllocator::HandOut(CAudMediaSample** out) {
    *out = nullptr;
    LockFreeList();
    if (!__atomic_load_n(&m_bCommitted, __ATOMIC_ACQUIRE)) {
        UnlockFreeList();
        return EngineFail(VFW_E_NOT_COMMITTED);
    }
    auto* s = static_cast<CAudMediaSample*>(m_lFree.RemoveHead());
    if (s && !s->m_ownBlock) ++m_blockOut;
    const DWORD generation = m_generation;
    // Read with the list: a decommit changes them under the same lock.
    const LONG size = m_lSize, prefix = m_lPrefix, align = std::max<LONG>(m_lAlignment, 1);
    UnlockFreeList();
    if (!s) {
        LONG n = m_overflowCount.fetch_add(1) + 1;
        if (n > m_extraAllowance + 128) {
            m_overflowCount.fetch_sub(1);
            return EngineFail(E_OUTOFMEMORY);
        }
        void* raw = std::malloc(size_t(align) + size_t(prefix) + size_t(size));
        if (!raw) {
            m_overflowCount.fetch_sub(1);
            return EngineFail(E_OUTOFMEMORY);
        }
        auto address = (reinterpret_cast<uintptr_t>(raw) + uintptr_t(align) - 1) / uintptr_t(align) * uintptr_t(align);
        s = new (std::nothrow) CAudMediaSample(this, reinterpret_cast<BYTE*>(address) + prefix, size, raw, generation);
        if (!s) {
            std::free(raw);
            m_overflowCount.fetch_sub(1);
            return EngineFail(E_OUTOFMEMORY);
        }
        __atomic_add_fetch(&m_lAllocated, 1, __ATOMIC_ACQ_REL);
    }
    s->AddRef();
    SetSampleChainMark(s, FALSE);
    s->CMediaSample::SetDiscontinuity(FALSE);
    s->m_zeroFillPending = FALSE;
    s->m_sampleBits = m_sampleBits.load(std::memory_order_relaxed);
    s->ReleaseChain();
    s->m_outstanding = TRUE;
    LONG inUse = m_inUseCount.fetch_add(1) + 1;
    LONG high = m_inUseHighWater.load(std::memory_order_relaxed);
    while (inUse > high && !m_inUseHighWater.compare_exchange_weak(high, inUse)) {
    }
    *out = s;
    return S_OK;
}

STDMETHODIMP CAudMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (!sample) return EngineFail(E_POINTER);
    CAudMediaSample* s = nullptr;
    HRESULT hr = HandOut(&s);
    *sample = s ? static_cast<IMediaSample2*>(s) : nullptr;
    return hr;
}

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
    if (s->RefCount() != 0) return EngineFail(E_FAIL);
    s->ReleaseChain();
    LockFreeList();
    const bool stale = s->m_generation != m_generation;
    if (!stale) {
        m_lFree.Add(s);
        s->m_outstanding = FALSE;
        if (!s->m_ownBlock) --m_blockOut;
    } else if (!s->m_ownBlock) {
        // One sample fewer over its retired block; the block itself is freed on an editing thread.
        for (RetiredBlock& r : m_retired)
            if (r.generation == s->m_generation) {
                --r.outstanding;
                break;
            }
    }
    UnlockFreeList();
    if (stale) {
        delete s;
        return S_OK;
    }
    if (m_pNotify) m_pNotify->NotifyRelease();
    m_inUseCount.fetch_sub(1);
    return S_OK;
}
