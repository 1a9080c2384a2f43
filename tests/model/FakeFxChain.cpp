#include "tests/model/FakeFxChain.h"

STDMETHODIMP FakeChain::QueryInterface(REFIID, void**) { return E_NOINTERFACE; }
STDMETHODIMP_(ULONG) FakeChain::AddRef() { return 2; }
STDMETHODIMP_(ULONG) FakeChain::Release() { return 1; }
LONG FakeChain::GetCount() { return static_cast<LONG>(plugIns.size()); }

BOOL FakeChain::GetEntryInfo(LONG i, FxEntryInfo* info) {
    if (i < 0 || i >= GetCount()) return FALSE;
    *info = FxEntryInfo{};
    info->instanceId = plugIns[static_cast<size_t>(i)];
    return TRUE;
}

BOOL FakeChain::GetPlugIn(LONG, IUnknown**) { return FALSE; }
