// Stand-ins for a project graph's neighbours: port names, the project's track states and the
// automation collections an engine document keeps.
#pragma once

#include <map>

#include "audio/graph/project/ProjectGraph.h"

namespace projecttest {

struct Names final : IProjectPortNames {
    HRESULT GetOutputPortName(LONG port, CString* name) override {
        name->Format(u"Out %d", int(port + 1));
        return S_OK;
    }
};

struct Tracks final : IProjectTrackStates {
    HRESULT GetTrackState(CAudDocument*, LONG id, TopologyTrackState* state) override {
        auto it = states.find(id);
        if (it == states.end()) return S_FALSE;
        *state = it->second;
        return S_OK;
    }
    std::map<LONG, TopologyTrackState> states;
};

// The automation collections the document keeps references to; each answers for any face
// (the buses only hold the automation document's).
struct Collection final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** o) override {
        *o = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

}  // namespace projecttest
