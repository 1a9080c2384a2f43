// How a DXi synth names its patches, notes, controllers, RPNs and NRPNs to the host: one
// instrument object and the name lists it builds on first request. Lists carry a title and a
// nominal size; a plug-in that names nothing hands out lists without names.
#pragma once

#include <map>
#include <string>

#include "midiplugins/host/StringMap.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/win/Sync.h"

namespace loopdeck {

class CInstrument final : public IMfxInstrument {
public:
    // The title suffixes and sizes of the lists.
    static constexpr LONG kPatchListSize = 128;
    static constexpr LONG kNoteListSize = 128;
    static constexpr LONG kControllerListSize = 128;
    static constexpr LONG kParameterListSize = 16383;

    // With no reference: the soft synth adds the first.
    static CInstrument* Create(const std::string& name);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // E_POINTER when size cannot hold the name and its terminator.
    STDMETHODIMP GetInstrumentName(char* buffer, DWORD size) override;
    // Bank 0 only.
    STDMETHODIMP GetBankList(LONG** banks, DWORD* count) override;
    // S_FALSE (no drum patch) inside the ranges; E_INVALIDARG outside.
    STDMETHODIMP QueryBankPatch(LONG bank, LONG patch) override;
    STDMETHODIMP ValidateBankPatch(LONG bank, LONG patch) override;
    STDMETHODIMP GetPatchNames(LONG bank, IUnknown** list) override;
    // S_FALSE with the list: the synth has no note names of its own.
    STDMETHODIMP GetNoteNames(LONG bank, LONG patch, IUnknown** list) override;
    STDMETHODIMP GetControllerNames(IUnknown** list) override;
    STDMETHODIMP GetRpnNames(IUnknown** list) override;
    STDMETHODIMP GetNrpnNames(IUnknown** list) override;

private:
    explicit CInstrument(std::string name);
    ~CInstrument();
    HRESULT BuildList(CStringMap** slot, const char* suffix, LONG size);
    static HRESULT HandOut(CStringMap* list, IUnknown** out);

    CRITICAL_SECTION m_lock;
    ULONG m_refs = 0;
    std::string m_name;
    CStringMap* m_controllers = nullptr;
    CStringMap* m_rpns = nullptr;
    CStringMap* m_nrpns = nullptr;
    std::map<LONG, CStringMap*> m_patches;
    std::map<LONG, CStringMap*> m_notes;
};

}  // namespace loopdeck
