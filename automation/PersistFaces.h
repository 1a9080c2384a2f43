// IPersistStreamInit, IPersistStream and IPersist for a server object, over the object's own
// persistence operations; IUnknown goes to the object.
#pragma once

#include "platform/com/Persist.h"

namespace fwauto {

// Owner provides QueryInterface, AddRef, Release and PersistClassID, PersistIsDirty, PersistLoad,
// PersistSave, PersistSizeMax, PersistInitNew.
template <class Owner>
class PersistFaces final : public IPersistStreamInit, public IPersistStream {
public:
    explicit PersistFaces(Owner* owner) : owner_(owner) {}
    IPersistStream* Stream() { return static_cast<IPersistStream*>(this); }
    IPersistStreamInit* StreamInit() { return static_cast<IPersistStreamInit*>(this); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return owner_->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return owner_->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return owner_->Release(); }
    STDMETHODIMP GetClassID(CLSID* pClassID) override { return owner_->PersistClassID(pClassID); }
    STDMETHODIMP IsDirty() override { return owner_->PersistIsDirty(); }
    STDMETHODIMP Load(IStream* pStm) override { return owner_->PersistLoad(pStm); }
    STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override { return owner_->PersistSave(pStm, fClearDirty); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override { return owner_->PersistSizeMax(pcbSize); }
    STDMETHODIMP InitNew() override { return owner_->PersistInitNew(); }

private:
    Owner* owner_;
};

}  // namespace fwauto
