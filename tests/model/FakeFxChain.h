// A test stand-in for an effects chain: plug-ins known by their instance ids.
#pragma once

#include <vector>

#include "audio/graph/FxChain.h"

struct FakeChain final : IFxChain {
    std::vector<GUID> plugIns;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    LONG GetCount() override { return static_cast<LONG>(plugIns.size()); }
    BOOL GetEntryInfo(LONG i, FxEntryInfo* info) override {
        if (i < 0 || i >= GetCount()) return FALSE;
        *info = FxEntryInfo{};
        info->instanceId = plugIns[static_cast<size_t>(i)];
        return TRUE;
    }
    BOOL GetPlugIn(LONG, IUnknown**) override { return FALSE; }
};
