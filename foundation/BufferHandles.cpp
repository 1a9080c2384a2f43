#include "foundation/BufferHandles.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Low 20 bits: slot index + 1 (so no handle is 0); high 12 bits: the slot's generation.
constexpr DWORD kIndexBits = 20;
constexpr DWORD kIndexMask = (1u << kIndexBits) - 1;
constexpr DWORD kMaxSlots = kIndexMask;
constexpr WORD kGenerationMask = 0xFFF;

DWORD MakeHandle(DWORD index, WORD generation) { return (static_cast<DWORD>(generation) << kIndexBits) | (index + 1); }

// Each table starts its slots at its own generation, so small numbers and the handles of another
// table are not taken for live buffers; never 0, so handle values below 2^20 are always refused.
WORD FirstGeneration() {
    static std::atomic<DWORD> tables{0};
    const DWORD n = tables.fetch_add(1, std::memory_order_relaxed) + 1;
    const WORD g = static_cast<WORD>(((n * 2654435761u) >> 20) & kGenerationMask);
    return g ? g : 1;
}

}  // namespace

CBufferHandles::CBufferHandles(size_t limit, size_t overhead, bool freeOnLastDrop)
    : m_limit(limit), m_overhead(overhead), m_freeOnLastDrop(freeOnLastDrop), m_firstGeneration(FirstGeneration()) {}

CBufferHandles::Slot* CBufferHandles::Find(DWORD handle) const {
    const DWORD index1 = handle & kIndexMask;
    if (index1 == 0 || index1 > m_slots.size()) return nullptr;
    Slot& slot = m_slots[index1 - 1];
    if (!slot.live || slot.generation != (handle >> kIndexBits)) return nullptr;
    return &slot;
}

HRESULT CBufferHandles::Create(DWORD size, DWORD* handle) {
    if (!handle) return E_POINTER;
    *handle = 0;
    CSpinLockHolder guard(m_lock);
    const size_t cost = static_cast<size_t>(size) + m_overhead;
    if (m_limit && (cost > m_limit || m_liveBytes > m_limit - cost)) return E_OUTOFMEMORY;
    DWORD index = 0;
    if (!m_free.empty()) {
        index = m_free.back();
    } else {
        if (m_slots.size() >= kMaxSlots) return E_OUTOFMEMORY;
        try {
            // Room for every slot in the free list, so a later free never allocates.
            if (m_free.capacity() < m_slots.size() + 1) m_free.reserve(2 * (m_slots.size() + 1));
            m_slots.emplace_back();
            m_slots.back().generation = m_firstGeneration;
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        index = static_cast<DWORD>(m_slots.size() - 1);
        m_free.push_back(index);
    }
    Slot& slot = m_slots[index];
    if (slot.capacity < size || !slot.data) {
        BYTE* bytes = new (std::nothrow) BYTE[size ? size : 1];
        if (!bytes) return E_OUTOFMEMORY;
        slot.data.reset(bytes);
        slot.capacity = size;
    }
    m_free.pop_back();
    std::memset(slot.data.get(), 0, size);
    slot.size = size;
    slot.holds = 0;
    slot.live = true;
    ++m_liveCount;
    m_liveBytes += cost;
    *handle = MakeHandle(index, slot.generation);
    return S_OK;
}

BOOL CBufferHandles::IsLive(DWORD handle) const {
    CSpinLockHolder guard(m_lock);
    return Find(handle) != nullptr;
}

HRESULT CBufferHandles::Resolve(DWORD handle, BYTE** data, DWORD* size) const {
    CSpinLockHolder guard(m_lock);
    const Slot* slot = Find(handle);
    if (!slot) return E_INVALIDARG;
    if (data) *data = slot->data.get();
    if (size) *size = slot->size;
    return S_OK;
}

void CBufferHandles::Release(DWORD index) {
    Slot& slot = m_slots[index];
    slot.live = false;
    slot.holds = 0;
    // The next buffer in this slot gets a new generation, so the old handle stays refused.
    slot.generation = static_cast<WORD>((slot.generation + 1) & kGenerationMask);
    if (slot.generation == 0) slot.generation = 1;
    --m_liveCount;
    m_liveBytes -= slot.size + m_overhead;
    m_free.push_back(index);  // room reserved when the slot was made
}

HRESULT CBufferHandles::Free(DWORD handle) {
    CSpinLockHolder guard(m_lock);
    if (!Find(handle)) return E_INVALIDARG;
    Release((handle & kIndexMask) - 1);
    return S_OK;
}

BOOL CBufferHandles::Hold(DWORD handle) {
    CSpinLockHolder guard(m_lock);
    Slot* slot = Find(handle);
    if (!slot) return FALSE;
    ++slot->holds;
    return TRUE;
}

void CBufferHandles::Drop(DWORD handle) {
    CSpinLockHolder guard(m_lock);
    Slot* slot = Find(handle);
    if (!slot || slot->holds == 0) return;
    if (--slot->holds == 0 && m_freeOnLastDrop) Release((handle & kIndexMask) - 1);
}

void CBufferHandles::FreeAll() {
    CSpinLockHolder guard(m_lock);
    for (DWORD i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].live) Release(i);
}

size_t CBufferHandles::GetLiveCount() const {
    CSpinLockHolder guard(m_lock);
    return m_liveCount;
}

size_t CBufferHandles::GetLiveBytes() const {
    CSpinLockHolder guard(m_lock);
    return m_liveBytes;
}
