// What the framework's collections share: the iteration position and the stand-in element that
// out-of-range access gets. The framework asserts or throws on a bad index or an empty list;
// here such access reads a default-constructed element and writes to it go nowhere, so a bad
// index never touches memory outside the collection.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "platform/win/Types.h"

struct TalvoPositionTag {};
typedef TalvoPositionTag* POSITION;
// A map's start position before the first GetNextAssoc.
#define BEFORE_START_POSITION (reinterpret_cast<POSITION>(static_cast<INT_PTR>(-1)))

namespace talvo::mfc {

// A fresh default element for each bad access (per thread), so earlier stray writes do not show.
template <class T>
T& StrayElement() {
    thread_local T element{};
    element = T{};
    return element;
}

// Nodes of one kind, carved from blocks of blockSize nodes and reused through a free list.
template <class Node>
class NodePool {
    struct FreeSlot {
        FreeSlot* next;
    };
    struct Block {
        Block* next;
    };
    static constexpr size_t kAlign = alignof(Node) > alignof(Block) ? alignof(Node) : alignof(Block);
    static constexpr size_t kSlot = ((sizeof(Node) > sizeof(FreeSlot) ? sizeof(Node) : sizeof(FreeSlot)) + kAlign - 1) / kAlign * kAlign;
    static constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;

public:
    explicit NodePool(INT_PTR blockSize) : m_blockSize(blockSize > 0 ? blockSize : 10) {}
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool() { FreeAll(); }

    // A new node, or null when no block could be had.
    template <class... Args>
    Node* New(Args&&... args) {
        if (!m_free && !AddBlock()) return nullptr;
        FreeSlot* slot = m_free;
        m_free = slot->next;
        slot->~FreeSlot();
        return new (static_cast<void*>(slot)) Node(std::forward<Args>(args)...);
    }
    void Delete(Node* node) {
        node->~Node();
        m_free = new (static_cast<void*>(node)) FreeSlot{m_free};
    }
    // Gives every block back; the caller has destroyed the nodes in use.
    void FreeAll() {
        while (m_blocks) {
            Block* next = m_blocks->next;
            ::operator delete(static_cast<void*>(m_blocks), std::align_val_t(kAlign));
            m_blocks = next;
        }
        m_free = nullptr;
    }

private:
    bool AddBlock() {
        if (static_cast<size_t>(m_blockSize) > (static_cast<size_t>(-1) - kHeader) / kSlot) return false;
        void* raw = ::operator new(kHeader + static_cast<size_t>(m_blockSize) * kSlot, std::align_val_t(kAlign), std::nothrow);
        if (!raw) return false;
        m_blocks = new (raw) Block{m_blocks};
        unsigned char* slots = static_cast<unsigned char*>(raw) + kHeader;
        for (INT_PTR i = m_blockSize; i-- > 0;) m_free = new (slots + static_cast<size_t>(i) * kSlot) FreeSlot{m_free};
        return true;
    }

    FreeSlot* m_free = nullptr;
    Block* m_blocks = nullptr;
    INT_PTR m_blockSize;
};

}  // namespace talvo::mfc
