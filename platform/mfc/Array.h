// The framework's growable arrays. Indexes are INT_PTR. When storage cannot be had (where the
// framework would raise an out-of-memory exception) the operation reports it by its result (FALSE,
// or -1 for an index) and leaves the array as it was. Out-of-range SetAt/RemoveAt/InsertAt with a
// negative index fail the same way; out-of-range element access: see Collections.h.
//
// Growth: SetSize(n, growBy) keeps growBy for later; when the storage must grow it grows by
// growBy elements, or by size/8 clamped to 4..1024 when growBy is 0 (the default). New elements
// are value-initialised (zero for numbers and pointers).
#pragma once

#include "platform/mfc/Collections.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    typedef TYPE BASE_TYPE;
    typedef ARG_TYPE BASE_ARG_TYPE;

    CArray() = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;
    ~CArray() override { Release(); }

    INT_PTR GetSize() const { return m_size; }
    INT_PTR GetCount() const { return m_size; }
    BOOL IsEmpty() const { return m_size == 0; }
    INT_PTR GetUpperBound() const { return m_size - 1; }

    // growBy -1 keeps the current step. Size 0 frees the storage.
    BOOL SetSize(INT_PTR newSize, INT_PTR growBy = -1) {
        if (newSize < 0) return FALSE;
        if (growBy >= 0) m_growBy = growBy;
        if (newSize == 0) {
            Release();
            return TRUE;
        }
        if (newSize > m_maxSize) {
            INT_PTR grow = m_growBy;
            if (grow == 0) {
                grow = m_size / 8;
                grow = grow < 4 ? 4 : (grow > 1024 ? 1024 : grow);
            }
            // A first block is exactly newSize (or growBy when that is more).
            constexpr INT_PTR kMax = static_cast<INT_PTR>(static_cast<size_t>(-1) >> 1);
            INT_PTR newMax = !m_data ? m_growBy : (grow > kMax - m_maxSize ? kMax : m_maxSize + grow);
            if (newMax < newSize) newMax = newSize;
            if (!Reallocate(newMax)) return FALSE;
        }
        for (INT_PTR i = m_size; i < newSize; ++i) new (m_data + i) TYPE();
        for (INT_PTR i = newSize; i < m_size; ++i) m_data[i].~TYPE();
        m_size = newSize;
        return TRUE;
    }
    void FreeExtra() {
        if (m_size == m_maxSize) return;
        if (m_size == 0) {
            Release();
            return;
        }
        Reallocate(m_size);  // keeping the larger block is harmless
    }
    void RemoveAll() { SetSize(0); }

    const TYPE& GetAt(INT_PTR index) const { return InRange(index) ? m_data[index] : talvo::mfc::StrayElement<TYPE>(); }
    TYPE& GetAt(INT_PTR index) { return ElementAt(index); }
    TYPE& ElementAt(INT_PTR index) { return InRange(index) ? m_data[index] : talvo::mfc::StrayElement<TYPE>(); }
    const TYPE& ElementAt(INT_PTR index) const { return GetAt(index); }
    BOOL SetAt(INT_PTR index, ARG_TYPE newElement) {
        if (!InRange(index)) return FALSE;
        m_data[index] = newElement;
        return TRUE;
    }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    const TYPE& operator[](INT_PTR index) const { return GetAt(index); }
    TYPE* GetData() { return m_data; }
    const TYPE* GetData() const { return m_data; }

    // Grows the array to index + 1 when needed.
    BOOL SetAtGrow(INT_PTR index, ARG_TYPE newElement) {
        if (index < 0) return FALSE;
        if (index < m_size) {
            m_data[index] = newElement;
            return TRUE;
        }
        TYPE copy(newElement);  // it may be one of ours, and growing moves them
        if (!SetSize(index + 1)) return FALSE;
        m_data[index] = std::move(copy);
        return TRUE;
    }
    // The new element's index, or -1.
    INT_PTR Add(ARG_TYPE newElement) {
        INT_PTR index = m_size;
        return SetAtGrow(index, newElement) ? index : -1;
    }
    // The index of the first appended element, or -1.
    INT_PTR Append(const CArray& source) {
        INT_PTR oldSize = m_size, count = source.m_size;
        if (count == 0) return oldSize;
        if (!SetSize(oldSize + count)) return -1;
        for (INT_PTR i = 0; i < count; ++i) m_data[oldSize + i] = source.m_data[i];  // also right for itself
        return oldSize;
    }
    BOOL Copy(const CArray& source) {
        if (&source == this) return TRUE;
        CArray fresh;
        fresh.m_growBy = m_growBy;
        if (fresh.Append(source) < 0) return FALSE;
        Swap(fresh);
        return TRUE;
    }

    // Inserting at or past the end grows the array first (the gap is value-initialised).
    BOOL InsertAt(INT_PTR index, ARG_TYPE newElement, INT_PTR count = 1) {
        if (index < 0 || count < 0) return FALSE;
        if (count == 0) return TRUE;
        TYPE copy(newElement);
        INT_PTR oldSize = m_size;
        INT_PTR base = index >= oldSize ? index : oldSize;
        if (count > static_cast<INT_PTR>(static_cast<size_t>(-1) >> 1) - base) return FALSE;
        if (!SetSize(base + count)) return FALSE;
        if (index < oldSize) {
            for (INT_PTR i = oldSize - 1; i >= index; --i) m_data[i + count] = std::move(m_data[i]);
        }
        for (INT_PTR i = 0; i < count; ++i) m_data[index + i] = copy;
        return TRUE;
    }
    BOOL InsertAt(INT_PTR startIndex, const CArray* newArray) {
        if (!newArray || startIndex < 0) return FALSE;
        if (newArray->m_size == 0) return TRUE;
        CArray copy;
        if (copy.Append(*newArray) < 0) return FALSE;
        if (!InsertAt(startIndex, copy.m_data[0], copy.m_size)) return FALSE;
        for (INT_PTR i = 1; i < copy.m_size; ++i) m_data[startIndex + i] = copy.m_data[i];
        return TRUE;
    }
    BOOL RemoveAt(INT_PTR index, INT_PTR count = 1) {
        if (index < 0 || count < 0 || index > m_size || count > m_size - index) return FALSE;
        for (INT_PTR i = index; i + count < m_size; ++i) m_data[i] = std::move(m_data[i + count]);
        for (INT_PTR i = m_size - count; i < m_size; ++i) m_data[i].~TYPE();
        m_size -= count;
        return TRUE;
    }

