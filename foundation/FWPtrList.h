// Doubly linked list of cells with pooled nodes and an index cursor that makes walks by
// ascending or descending index cheap.
#pragma once

#include "foundation/Collection.h"

class FWPtrList : public CCollection {
public:
    struct Node {
        Node* next;
        Node* prev;
        FWCELL value;
    };

    FWPtrList();
    // Returns the nodes to the pool.
    ~FWPtrList() override;

    int GetCount() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }
    // The value at index, or 0 when the index is out of range.
    FWCELL GetAt(int index);
    // The value's cell, or a process-wide dummy cell (zeroed on every hand-out) when the index is
    // out of range.
    FWCELL& ElementAt(int index);
    // index -1 or count appends; another index inserts before that element.
    BOOL InsertAt(int index, FWCELL value);
    // Searches from *index (from 0 when index is null); *index follows the search and ends on the
    // match, or on the count when there is none.
    BOOL Find(FWCELL value, int* index);
    BOOL RemoveAt(int index);
    // Removes the first occurrence.
    BOOL Remove(FWCELL value);
    BOOL RemoveAll();

    // The node at index (null when out of range); moves the cursor there.
    Node* NodeAt(int index);
    int GetCursorIndex() const { return m_cursorIndex; }

private:
    void UnsetCursor() {
        m_cursor = nullptr;
        m_cursorIndex = -1;
    }
    void RemoveNode(Node* node, int index);

    Node m_head;
    Node m_tail;
    int m_count = 0;
    Node* m_cursor = nullptr;
    int m_cursorIndex = -1;
};
