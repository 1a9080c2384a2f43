// The framework's doubly linked lists, iterated by POSITION. Nodes come from blocks of
// blockSize nodes, all given back when the list becomes empty. When a node cannot be had (where
// the framework would raise an out-of-memory exception) the adding call returns null (or FALSE
// for the whole-list forms) and the list is unchanged. A POSITION must be one this list gave and
// whose node is still in it; a null POSITION reads the stand-in element (Collections.h), as do
// the head, tail and removals of an empty list.
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
    struct CNode {
        CNode(CNode* prev, CNode* next, ARG_TYPE value) : pNext(next), pPrev(prev), data(value) {}
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    typedef TYPE BASE_TYPE;
    typedef ARG_TYPE BASE_ARG_TYPE;

    explicit CList(INT_PTR blockSize = 10) : m_pool(blockSize) {}
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;
    ~CList() override { RemoveAll(); }

    INT_PTR GetCount() const { return m_count; }
    INT_PTR GetSize() const { return m_count; }
    BOOL IsEmpty() const { return m_count == 0; }

    TYPE& GetHead() { return m_head ? m_head->data : talvo::mfc::StrayElement<TYPE>(); }
    const TYPE& GetHead() const { return m_head ? m_head->data : talvo::mfc::StrayElement<TYPE>(); }
    TYPE& GetTail() { return m_tail ? m_tail->data : talvo::mfc::StrayElement<TYPE>(); }
    const TYPE& GetTail() const { return m_tail ? m_tail->data : talvo::mfc::StrayElement<TYPE>(); }

    TYPE RemoveHead() { return RemoveEnd(m_head); }
    TYPE RemoveTail() { return RemoveEnd(m_tail); }

    POSITION AddHead(ARG_TYPE newElement) { return InsertBefore(Pos(m_head), newElement); }
    POSITION AddTail(ARG_TYPE newElement) { return InsertAfter(Pos(m_tail), newElement); }
    // Copies of newList's elements in their order; the list may be this one.
    BOOL AddHead(const CList* newList) { return AddList(newList, true); }
    BOOL AddTail(const CList* newList) { return AddList(newList, false); }

    void RemoveAll() {
        for (CNode* node = m_head; node;) {
            CNode* next = node->pNext;
            node->~CNode();
            node = next;
        }
        m_pool.FreeAll();
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    POSITION GetHeadPosition() const { return Pos(m_head); }
    POSITION GetTailPosition() const { return Pos(m_tail); }
    // The element at position, which then moves to the next (null after the tail).
    TYPE& GetNext(POSITION& position) { return Step(position, true); }
    const TYPE& GetNext(POSITION& position) const { return const_cast<CList*>(this)->Step(position, true); }
    TYPE& GetPrev(POSITION& position) { return Step(position, false); }
    const TYPE& GetPrev(POSITION& position) const { return const_cast<CList*>(this)->Step(position, false); }

    TYPE& GetAt(POSITION position) { return position ? Node(position)->data : talvo::mfc::StrayElement<TYPE>(); }
    const TYPE& GetAt(POSITION position) const {
        return position ? Node(position)->data : talvo::mfc::StrayElement<TYPE>();
    }
    BOOL SetAt(POSITION position, ARG_TYPE newElement) {
        if (!position) return FALSE;
        Node(position)->data = newElement;
        return TRUE;
    }
    BOOL RemoveAt(POSITION position) {
        CNode* node = Node(position);
        if (!node) return FALSE;
        (node->pPrev ? node->pPrev->pNext : m_head) = node->pNext;
        (node->pNext ? node->pNext->pPrev : m_tail) = node->pPrev;
        FreeNode(node);
        return TRUE;
    }

    // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
        CNode* next = position ? Node(position) : m_head;
        CNode* prev = next ? next->pPrev : nullptr;
        return Link(prev, next, newElement);
    }
    POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
        CNode* prev = position ? Node(position) : m_tail;
        CNode* next = prev ? prev->pNext : nullptr;
        return Link(prev, next, newElement);
    }

    // The first element equal to searchValue after startAfter (from the head when null).
    POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const {
        CNode* node = startAfter ? Node(startAfter)->pNext : m_head;
        for (; node; node = node->pNext)
            if (node->data == searchValue) return Pos(node);
        return nullptr;
    }
    // Null for a negative index or one past the tail.
    POSITION FindIndex(INT_PTR index) const {
        if (index < 0 || index >= m_count) return nullptr;
        CNode* node = m_head;
        while (index--) node = node->pNext;
        return Pos(node);
    }

