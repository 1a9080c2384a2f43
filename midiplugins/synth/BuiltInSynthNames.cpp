// The built-in synth's names for the host: its SoundFonts' banks and presets.
#include <algorithm>
#include <set>

#include "midiplugins/host/StringMap.h"
#include "midiplugins/synth/BuiltInSynth.h"

namespace {

// The SoundFont bank of the percussion kits.
constexpr LONG kDrumBank = 128;
constexpr LONG kMaxBank = 16383;
constexpr LONG kPatchListSize = 128;

HRESULT NoList(IUnknown** list) {
    if (list) *list = nullptr;
    return E_NOTIMPL;
}

}  // namespace

STDMETHODIMP CBuiltInSynth::GetBankList(LONG** banks, DWORD* count) {
    if (!banks || !count) return E_POINTER;
    *banks = nullptr;
    *count = 0;
    std::set<LONG> found;
    {
        std::lock_guard<std::mutex> hold(m_presetLock);
        for (const BuiltInSynthPreset& p : m_presets) found.insert(LONG(p.bank));
    }
    if (found.empty()) return S_OK;
    *banks = static_cast<LONG*>(CoTaskMemAlloc(found.size() * sizeof(LONG)));
    if (!*banks) return E_OUTOFMEMORY;
    std::copy(found.begin(), found.end(), *banks);
    *count = DWORD(found.size());
    return S_OK;
}

// S_OK for a drum patch.
STDMETHODIMP CBuiltInSynth::QueryBankPatch(LONG bank, LONG patch) {
    if (bank < -1 || bank > kMaxBank || patch < -1 || patch > 127) return E_INVALIDARG;
    return bank == kDrumBank ? S_OK : S_FALSE;
}

// S_OK: the standard note names serve every patch.
STDMETHODIMP CBuiltInSynth::ValidateBankPatch(LONG bank, LONG patch) {
    if (bank < -1 || bank > kMaxBank || patch < -1 || patch > 127) return E_INVALIDARG;
    return S_OK;
}

STDMETHODIMP CBuiltInSynth::GetPatchNames(LONG bank, IUnknown** list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    if (bank < -1 || bank > kMaxBank) return E_INVALIDARG;
    CStringMap* names = nullptr;
    const HRESULT hr = CStringMap::Create("Bank " + std::to_string(bank), kPatchListSize, &names);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(m_presetLock);
    for (const BuiltInSynthPreset& p : m_presets) {
        // Bank -1 is any bank: the first preset of a program names it.
        if ((bank != -1 && p.bank != bank) || p.program < 0 || p.program >= kPatchListSize) continue;
        char existing[2];
        if (bank != -1 || names->FindName(p.program, existing, sizeof existing) != S_OK) names->SetName(p.program, p.name);
    }
    *list = static_cast<IMfxNameList2*>(names);
    return S_OK;
}

STDMETHODIMP CBuiltInSynth::GetNoteNames(LONG, LONG, IUnknown** list) { return NoList(list); }
STDMETHODIMP CBuiltInSynth::GetControllerNames(IUnknown** list) { return NoList(list); }
STDMETHODIMP CBuiltInSynth::GetRpnNames(IUnknown** list) { return NoList(list); }
STDMETHODIMP CBuiltInSynth::GetNrpnNames(IUnknown** list) { return NoList(list); }
