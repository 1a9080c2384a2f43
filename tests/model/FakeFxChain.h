// A test stand-in for an effects chain: plug-ins known by their instance ids.
#pragma once

#include <vector>

#include "audio/graph/FxChain.h"

struct FakeChain final : IFxChain {
    std::vector<GUID> plugIns;
    STDMETHOD(QueryInterface)(REFIID, void**) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    LONG GetCount() override;
    BOOL GetEntryInfo(LONG i, FxEntryInfo* info) override;
    BOOL GetPlugIn(LONG, IUnknown**) override;
};
