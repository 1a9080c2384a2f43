/*
 * Fills in the neighbours that need whole objects: reference-counted empty collections for the
 * automation document, and a real DOS file system that is made, asked for its folder and destroyed
 * through one IUnknown pointer.
 */
#include "EngineRootFakes.h"

#include "audio/engine/AudConfig.h"
#include "audio/files/DosFileSys.h"

namespace enginefakes {

namespace {

struct FakeCollection final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** o) override { *o = nullptr; return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --refs;
        if (!n) delete this;
        return n;
    }
    std::atomic<ULONG> refs{1};
};

}  // namespace

// Each collection starts with one reference, which passes to whoever receives out.
HRESULT FakeNeighbours::CreateAutomationDoc(IUnknown*, AutomationCollections* out) {
    out->connections = new FakeCollection;
    out->groups = new FakeCollection;
    out->gangs = new FakeCollection;
    return S_OK;
}

HRESULT FakeNeighbours::CreateFileSys(IUnknown* outer, CAudConfig* settings, IUnknown** fs) {
    *fs = static_cast<IFileSys*>(new CDosFileSys(outer, settings, AbsentWaveFileFactory()));
    return S_OK;
}

// Retraces the casts of CreateFileSys and deletes outright, without Release, so fs must not be
// used afterwards.
void FakeNeighbours::DestroyFileSys(IUnknown* fs) { delete static_cast<CDosFileSys*>(static_cast<IFileSys*>(fs)); }

HRESULT FakeNeighbours::GetDataFolder(IUnknown* fs, LPWSTR buffer, LONG length) {
    if (!fs) return E_POINTER;
    return static_cast<IFileSys*>(fs)->GetDataFolder(buffer, length);
}

}  // namespace enginefakes
