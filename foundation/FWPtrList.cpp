/*
 * Links cells between two end nodes that live inside the list object, so inserting and unlinking
 * need no special case at either end. Nodes come from a process-wide pool under a mutex, but the
 * links, count and cursor of a list have no lock of their own. Access by index goes through
 * NodeAt, which remembers the last node and its index; whatever changes the links must keep that
 * pair in step.
 */
#include "foundation/FWPtrList.h"

#include <pthread.h>

#include <cstdlib>

namespace {

// Nodes come from blocks of 64 that are never released; freed nodes go back on one free list.
constexpr int kNodesPerBlock = 64;

struct NodeBlock {
    NodeBlock* next;
    FWPtrList::Node nodes[kNodesPerBlock];
};

pthread_mutex_t g_poolLock = PTHREAD_MUTEX_INITIALIZER;
NodeBlock* g_blocks = nullptr;
FWPtrList::Node* g_freeNodes = nullptr;
FWCELL g_dummyCell = 0;

FWPtrList::Node* AllocNode() {
    pthread_mutex_lock(&g_poolLock);
    // An empty free list is refilled with a whole block. When that allocation fails the list stays
    // empty and the caller gets null.
    if (!g_freeNodes) {
        auto* block = static_cast<NodeBlock*>(FWMalloc(sizeof(NodeBlock)));
        if (block) {
            block->next = g_blocks;
            g_blocks = block;
            for (int i = 0; i < kNodesPerBlock; ++i) {
                block->nodes[i].next = g_freeNodes;
                g_freeNodes = &block->nodes[i];
            }
        }
    }
    FWPtrList::Node* node = g_freeNodes;
    if (node) g_freeNodes = node->next;
    pthread_mutex_unlock(&g_poolLock);
    return node;
}

void FreeNode(FWPtrList::Node* node) {
    pthread_mutex_lock(&g_poolLock);
    node->next = g_freeNodes;
    g_freeNodes = node;
    pthread_mutex_unlock(&g_poolLock);
}

}  // namespace

FWPtrList::FWPtrList() {
    // The end nodes hold addresses inside this object, so a memberwise copy would still point into
    // the original.
    m_head = Node{&m_tail, nullptr, 0};
    m_tail = Node{nullptr, &m_head, 0};
}

FWPtrList::~FWPtrList() { RemoveAll(); }

FWPtrList::Node* FWPtrList::NodeAt(int index) {
    if (index < 0 || index >= m_count) {
        UnsetCursor();
        return nullptr;
    }
    if (m_cursorIndex >= 0) {
        if (index == m_cursorIndex) return m_cursor;
        // With the cursor on 5, asking for 4 or 6 takes one step; asking for 9 walks nine links
        // from the front.
        if (index == m_cursorIndex + 1 || index == m_cursorIndex - 1) {
            Node* node = index > m_cursorIndex ? m_cursor->next : m_cursor->prev;
            if (node == &m_tail || node == &m_head) {
                UnsetCursor();
                return nullptr;
            }
            m_cursor = node;
            m_cursorIndex = index;
            return node;
        }
    }
    Node* node = m_head.next;
    for (int i = 0; i < index; ++i) node = node->next;
    m_cursor = node;
    m_cursorIndex = index;
    return node;
}

FWCELL FWPtrList::GetAt(int index) {
    const Node* node = NodeAt(index);
    return node ? node->value : 0;
}

FWCELL& FWPtrList::ElementAt(int index) {
    Node* node = NodeAt(index);
    if (node) return node->value;
    g_dummyCell = 0;
    return g_dummyCell;
}

BOOL FWPtrList::InsertAt(int index, FWCELL value) {
    if (index == -1) index = m_count;
    if (index < 0 || index > m_count) return FALSE;
    // NodeAt leaves the cursor on the element being pushed back. Inserting at 2 puts the cursor on
    // 2, and the increment below makes it 3, still the same node.
    Node* before = index == m_count ? &m_tail : NodeAt(index);
    Node* node = AllocNode();
    if (!node) return FALSE;
    node->value = value;
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
    ++m_count;
    if (m_cursorIndex >= 0 && index <= m_cursorIndex) ++m_cursorIndex;
    return TRUE;
}

BOOL FWPtrList::Find(FWCELL value, int* index) {
    int i = index && *index > 0 ? *index : 0;
    for (; i < m_count; ++i) {
        const Node* node = NodeAt(i);
        if (node && node->value == value) {
            if (index) *index = i;
            return TRUE;
        }
    }
    if (index) *index = m_count;
    return FALSE;
}

// The index must be the node's own. When the cursor's node goes, its successor inherits the same
// index, so only the pointer moves: after removing 2, the old 3 is the new 2.
void FWPtrList::RemoveNode(Node* node, int index) {
    if (node == m_cursor) {
        m_cursor = node->next;
        if (m_cursor == &m_tail) UnsetCursor();
    } else if (m_cursorIndex > index) {
        --m_cursorIndex;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --m_count;
    FreeNode(node);
}

BOOL FWPtrList::RemoveAt(int index) {
    Node* node = NodeAt(index);
    if (!node) return FALSE;
    RemoveNode(node, index);
    return TRUE;
}

BOOL FWPtrList::Remove(FWCELL value) {
    int index = 0;
    // This walk follows the links directly and leaves the cursor alone; RemoveNode then corrects
    // it.
    for (Node* node = m_head.next; node != &m_tail; node = node->next, ++index) {
        if (node->value == value) {
            RemoveNode(node, index);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL FWPtrList::RemoveAll() {
    Node* node = m_head.next;
    while (node != &m_tail) {
        // The link is read first because FreeNode overwrites it with the pool's own.
        Node* next = node->next;
        FreeNode(node);
        node = next;
    }
    m_head.next = &m_tail;
    m_tail.prev = &m_head;
    m_count = 0;
    UnsetCursor();
    return TRUE;
}
