// The program's language setting (the registry value "Language") and what it implies: the font
// character set, double-byte text, the ANSI code page and two option defaults.
#pragma once

#include "platform/win/Types.h"

class CRegKeyBase;

class LanguageSetting {
public:
    enum Language { English, Japanese, German, French, Spanish, Portuguese, Italian };

    LanguageSetting() = default;

    // Reads "Language" (default "English") from the application's own key and matches it,
    // ignoring case, against the known names. S_OK stores the index; E_FAIL (no key, or a name
    // not in the list) leaves it.
    HRESULT Load(CRegKeyBase* appKey);
    // Load, then: Japanese gives the Shift-JIS character set, double-byte text and code page
    // 932; any other language character set 0, single-byte text and code page 1252.
    void Apply(CRegKeyBase* appKey);

    INT GetLanguage() const { return m_language; }
    INT GetCharSet() const { return m_charSet; }
    INT GetDoubleByte() const { return m_doubleByte; }
    BOOL IsLoaded() const { return m_loaded ? TRUE : FALSE; }

    // Option defaults that follow the language: "BaseOctave" -1 and "RPN_MSB_LSB" 1 under
    // Japanese, both 0 otherwise.
    INT DefaultBaseOctave() const { return m_language == Japanese ? -1 : 0; }
    DWORD DefaultRpnMsbLsb() const { return m_language == Japanese ? 1 : 0; }

private:
    INT m_language = 0;
    INT m_charSet = 0;
    INT m_doubleByte = 0;
    BYTE m_loaded = 0;
};