private:
    bool InRange(INT_PTR index) const { return index >= 0 && index < m_size; }
    void Swap(CArray& other) {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_maxSize, other.m_maxSize);
        std::swap(m_growBy, other.m_growBy);
    }
    bool Reallocate(INT_PTR newMax) {
        if (static_cast<size_t>(newMax) > static_cast<size_t>(-1) / sizeof(TYPE)) return false;
        TYPE* grown = static_cast<TYPE*>(::operator new(static_cast<size_t>(newMax) * sizeof(TYPE), std::align_val_t(alignof(TYPE)), std::nothrow));
        if (!grown) return false;
        for (INT_PTR i = 0; i < m_size; ++i) {
            new (grown + i) TYPE(std::move(m_data[i]));
            m_data[i].~TYPE();
        }
        Free(m_data);
        m_data = grown;
        m_maxSize = newMax;
        return true;
    }
    static void Free(TYPE* data) {
        if (data) ::operator delete(data, std::align_val_t(alignof(TYPE)));
    }
    void Release() {
        for (INT_PTR i = 0; i < m_size; ++i) m_data[i].~TYPE();
        Free(m_data);
        m_data = nullptr;
        m_size = m_maxSize = 0;
    }

    TYPE* m_data = nullptr;
    INT_PTR m_size = 0;
    INT_PTR m_maxSize = 0;
    INT_PTR m_growBy = 0;
};

class CPtrArray : public CArray<void*, void*> {
    DECLARE_DYNAMIC(CPtrArray)
};
class CObArray : public CArray<CObject*, CObject*> {
    DECLARE_DYNAMIC(CObArray)
};
class CByteArray : public CArray<BYTE, BYTE> {
    DECLARE_DYNAMIC(CByteArray)
};
class CWordArray : public CArray<WORD, WORD> {
    DECLARE_DYNAMIC(CWordArray)
};
class CDWordArray : public CArray<DWORD, DWORD> {
    DECLARE_DYNAMIC(CDWordArray)
};
class CUIntArray : public CArray<UINT, UINT> {
    DECLARE_DYNAMIC(CUIntArray)
};
class CStringArray : public CArray<CString, const CString&> {
    DECLARE_DYNAMIC(CStringArray)
};

// An array of pointers of one type over CPtrArray or CObArray.
template <class BASE_CLASS, class TYPE>
class CTypedPtrArray : public BASE_CLASS {
    typedef typename BASE_CLASS::BASE_TYPE Base;
public:
    TYPE GetAt(INT_PTR index) const { return static_cast<TYPE>(BASE_CLASS::GetAt(index)); }
    TYPE& ElementAt(INT_PTR index) { return reinterpret_cast<TYPE&>(BASE_CLASS::ElementAt(index)); }
    BOOL SetAt(INT_PTR index, TYPE ptr) { return BASE_CLASS::SetAt(index, static_cast<Base>(ptr)); }
    BOOL SetAtGrow(INT_PTR index, TYPE ptr) { return BASE_CLASS::SetAtGrow(index, static_cast<Base>(ptr)); }
    INT_PTR Add(TYPE ptr) { return BASE_CLASS::Add(static_cast<Base>(ptr)); }
    INT_PTR Append(const CTypedPtrArray& source) { return BASE_CLASS::Append(source); }
    BOOL Copy(const CTypedPtrArray& source) { return BASE_CLASS::Copy(source); }
    BOOL InsertAt(INT_PTR index, TYPE ptr, INT_PTR count = 1) { return BASE_CLASS::InsertAt(index, static_cast<Base>(ptr), count); }
    BOOL InsertAt(INT_PTR startIndex, CTypedPtrArray* newArray) { return BASE_CLASS::InsertAt(startIndex, newArray); }
    TYPE* GetData() { return reinterpret_cast<TYPE*>(BASE_CLASS::GetData()); }
    TYPE& operator[](INT_PTR index) { return ElementAt(index); }
    TYPE operator[](INT_PTR index) const { return GetAt(index); }
};
