#include "loopdeck/dxi/Instrument.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace loopdeck {

namespace {

constexpr LONG kMaxBank = 16383;
constexpr LONG kMaxPatch = 127;

bool BankInRange(LONG bank) { return bank >= -1 && bank <= kMaxBank; }
bool PatchInRange(LONG patch) { return patch >= -1 && patch <= kMaxPatch; }

// text cut to cb - 1 bytes and terminated; nothing for cb 0 or below.
void CopyCut(const std::string& text, char* buffer, LONG cb) {
    if (cb <= 0) return;
    const size_t n = std::min(text.size(), size_t(cb - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

class CInstrumentLock {
public:
    explicit CInstrumentLock(CRITICAL_SECTION* lock) : m_lock(lock) { EnterCriticalSection(m_lock); }
    ~CInstrumentLock() { LeaveCriticalSection(m_lock); }
    CInstrumentLock(const CInstrumentLock&) = delete;
    CInstrumentLock& operator=(const CInstrumentLock&) = delete;

private:
    CRITICAL_SECTION* m_lock;
};

}  // namespace

// ---- CStringMap ------------------------------------------------------------------------------

HRESULT CStringMap::Create(const std::string& title, LONG size, CStringMap** list) {
    if (!list) return E_POINTER;
    *list = new (std::nothrow) CStringMap(title, size);
    return *list ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CStringMap::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IMfxNameList && riid != IID_IMfxNameList2) return E_NOINTERFACE;
    *object = static_cast<IMfxNameList2*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CStringMap::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CStringMap::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CStringMap::GetTitle(char* buffer, LONG cb) {
    if (!buffer) return E_POINTER;
    CopyCut(m_title, buffer, cb);
    return S_OK;
}

STDMETHODIMP CStringMap::GetCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = m_size;
    return S_OK;
}

STDMETHODIMP CStringMap::GetName(LONG value, char* buffer, LONG cb) {
    if (!buffer) return E_POINTER;
    if (value < 0 || value >= m_size) return E_INVALIDARG;
    auto it = m_names.find(value);
    CopyCut(it == m_names.end() ? std::string() : it->second, buffer, cb);
    return S_OK;
}

STDMETHODIMP CStringMap::GetDefinedCount(LONG* count) {
    if (!count) return E_POINTER;
    *count = LONG(m_names.size());
    return S_OK;
}

STDMETHODIMP CStringMap::FindName(LONG value, char* buffer, LONG cb) {
    if (!buffer) return E_POINTER;
    auto it = m_names.find(value);
    if (it == m_names.end()) return S_FALSE;
    CopyCut(it->second, buffer, cb);
    return S_OK;
}

// ---- CInstrument -----------------------------------------------------------------------------

CInstrument* CInstrument::Create(const std::string& name) { return new (std::nothrow) CInstrument(name); }

CInstrument::CInstrument(std::string name) : m_name(std::move(name)) { InitializeCriticalSection(&m_lock); }

CInstrument::~CInstrument() {
    for (CStringMap* list : {m_controllers, m_rpns, m_nrpns})
        if (list) list->Release();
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
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CInstrument::GetInstrumentName(char* buffer, DWORD size) {
    if (!buffer || size < m_name.size() + 1) return E_POINTER;
    std::memcpy(buffer, m_name.c_str(), m_name.size() + 1);
    return S_OK;
}

STDMETHODIMP CInstrument::GetBankList(LONG** banks, DWORD* count) {
    CInstrumentLock lock(&m_lock);
    if (!banks || !count) return E_POINTER;
    *banks = static_cast<LONG*>(CoTaskMemAlloc(sizeof(LONG)));
    if (!*banks) return E_OUTOFMEMORY;
    (*banks)[0] = 0;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CInstrument::QueryBankPatch(LONG bank, LONG patch) {
    CInstrumentLock lock(&m_lock);
    return BankInRange(bank) && PatchInRange(patch) ? S_FALSE : E_INVALIDARG;
}

STDMETHODIMP CInstrument::ValidateBankPatch(LONG bank, LONG patch) {
    return BankInRange(bank) && PatchInRange(patch) ? S_OK : E_INVALIDARG;
}

HRESULT CInstrument::BuildList(CStringMap** slot, const char* suffix, LONG size) {
    if (*slot) return S_OK;
    return CStringMap::Create(m_name + suffix, size, slot);
}

HRESULT CInstrument::HandOut(CStringMap* list, IUnknown** out) {
    list->AddRef();
    *out = static_cast<IMfxNameList2*>(list);
    return S_OK;
}

STDMETHODIMP CInstrument::GetPatchNames(LONG bank, IUnknown** list) {
    CInstrumentLock lock(&m_lock);
    if (!BankInRange(bank)) return E_INVALIDARG;
    if (!list) return E_POINTER;
    *list = nullptr;
    CStringMap*& slot = m_patches[bank];
    const HRESULT hr = BuildList(&slot, " Patches", kPatchListSize);
    if (FAILED(hr)) {
        m_patches.erase(bank);
        return hr;
    }
    return HandOut(slot, list);
}

STDMETHODIMP CInstrument::GetNoteNames(LONG bank, LONG patch, IUnknown** list) {
    CInstrumentLock lock(&m_lock);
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
    CInstrumentLock lock(&m_lock);
    if (!list) return E_POINTER;
    *list = nullptr;
    const HRESULT hr = BuildList(&m_controllers, " Controllers", kControllerListSize);
    return FAILED(hr) ? hr : HandOut(m_controllers, list);
}

STDMETHODIMP CInstrument::GetRpnNames(IUnknown** list) {
    CInstrumentLock lock(&m_lock);
    if (!list) return E_POINTER;
    *list = nullptr;
    const HRESULT hr = BuildList(&m_rpns, " RPNs", kParameterListSize);
    return FAILED(hr) ? hr : HandOut(m_rpns, list);
}

STDMETHODIMP CInstrument::GetNrpnNames(IUnknown** list) {
    CInstrumentLock lock(&m_lock);
    if (!list) return E_POINTER;
    *list = nullptr;
    const HRESULT hr = BuildList(&m_nrpns, " NRPNs", kParameterListSize);
    return FAILED(hr) ? hr : HandOut(m_nrpns, list);
}

}  // namespace loopdeck
