// Snapshot enumerators: the maker copies the listed interfaces, each with a reference, into a
// shared container; the enumerator and its clones walk that private copy, so later changes of the
// collection never reach an enumerator already handed out.
#pragma once

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "automation/ServerSupport.h"
#include "foundation/AutomationTypeLib.h"

namespace fwauto {

// Shared by an enumerator and its clones, and destroyed with the last of them. The list is const
// after construction, so they can read it without a lock.
template <class Elem>
class EnumeratorContainer final : public IUnknown {
public:
    explicit EnumeratorContainer(std::vector<ComPtr<Elem>>&& items) : items_(std::move(items)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IMarshal) return marshal_.Query(ppv);
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return count_.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return count_.Drop(this); }
    const std::vector<ComPtr<Elem>>& Items() const { return items_; }
    HRESULT CreateMarshaler() { return marshal_.Create(this); }

private:
    friend struct RefCount<EnumeratorContainer>;
    // Private, so that the object cannot be deleted or put on the stack from outside; the
    // befriended RefCount ends it when the count runs out.
    ~EnumeratorContainer() = default;
    ModuleLockHolder module_;
    RefCount<EnumeratorContainer> count_;
    const std::vector<ComPtr<Elem>> items_;
    FreeThreadedMarshal marshal_;
};

// Holds a position of its own over a shared container: moving one enumerator never moves its
// clones.
template <class EnumI, const IID& EnumIid, class Elem>
class SnapshotEnumerator final : public EnumI {
public:
    using Container = EnumeratorContainer<Elem>;

    // The enumerator over items; the result of the final QueryInterface.
    static HRESULT Make(std::vector<ComPtr<Elem>>&& items, EnumI** ppEnum) {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        auto* container = new (std::nothrow) Container(std::move(items));
        if (!container) return E_OUTOFMEMORY;
        auto* e = new (std::nothrow) SnapshotEnumerator(container, 0);
        HRESULT hr = container->CreateMarshaler();
        // From here the enumerator's own reference keeps the container alive. This runs before e
        // is checked, so that a failed allocation of e frees the container and the references in
        // it too.
        container->Release();
        if (!e) return E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = e->marshal_.Create(e);
        if (SUCCEEDED(hr)) hr = e->QueryInterface(EnumIid, reinterpret_cast<void**>(ppEnum));
        // After a successful QueryInterface the caller's reference keeps the enumerator alive;
        // after a failure this release destroys it and *ppEnum stays null.
        e->Release();
        return hr;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IMarshal) return marshal_.Query(ppv);
        if (riid != IID_IUnknown && riid != EnumIid) return E_NOINTERFACE;
        *ppv = static_cast<EnumI*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return count_.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return count_.Drop(this); }

    STDMETHODIMP Next(ULONG cElt, Elem** rgElt, ULONG* pcEltFetched) override {
        // The fetched count may be left out only when one element is asked for, since the return
        // value then tells whether it came.
        if (!rgElt || (cElt != 1 && !pcEltFetched)) return E_POINTER;
        if (pcEltFetched) *pcEltFetched = 0;
        const auto& items = container_->Items();
        ULONG fetched = 0;
        // With 5 items and pos_ at 3, a request for 4 writes two elements, moves pos_ to 5 and
        // returns S_FALSE with a count of 2. Array slots past the count are not written.
        while (fetched < cElt && pos_ < items.size()) {
            Elem* p = items[pos_++].Get();
            // The caller gets a reference of its own for each element and has to release it.
            if (p) p->AddRef();
            rgElt[fetched++] = p;
        }
        if (pcEltFetched) *pcEltFetched = fetched;
        return fetched == cElt ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG cElt) override {
        const size_t size = container_->Items().size();
        // With 5 items and pos_ at 3, Skip(2) ends at 5 with S_OK, while Skip(4) also ends at 5
        // but returns S_FALSE. Skip(0) succeeds even at the end.
        for (ULONG i = 0; i < cElt; ++i) {
            if (pos_ >= size) return S_FALSE;
            ++pos_;
        }
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        // Replays the same snapshot; the collection is not read again.
        pos_ = 0;
        return S_OK;
    }
    // A clone is a plain enumerator over the same container, without a marshaler of its own.
    STDMETHODIMP Clone(EnumI** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        // The clone starts at the current position, not at the beginning, and takes its own
        // reference to the container.
        auto* e = new (std::nothrow) SnapshotEnumerator(container_.Get(), pos_);
        if (!e) return E_OUTOFMEMORY;
        const HRESULT hr = e->QueryInterface(EnumIid, reinterpret_cast<void**>(ppEnum));
        e->Release();
        return hr;
    }

private:
    SnapshotEnumerator(Container* container, size_t pos) : container_(container), pos_(pos) {}
    friend struct RefCount<SnapshotEnumerator>;
    ~SnapshotEnumerator() = default;

    ModuleLockHolder module_;
    RefCount<SnapshotEnumerator> count_;
    ComPtr<Container> container_;
    size_t pos_;
    FreeThreadedMarshal marshal_;
};

using ConnectionEnumerator = SnapshotEnumerator<IEnumParamConnections, IID_IEnumParamConnections, IParamConnection>;
using GroupEnumerator =
    SnapshotEnumerator<IEnumParamConnectionGroups, IID_IEnumParamConnectionGroups, IParamConnectionGroup>;
using EnvelopeEnumerator = SnapshotEnumerator<IEnumParamConnectionEnvelopes, IID_IEnumParamConnectionEnvelopes,
                                              IParamConnectionEnvelope>;
using NamedGuidEnumerator = SnapshotEnumerator<IEnumNamedGuids, IID_IEnumNamedGuids, INamedGuid>;

}  // namespace fwauto
