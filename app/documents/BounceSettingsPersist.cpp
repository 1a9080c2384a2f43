/*
 * Moves the settings between memory and an archive as one block of bytes, whose layout follows
 * from the version in the tag's low word.
 */
#include "app/documents/BounceSettingsPersist.h"

#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "platform/win/Errors.h"

const GUID CBounceSettingsPersist::kPresetClass = {
    0xFD3918AE, 0xAF3D, 0x414B, {0x87, 0x01, 0xC9, 0xA0, 0x26, 0x23, 0xE8, 0x75}};

// Gives 0x30000001: the id in the high word, version 1 in the low.
CBounceSettingsPersist::CBounceSettingsPersist(BounceSettings* settings)
    : COVKPersistObject(0x3000u << 16 | 1u), m_settings(settings) {}

STDMETHODIMP CBounceSettingsPersist::Serialize(DWORD tag, CPersistArchive* archive) {
    if (!archive || !m_settings) return E_POINTER;
    const WORD version = WORD(tag & 0xFFFF);
    if (version > 1) return E_INVALIDARG;
    if (archive->IsStoring()) {
        std::vector<BYTE> bytes = m_settings->StorePayload(version);
        return archive->SerializeBytes(DWORD(bytes.size()), bytes.data());
    }
    // 84 bytes are 21 words of 4; 16 are one GUID.
    std::vector<BYTE> bytes(version == 0 ? 84 : 16);
    const HRESULT hr = archive->SerializeBytes(DWORD(bytes.size()), bytes.data());
    // A failed read leaves the settings untouched.
    if (FAILED(hr)) return hr;
    return m_settings->LoadPayload(version, bytes.data(), bytes.size());
}
