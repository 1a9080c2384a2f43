// An index-checked vector of values (a track's clip list holds stream pointers in one). The four
// element operations are virtual so that an undo layer can stand in front of them; every index is
// checked and a refused call changes nothing. The vector does not own what its pointers point to.
#pragma once

#include <new>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

template <class T>
class CUndoVector {
public:
    CUndoVector() = default;
    virtual ~CUndoVector() = default;
    CUndoVector(const CUndoVector&) = delete;
    CUndoVector& operator=(const CUndoVector&) = delete;

    // Before position index; index may equal the size (append).
    virtual HRESULT Insert(const LONG& index, const T& value) {
        if (index < 0 || index > GetSize()) return E_INVALIDARG;
        try {
            m_items.insert(m_items.begin() + index, value);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    virtual HRESULT Set(const LONG& index, const T& value) {
        if (index < 0 || index >= GetSize()) return E_INVALIDARG;
        m_items[static_cast<size_t>(index)] = value;
        return S_OK;
    }
    virtual HRESULT Remove(const LONG& index) {
        if (index < 0 || index >= GetSize()) return E_INVALIDARG;
        m_items.erase(m_items.begin() + index);
        return S_OK;
    }
    // The out pointer is checked before the index.
    virtual HRESULT Get(const LONG& index, T* out) const {
        if (!out) return E_POINTER;
        if (index < 0 || index >= GetSize()) return E_INVALIDARG;
        *out = m_items[static_cast<size_t>(index)];
        return S_OK;
    }

    void Clear() { m_items.clear(); }
    LONG GetSize() const { return static_cast<LONG>(m_items.size()); }
    BOOL IsEmpty() const { return m_items.empty() ? TRUE : FALSE; }
    // Unchecked reads for walks that stay inside GetSize().
    const T& operator[](LONG index) const { return m_items[static_cast<size_t>(index)]; }
    T& operator[](LONG index) { return m_items[static_cast<size_t>(index)]; }
    typename std::vector<T>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<T> m_items;
};
