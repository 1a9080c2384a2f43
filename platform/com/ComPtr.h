// Owning interface pointer: AddRef on copy, Release on reset and destruction. Taking the address
// (&ptr) releases what it holds and gives the slot to an out-parameter.
#pragma once

#include <memory>

#include "platform/com/Unknown.h"

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(decltype(nullptr)) {}
    // Takes a new reference of p.
    explicit ComPtr(T* p) : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(const ComPtr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~ComPtr() { Reset(); }

    ComPtr& operator=(const ComPtr& other) {
        if (other.m_p) other.m_p->AddRef();
        Reset();
        m_p = other.m_p;
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != std::addressof(other)) {
            Reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }
    ComPtr& operator=(decltype(nullptr)) {
        Reset();
        return *this;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T** operator&() {
        Reset();
        return &m_p;
    }

    void Reset() {
        T* p = m_p;
        m_p = nullptr;
        if (p) p->Release();
    }
    // Takes over a reference the caller already owns.
    void Attach(T* p) {
        Reset();
        m_p = p;
    }
    // Hands the reference to the caller.
    T* Detach() {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

    // QueryInterface into an out slot, usually &otherPtr.
    template <typename U>
    HRESULT As(REFIID iid, U** out) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(iid, reinterpret_cast<void**>(out));
    }

private:
    T* m_p = nullptr;
};

// The object's face for iid, empty when it has none or the object is null.
template <typename T>
ComPtr<T> QueryFace(IUnknown* object, REFIID iid) {
    ComPtr<T> face;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(&face));
    return face;
}

// A QueryInterface answer: hands out the face with a new reference.
template <typename T>
HRESULT GiveFace(T* face, void** object) {
    *object = face;
    face->AddRef();
    return S_OK;
}
