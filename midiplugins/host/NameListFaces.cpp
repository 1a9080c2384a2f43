/*
 * Wraps name lists in small reference-counted COM objects through which a plug-in counts the
 * lists, picks one and reads its title and names as ANSI text. CreateNameListSet makes the set,
 * whose GetNameList makes a new wrapper at each call, even for the same index. Both kinds start
 * with one reference, which belongs to whoever asked for them, and delete themselves when the last
 * one is released.
 */
#include "midiplugins/host/NameListFaces.h"

#include <atomic>
#include <cstring>
#include <new>

#include "midiplugins/instruments/NameList.h"
#include "platform/win/Text.h"

namespace {

template <class Face>
HRESULT AnswerOwn(Face* self, REFIID own, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = riid == IID_IUnknown || riid == own ? self : nullptr;
    if (!*object) return E_NOINTERFACE;
    self->AddRef();
    return S_OK;
}

class CIMfxNameList final : public IMfxNameList {
public:
    explicit CIMfxNameList(CNameList* list) : m_list(list) { m_list->AddRef(); }
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override { return AnswerOwn(this, IID_IMfxNameList, riid, object); }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            // The destructor does not release the list, so the reference taken in the constructor
            // must be given back here, before the wrapper goes.
            m_list->Release();
            delete this;
        }
        return left;
    }
    STDMETHOD(GetTitle)(char* buffer, LONG cb) override {
        // The size must be positive because it is cast to size_t below, where a negative value
        // would turn into a huge buffer length.
        if (!buffer || cb <= 0) return E_POINTER;
        const LPCWSTR title = m_list->GetListName();
        Utf16ToAnsiBuffer(title ? title : u"", buffer, static_cast<size_t>(cb));
        return S_OK;
    }
    STDMETHOD(GetCount)(LONG* count) override {
        if (!count) return E_POINTER;
        *count = m_list->GetSize();
        return S_OK;
    }
    STDMETHOD(GetName)(LONG value, char* buffer, LONG cb) override {
        if (!buffer || cb <= 0) return E_POINTER;
        if (value < 0 || value >= m_list->GetSize()) return E_INVALIDARG;
        // The local CString keeps the text alive while it is converted.
        const CString name = m_list->GetName(value);
        Utf16ToAnsiBuffer(name.GetString(), buffer, static_cast<size_t>(cb));
        return S_OK;
    }

private:
    ~CIMfxNameList() = default;
    std::atomic<ULONG> m_refs{1};
    CNameList* m_list;
};

class CIMfxNameListSet final : public IMfxNameListSet {
public:
    explicit CIMfxNameListSet(std::vector<CNameList*>* registry) : m_registry(registry) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        return AnswerOwn(this, IID_IMfxNameListSet, riid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHOD(GetCount)(LONG* count) override {
        if (!count) return E_POINTER;
        *count = m_registry ? static_cast<LONG>(m_registry->size()) : 0;
        return S_OK;
    }
    STDMETHOD(GetNameList)(LONG index, IMfxNameList** list) override {
        LONG count = 0;
        GetCount(&count);
        // A null registry counts as empty, so each index is refused here and the registry is not
        // dereferenced below. The index is checked before the out pointer: a bad index with a null
        // list gives E_INVALIDARG.
        if (index < 0 || index >= count) return E_INVALIDARG;
        if (!list) return E_POINTER;
        *list = new (std::nothrow) CIMfxNameList((*m_registry)[static_cast<size_t>(index)]);
        return *list ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~CIMfxNameListSet() = default;
    std::atomic<ULONG> m_refs{1};
    std::vector<CNameList*>* m_registry;
};

}  // namespace

HRESULT CreateNameListSet(std::vector<CNameList*>* registry, IMfxNameListSet** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CIMfxNameListSet(registry);
    return *out ? S_OK : E_OUTOFMEMORY;
}