private:
    static POSITION Pos(CNode* node) { return reinterpret_cast<POSITION>(node); }
    static CNode* Node(POSITION position) { return reinterpret_cast<CNode*>(position); }

    TYPE& Step(POSITION& position, bool forward) {
        CNode* node = Node(position);
        if (!node) return talvo::mfc::StrayElement<TYPE>();
        position = Pos(forward ? node->pNext : node->pPrev);
        return node->data;
    }

    TYPE RemoveEnd(CNode* node) {
        if (!node) return TYPE();
        TYPE value(std::move(node->data));
        RemoveAt(Pos(node));
        return value;
    }
    // Head: from newList's tail backwards, each in front; tail: from its head onwards, each behind.
    BOOL AddList(const CList* newList, bool atHead) {
        if (!newList) return FALSE;
        INT_PTR n = newList->m_count;
        CNode* source = atHead ? newList->m_tail : newList->m_head;
        CNode* oldEnd = atHead ? m_head : m_tail;
        for (INT_PTR i = 0; i < n; ++i, source = atHead ? source->pPrev : source->pNext) {
            if (!(atHead ? AddHead(source->data) : AddTail(source->data))) {
                while ((atHead ? m_head : m_tail) != oldEnd) RemoveAt(Pos(atHead ? m_head : m_tail));
                return FALSE;
            }
        }
        return TRUE;
    }
    POSITION Link(CNode* prev, CNode* next, ARG_TYPE value) {
        CNode* node = m_pool.New(prev, next, value);
        if (!node) return nullptr;
        (prev ? prev->pNext : m_head) = node;
        (next ? next->pPrev : m_tail) = node;
        ++m_count;
        return Pos(node);
    }
    void FreeNode(CNode* node) {
        m_pool.Delete(node);
        if (--m_count == 0) RemoveAll();
    }

    CNode* m_head = nullptr;
    CNode* m_tail = nullptr;
    INT_PTR m_count = 0;
    talvo::mfc::NodePool<CNode> m_pool;
};

class CPtrList : public CList<void*, void*> {
    DECLARE_DYNAMIC(CPtrList)
public:
    using CList::CList;
};
class CObList : public CList<CObject*, CObject*> {
    DECLARE_DYNAMIC(CObList)
public:
    using CList::CList;
};
class CStringList : public CList<CString, const CString&> {
    DECLARE_DYNAMIC(CStringList)
public:
    using CList::CList;
};

// A list of pointers of one type over CPtrList or CObList.
template <class BASE_CLASS, class TYPE>
class CTypedPtrList : public BASE_CLASS {
    typedef typename BASE_CLASS::BASE_TYPE Base;
public:
    explicit CTypedPtrList(INT_PTR blockSize = 10) : BASE_CLASS(blockSize) {}

    TYPE& GetHead() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetHead()); }
    TYPE GetHead() const { return static_cast<TYPE>(BASE_CLASS::GetHead()); }
    TYPE& GetTail() { return reinterpret_cast<TYPE&>(BASE_CLASS::GetTail()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE_CLASS::GetTail()); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE_CLASS::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE_CLASS::RemoveTail()); }
    TYPE& GetNext(POSITION& position) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetNext(position)); }
    TYPE GetNext(POSITION& position) const { return static_cast<TYPE>(BASE_CLASS::GetNext(position)); }
    TYPE& GetPrev(POSITION& position) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetPrev(position)); }
    TYPE GetPrev(POSITION& position) const { return static_cast<TYPE>(BASE_CLASS::GetPrev(position)); }
    TYPE& GetAt(POSITION position) { return reinterpret_cast<TYPE&>(BASE_CLASS::GetAt(position)); }
    TYPE GetAt(POSITION position) const { return static_cast<TYPE>(BASE_CLASS::GetAt(position)); }
    BOOL SetAt(POSITION position, TYPE ptr) { return BASE_CLASS::SetAt(position, static_cast<Base>(ptr)); }
    POSITION AddHead(TYPE ptr) { return BASE_CLASS::AddHead(static_cast<Base>(ptr)); }
    POSITION AddTail(TYPE ptr) { return BASE_CLASS::AddTail(static_cast<Base>(ptr)); }
    BOOL AddHead(const CTypedPtrList* list) { return BASE_CLASS::AddHead(list); }
    BOOL AddTail(const CTypedPtrList* list) { return BASE_CLASS::AddTail(list); }
    POSITION InsertBefore(POSITION position, TYPE ptr) { return BASE_CLASS::InsertBefore(position, static_cast<Base>(ptr)); }
    POSITION InsertAfter(POSITION position, TYPE ptr) { return BASE_CLASS::InsertAfter(position, static_cast<Base>(ptr)); }
    POSITION Find(TYPE ptr, POSITION startAfter = nullptr) const { return BASE_CLASS::Find(static_cast<Base>(ptr), startAfter); }
};
