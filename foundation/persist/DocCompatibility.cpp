#include "foundation/persist/DocCompatibility.h"

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/win/Text.h"

CDocCompatibility::CDocCompatibility() : COVKPersistObject(PERSIST_CDocCompatibility.Tag()) {}

CDocCompatibility::CDocCompatibility(const CDocCompatibility& other)
    : COVKPersistObject(other),
      m_dwValue(other.m_dwValue),
      m_strTitle(other.m_strTitle),
      m_strFileVersion(other.m_strFileVersion),
      m_strFormatVersion(other.m_strFormatVersion),
      m_strVersionToOpenWithoutWarning(other.m_strVersionToOpenWithoutWarning),
      m_strVersionToOpen(other.m_strVersionToOpen),
      m_bLoaded(other.m_bLoaded) {}

CDocCompatibility& CDocCompatibility::operator=(const CDocCompatibility& other) {
    if (this == &other) return *this;
    m_dwValue = other.m_dwValue;
    m_strTitle = other.m_strTitle;
    m_strFileVersion = other.m_strFileVersion;
    m_strFormatVersion = other.m_strFormatVersion;
    m_strVersionToOpenWithoutWarning = other.m_strVersionToOpenWithoutWarning;
    m_strVersionToOpen = other.m_strVersionToOpen;
    m_bLoaded = other.m_bLoaded;
    return *this;
}

HRESULT CDocCompatibility::Set(DWORD value, const CString& title, const CString& fileVersion,
                               const CString& formatVersion, const CString& versionToOpenWithoutWarning,
                               const CString& versionToOpen) {
    m_dwValue = value;
    m_strTitle = title;
    m_strFileVersion = fileVersion;
    m_strFormatVersion = formatVersion;
    m_strVersionToOpenWithoutWarning = versionToOpenWithoutWarning;
    m_strVersionToOpen = versionToOpen;
    return S_OK;
}

BOOL CDocCompatibility::IsInlineOnly() { return PERSIST_CDocCompatibility.indexed ? FALSE : TRUE; }

STDMETHODIMP CDocCompatibility::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return E_UNEXPECTED;
    HRESULT hr = ar->SerializeDWord(&m_dwValue);
    CString* texts[] = {&m_strTitle, &m_strFileVersion, &m_strFormatVersion, &m_strVersionToOpenWithoutWarning,
                        &m_strVersionToOpen};
    for (CString* t : texts) {
        if (FAILED(hr)) break;
        hr = ar->SerializeString(t);
    }
    return hr;
}

STDMETHODIMP CDocCompatibility::AfterSerialize(CPersistArchive*) {
    m_bLoaded = TRUE;
    return S_OK;
}

VersionNumbers ParseVersionString(const CString& text) {
    VersionNumbers v = {-1, -1, -1, -1};
    LONG* parts[] = {&v.a, &v.b, &v.c};
    std::u16string rest(text.GetString(), static_cast<size_t>(text.GetLength()));
    for (LONG* part : parts) {
        size_t at = rest.find(u'.');
        if (at == std::u16string::npos) at = rest.find(u',');
        if (at == std::u16string::npos) continue;
        *part = _wtoi(rest.substr(0, at).c_str());
        rest.erase(0, at + 1);
    }
    v.d = _wtoi(rest.c_str());
    return v;
}

LONG CompareVersionStrings(const CString& x, const CString& y) {
    const VersionNumbers a = ParseVersionString(x);
    const VersionNumbers b = ParseVersionString(y);
    if (a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d) return 0;
    if (a.a != b.a) return a.a > b.a ? 1 : -1;
    if (a.b != b.b) return a.b > b.b ? 1 : -1;
    return 0;
}
