// Typed facades over the untyped containers: each use names its element (and key) type.
#pragma once

#include "foundation/Collection.h"
#include "foundation/FWPtrArray.h"
#include "foundation/FWPtrList.h"
#include "foundation/GuidToPtrDict.h"
#include "foundation/PtrSet.h"
#include "foundation/PtrToPtrDict.h"

// Index walk shared by the facades: count, address of the i-th element, i-th element.
template <class T>
class CTypedCollection : public CCollection {
public:
    virtual int GetCount() const = 0;
    // Null when the index is out of range.
    virtual T* GetElementPtr(int index) = 0;
    // T() when the index is out of range.
    virtual T GetElement(int index) = 0;

protected:
    static T* Typed(FWCELL* cell) { return reinterpret_cast<T*>(cell); }
};

template <class T>
class FWArray : public CTypedCollection<T> {
    using Cell = FWCellTraits<T>;

public:
    explicit FWArray(int growQuantum, int initialSize = 0, BOOL shrink = FALSE) : m_array(growQuantum, initialSize, shrink) {}

    int GetCount() const override { return m_array.GetCount(); }
    T* GetElementPtr(int index) override { return this->Typed(m_array.ElementPtr(index)); }
    T GetElement(int index) override { return GetAt(index); }
    T GetAt(int index) const { return Cell::FromCell(m_array.GetAt(index)); }
    BOOL IsEmpty() const { return m_array.IsEmpty(); }

    BOOL InsertAt(int index, T value) { return m_array.InsertAt(index, Cell::ToCell(value)); }
    BOOL RemoveAt(int index) { return m_array.RemoveAt(index); }
    BOOL RemoveRange(int index, int n) { return m_array.RemoveRange(index, n); }
    BOOL RemoveAll() { return m_array.RemoveAll(); }
    BOOL Find(T value, int* index) const { return m_array.Find(Cell::ToCell(value), index); }
    BOOL Remove(T value) { return m_array.Remove(Cell::ToCell(value)); }

    FWPtrArray& Untyped() { return m_array; }

private:
    FWPtrArray m_array;
};

template <class T>
class FWList : public CTypedCollection<T> {
    using Cell = FWCellTraits<T>;

public:
    FWList() = default;

    int GetCount() const override { return m_list.GetCount(); }
    T* GetElementPtr(int index) override {
        FWPtrList::Node* node = m_list.NodeAt(index);
        return node ? this->Typed(&node->value) : nullptr;
    }
    T GetElement(int index) override { return GetAt(index); }
    BOOL IsEmpty() const { return m_list.IsEmpty(); }
    T GetAt(int index) { return Cell::FromCell(m_list.GetAt(index)); }
    // A reference to the element, or to a zeroed dummy when the index is out of range.
    T& ElementAt(int index) { return *this->Typed(&m_list.ElementAt(index)); }

    BOOL InsertAt(int index, T value) { return m_list.InsertAt(index, Cell::ToCell(value)); }
    BOOL Find(T value, int* index) { return m_list.Find(Cell::ToCell(value), index); }
    BOOL RemoveAt(int index) { return m_list.RemoveAt(index); }
    BOOL Remove(T value) { return m_list.Remove(Cell::ToCell(value)); }
    BOOL RemoveAll() { return m_list.RemoveAll(); }

    FWPtrList& Untyped() { return m_list; }

private:
    FWPtrList m_list;
};

template <class T>
class CSet : public CTypedCollection<T> {
    using Cell = FWCellTraits<T>;

public:
    explicit CSet(int growQuantum, int initialSize = 0, BOOL shrink = FALSE) : m_set(growQuantum, initialSize, shrink) {}

    int GetCount() const override { return m_set.GetCount(); }
    T* GetElementPtr(int index) override { return this->Typed(m_set.ElementPtr(index)); }
    T GetElement(int index) override { return GetAt(index); }
    T GetAt(int index) const { return Cell::FromCell(m_set.GetAt(index)); }
    BOOL IsEmpty() const { return m_set.IsEmpty(); }

