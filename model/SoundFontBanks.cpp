/*
 * Maps bank numbers to file paths and stores the map in an archive. Serialize runs both ways, by
 * IsStoring: saving writes a count and then the pairs, and loading reads them into a separate map
 * that replaces the current one only after the last pair.
 */
#include "model/SoundFontBanks.h"

#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

namespace {
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr ULONGLONG kLeastStoredBank = 8;  // u32 bank and the path's u32 length
}  // namespace

CSoundFontBanks::CSoundFontBanks() : COVKPersistObject(PERSIST_CSoundFontBanks.Tag()) {}

CSoundFontBanks::~CSoundFontBanks() = default;

CSoundFontBanks* CSoundFontBanks::Create() { return new (std::nothrow) CSoundFontBanks(); }

void CSoundFontBanks::SetBankFile(LONG bank, LPCWSTR path) {
    if (!path) return;
    try {
        m_banks[bank] = path;
    } catch (...) {
        // The index operator adds an empty entry before the path is copied, so a failed copy takes
        // the bank out again, along with any path it had before.
        m_banks.erase(bank);
    }
}

BOOL CSoundFontBanks::GetBankFile(LONG bank, LPCWSTR* path) const {
    auto it = m_banks.find(bank);
    if (it == m_banks.end()) return FALSE;
    if (path) *path = it->second.GetString();
    return TRUE;
}

void CSoundFontBanks::RemoveBankFile(LONG bank) { m_banks.erase(bank); }

STDMETHODIMP CSoundFontBanks::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    if (archive->IsStoring()) {
        DWORD n = static_cast<DWORD>(m_banks.size());
        HRESULT hr = archive->SerializeDWord(&n);
        for (auto it = m_banks.begin(); SUCCEEDED(hr) && it != m_banks.end(); ++it) {
            LONG bank = it->first;
            hr = archive->SerializeDWord(&bank);
            if (SUCCEEDED(hr)) hr = archive->SerializeString(&it->second);
        }
        return hr;
    }
    DWORD n = 0;
    HRESULT hr = archive->SerializeDWord(&n);
    // The count is checked before the loop, at 8 bytes or more for a bank: 1000 banks need at
    // least 8000.
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(n, kLeastStoredBank);
    if (FAILED(hr)) return hr;
    std::map<LONG, CString> loaded;
    try {
        for (DWORD i = 0; i < n; ++i) {
            LONG bank = 0;
            CString path;
            hr = archive->SerializeDWord(&bank);
            if (SUCCEEDED(hr)) hr = archive->SerializeString(&path);
            if (FAILED(hr)) return hr;
            // A bank number that occurs twice keeps its last path.
            loaded[bank] = path;
        }
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    m_banks.swap(loaded);
    return S_OK;
}
