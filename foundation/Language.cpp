#include "foundation/Language.h"

#include "foundation/RegKeyBase.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/String.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"

namespace {

const LPCWSTR kLanguageNames[] = {u"English", u"Japanese", u"German", u"French",
                                  u"Spanish", u"Portuguese", u"Italian"};

}  // namespace

HRESULT LanguageSetting::Load(CRegKeyBase* appKey) {
    if (!appKey || !appKey->GetKey()) return E_FAIL;
    CString name;
    appKey->ReadString(u"Language", u"English", &name);
    for (INT i = 0; i < static_cast<INT>(sizeof kLanguageNames / sizeof kLanguageNames[0]); ++i) {
        if (_wcsicmp(name.GetString(), kLanguageNames[i]) == 0) {
            m_language = i;
            m_loaded = 1;
            return S_OK;
        }
    }
    return E_FAIL;
}

void LanguageSetting::Apply(CRegKeyBase* appKey) {
    Load(appKey);
    const bool japanese = m_language == Japanese;
    m_charSet = japanese ? SHIFTJIS_CHARSET : 0;
    m_doubleByte = japanese ? 1 : 0;
    // Text without a code page of its own (old files, the ANSI calls) follows the language.
    SetAnsiCodePage(japanese ? 932 : 1252);
}
