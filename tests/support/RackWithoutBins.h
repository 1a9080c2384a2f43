// A test's synth rack whose soft synths no effects bin holds: the bins' operations answer
// E_NOTIMPL unless the test's rack takes them on.
#pragma once

#include "model/engine/SynthRack.h"
#include "platform/win/Errors.h"

namespace talvotest {

struct RackWithoutBins : ISynthRack {
    HRESULT AddSynth(REFCLSID, IUnknown*, CDxFilterCapsule*, LPCWSTR, REFGUID, REFGUID, LONG, LONG, BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT RemoveSynth(REFGUID) override { return E_NOTIMPL; }
    HRESULT FindSynthByFilter(IUnknown*, LONG*) override { return E_NOTIMPL; }
    HRESULT EnableSynth(LONG, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSynthOwner(LONG, GUID*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetSynthOwner(LONG, REFGUID, LONG) override { return E_NOTIMPL; }
    HRESULT RenameSynth(REFGUID, REFGUID) override { return E_NOTIMPL; }
};

}  // namespace talvotest
