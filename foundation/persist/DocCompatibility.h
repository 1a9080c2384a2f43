// The document compatibility record every project file carries, and the version texts it holds.
#pragma once

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"

class CDocCompatibility : public COVKPersistObject {
public:
    CDocCompatibility();
    CDocCompatibility(const CDocCompatibility& other);
    // Copies the record (value, texts, loaded flag); the persistent state stays this object's.
    CDocCompatibility& operator=(const CDocCompatibility& other);
    ~CDocCompatibility() override = default;

    // The project writer stores 0, the application's title, its file version, then "5.0.0",
    // "5.0.0" and "3.0.0".
    HRESULT Set(DWORD value, const CString& title, const CString& fileVersion, const CString& formatVersion,
                const CString& versionToOpenWithoutWarning, const CString& versionToOpen);

    BOOL IsInlineOnly() override;
    // Version 0: the u32 value, then the five texts; any other version E_UNEXPECTED.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
    // Marks the record loaded (after a save as well).
    STDMETHOD(AfterSerialize)(CPersistArchive* archive) override;

    DWORD m_dwValue = 0;
    CString m_strTitle;                        // text 1: the writing program's title
    CString m_strFileVersion;                  // text 2: the writing program's file version
    CString m_strFormatVersion;                // text 3
    CString m_strVersionToOpenWithoutWarning;  // text 4
    CString m_strVersionToOpen;                // text 5: needed to open the file at all
    BOOL m_bLoaded = FALSE;
};

// The four numbers of a version text; -1 for a number the text lacks.
struct VersionNumbers {
    LONG a;
    LONG b;
    LONG c;
    LONG d;
};

// Each of a, b and c is the number before the first '.' (or, lacking one, ',') of what remains;
// d is the number of the rest: "5.0.0.123" {5, 0, 0, 123}, "5.0.0" {5, 0, -1, 0}, "3,1" {3, -1, -1, 1}.
VersionNumbers ParseVersionString(const CString& text);
// 0 when all four numbers are equal; otherwise the first two decide (signed) and equal ones give 0.
LONG CompareVersionStrings(const CString& x, const CString& y);
