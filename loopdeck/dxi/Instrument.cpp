/*
 * Checks bank and patch numbers against fixed ranges and hands out name lists, each built at its
 * first request and then kept. A list request takes the lock, checks its arguments, finds the
 * cached slot, fills it if empty and gives the caller a counted pointer. Patch lists are cached by
 * bank, note lists by bank and patch together, the other three in single members. The object
 * starts with a count of zero and deletes itself when Release brings the count back there,
 * dropping its own list references.
 */
#include "loopdeck/dxi/Instrument.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dshow/BaseFilter.h"

namespace loopdeck {

namespace {

constexpr LONG kMaxBank = 16383;
constexpr LONG kMaxPatch = 127;

// -1 passes here and in the patch check, so the accepted banks are -1 to 16383 and the accepted
// patches -1 to 127.
bool BankInRange(LONG bank) { return bank >= -1 && bank <= kMaxBank; }
bool PatchInRange(LONG patch) { return patch >= -1 && patch <= kMaxPatch; }

}  // namespace

// ---- CInstrument -----------------------------------------------------------------------------

CInstrument* CInstrument::Create(const std::string& name) { return new (std::nothrow) CInstrument(name); }

CInstrument::CInstrument(std::string name) : m_name(std::move(name)) { InitializeCriticalSection(&m_lock); }

CInstrument::~CInstrument() {
    for (CStringMap* list : {m_controllers, m_rpns, m_nrpns})
        if (list) list->Release();
    // No null check here: both maps must hold only built lists, which is why the getters erase an
    // entry whose build failed.
    for (auto& entry : m_patches) entry.second->Release();
    for (auto& entry : m_notes) entry.second->Release();
    DeleteCriticalSection(&m_lock);
}

STDMETHODIMP CInstrument::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IMfxInstrument) return E_NOINTERFACE;
    *object = static_cast<IMfxInstrument*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CInstrument::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CInstrument::Release() {
    // The count is copied first because m_refs no longer exists after the delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CInstrument::GetInstrumentName(char* buffer, DWORD size) {
    // The size must cover the terminating zero too: a five-letter name needs 6 bytes.
    if (!buffer || size < m_name.size() + 1) return E_POINTER;
    std::memcpy(buffer, m_name.c_str(), m_name.size() + 1);
    return S_OK;
}

STDMETHODIMP CInstrument::GetBankList(LONG** banks, DWORD* count) {
    CDsAutoLock lock(&m_lock);
    if (!banks || !count) return E_POINTER;
    *banks = static_cast<LONG*>(CoTaskMemAlloc(sizeof(LONG)));
    if (!*banks) return E_OUTOFMEMORY;
    (*banks)[0] = 0;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CInstrument::QueryBankPatch(LONG bank, LONG patch) {
    CDsAutoLock lock(&m_lock);
    return BankInRange(bank) && PatchInRange(patch) ? S_FALSE : E_INVALIDARG;
}

STDMETHODIMP CInstrument::ValidateBankPatch(LONG bank, LONG patch) {
    return BankInRange(bank) && PatchInRange(patch) ? S_OK : E_INVALIDARG;
}

HRESULT CInstrument::BuildList(CStringMap** slot, const char* suffix, LONG size) {
    // A filled slot is kept as it is, so repeated requests share one list. Callers hold m_lock,
    // which stops two threads from building the same one twice.
    if (*slot) return S_OK;
    return CStringMap::Create(m_name + suffix, size, slot);
}

HRESULT CInstrument::HandOut(CStringMap* list, IUnknown** out) {
    // This reference belongs to the caller; the instrument keeps its own until its destructor
    // runs.
    list->AddRef();
    *out = static_cast<IMfxNameList2*>(list);
    return S_OK;
}

STDMETHODIMP CInstrument::GetPatchNames(LONG bank, IUnknown** list) {
    CDsAutoLock lock(&m_lock);
    if (!BankInRange(bank)) return E_INVALIDARG;
    if (!list) return E_POINTER;
    *list = nullptr;
    // Indexing inserts a null entry for a new bank, and the reference lets BuildList fill the map
    // in place.
    CStringMap*& slot = m_patches[bank];
    const HRESULT hr = BuildList(&slot, " Patches", kPatchListSize);
    if (FAILED(hr)) {
        m_patches.erase(bank);
        return hr;
    }
    return HandOut(slot, list);
}

STDMETHODIMP CInstrument::GetNoteNames(LONG bank, LONG patch, IUnknown** list) {
    CDsAutoLock lock(&m_lock);
    if (!BankInRange(bank)) return E_INVALIDARG;
    if (!list) return E_POINTER;
    *list = nullptr;
    // Bank -1 keys below every other bank, in the same 32 bits.
    const LONG key = LONG(ULONG(bank) * 65536u + (ULONG(patch) & 0xFFFFu));
    CStringMap*& slot = m_notes[key];
    const HRESULT hr = BuildList(&slot, " Notes", kNoteListSize);
    if (FAILED(hr)) {
        m_notes.erase(key);
        return hr;
    }
    HandOut(slot, list);
    return S_FALSE;
}

STDMETHODIMP CInstrument::GetControllerNames(IUnknown** list) {
    CDsAutoLock lock(&m_lock);
    if (!list) return E_POINTER;
    *list = nullptr;
    const HRESULT hr = BuildList(&m_controllers, " Controllers", kControllerListSize);
    return FAILED(hr) ? hr : HandOut(m_controllers, list);
}

STDMETHODIMP CInstrument::GetRpnNames(IUnknown** list) {
    CDsAutoLock lock(&m_lock);
    if (!list) return E_POINTER;
    *list = nullptr;
    const HRESULT hr = BuildList(&m_rpns, " RPNs", kParameterListSize);
    return FAILED(hr) ? hr : HandOut(m_rpns, list);
}

STDMETHODIMP CInstrument::GetNrpnNames(IUnknown** list) {
    CDsAutoLock lock(&m_lock);
    if (!list) return E_POINTER;
    *list = nullptr;
    const HRESULT hr = BuildList(&m_nrpns, " NRPNs", kParameterListSize);
    return FAILED(hr) ? hr : HandOut(m_nrpns, list);
}

}  // namespace loopdeck