    int LowerBound(T value) const { return m_set.LowerBound(Cell::ToCell(value)); }
    BOOL Add(T value, BOOL failIfPresent) { return m_set.Add(Cell::ToCell(value), failIfPresent); }
    BOOL Remove(T value) { return m_set.Remove(Cell::ToCell(value)); }
    BOOL RemoveAt(int index) { return m_set.RemoveAt(index); }
    BOOL RemoveRange(int index, int n) { return m_set.RemoveRange(index, n); }
    BOOL RemoveAll() { return m_set.RemoveAll(); }

    CPtrSet& Untyped() { return m_set; }

private:
    CPtrSet m_set;
};

// The index walk visits the values in key order.
template <class K, class V>
class CDict : public CTypedCollection<V> {
    using KeyCell = FWCellTraits<K>;
    using Cell = FWCellTraits<V>;

public:
    explicit CDict(int growQuantum, int initialSize = 0, BOOL shrink = FALSE) : m_dict(growQuantum, initialSize, shrink) {}

    int GetCount() const override { return m_dict.GetCount(); }
    V* GetElementPtr(int index) override {
        CPtrToPtrDict::Pair* pair = m_dict.PairAt(index);
        return pair ? this->Typed(&pair->value) : nullptr;
    }
    V GetElement(int index) override { return GetAt(index); }
    V GetAt(int index) const { return Cell::FromCell(m_dict.GetValueAt(index)); }
    K GetKeyAt(int index) const { return KeyCell::FromCell(m_dict.GetKeyAt(index)); }
    BOOL IsEmpty() const { return m_dict.IsEmpty(); }

    int LowerBound(K key) const { return m_dict.LowerBound(KeyCell::ToCell(key)); }
    BOOL Lookup(K key, V* out) const {
        FWCELL cell;
        if (!m_dict.Lookup(KeyCell::ToCell(key), &cell)) return FALSE;
        if (out) *out = Cell::FromCell(cell);
        return TRUE;
    }
    BOOL Add(K key, V value) { return m_dict.Add(KeyCell::ToCell(key), Cell::ToCell(value)); }
    BOOL SetAt(K key, V value) { return m_dict.SetAt(KeyCell::ToCell(key), Cell::ToCell(value)); }
    BOOL RemoveKey(K key) { return m_dict.RemoveKey(KeyCell::ToCell(key)); }
    BOOL Reserve(int n) { return m_dict.Reserve(n); }
    BOOL RemoveAt(int index) { return m_dict.RemoveAt(index); }
    BOOL RemoveAll() { return m_dict.RemoveAll(); }

    CPtrToPtrDict& Untyped() { return m_dict; }

private:
    CPtrToPtrDict m_dict;
};

template <class V>
class CGuidDict : public CTypedCollection<V> {
    using Cell = FWCellTraits<V>;

public:
    explicit CGuidDict(int growQuantum, int initialSize = 0, BOOL shrink = FALSE) : m_dict(growQuantum, initialSize, shrink) {}

    int GetCount() const override { return m_dict.GetCount(); }
    V* GetElementPtr(int index) override {
        CGuidToPtrDict::Entry* entry = m_dict.EntryAt(index);
        return entry ? this->Typed(&entry->value) : nullptr;
    }
    V GetElement(int index) override { return GetAt(index); }
    V GetAt(int index) const { return Cell::FromCell(m_dict.GetValueAt(index)); }
    const GUID& GetKeyAt(int index) const { return m_dict.GetKeyAt(index); }
    BOOL IsEmpty() const { return m_dict.IsEmpty(); }

    int LowerBound(const GUID& key) const { return m_dict.LowerBound(key); }
    BOOL Lookup(const GUID& key, V* out) const {
        FWCELL cell;
        if (!m_dict.Lookup(key, &cell)) return FALSE;
        if (out) *out = Cell::FromCell(cell);
        return TRUE;
    }
    BOOL Add(const GUID& key, V value) { return m_dict.Add(key, Cell::ToCell(value)); }
    BOOL SetAt(const GUID& key, V value) { return m_dict.SetAt(key, Cell::ToCell(value)); }
    BOOL RemoveAll() { return m_dict.RemoveAll(); }

    CGuidToPtrDict& Untyped() { return m_dict; }

private:
    CGuidToPtrDict m_dict;
};
