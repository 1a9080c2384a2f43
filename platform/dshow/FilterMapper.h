// The filter mapper: the system's list of registered filters, their merit and their pins. Its
// rows live in the registry store under HKEY_CLASSES_ROOT: IFilterMapper2 enters a filter as an
// instance of a category ("CLSID\{category}\Instance\{filter}"), the older IFilterMapper as a
// row of "Filter\{filter}" with its merit and pins under the filter's own class key.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/FilterSetup.h"
#include "platform/win/Errors.h"

// {083863F1-70DE-11D0-BD40-00A0C911CE86}: the category of filters registered without one.
inline constexpr CLSID CLSID_LegacyAmFilterCategory = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {CDA42200-BD88-11D0-BD4E-00A0C911CE86}
inline constexpr CLSID CLSID_FilterMapper2 = {0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// {B79BB0B0-33C1-11D1-ABE1-00A0C905F375}
inline constexpr IID IID_IFilterMapper2 = {0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
// {E436EBB2-524F-11CE-9F53-0020AF0BA770}
inline constexpr CLSID CLSID_FilterMapper = {0xE436EBB2, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868A3-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IFilterMapper = {0x56A868A3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

typedef AMOVIESETUP_MEDIATYPE REGPINTYPES;
typedef AMOVIESETUP_PIN REGFILTERPINS;

// Version 1 only: merit and pins as the setup records give them.
struct REGFILTER2 {
    DWORD dwVersion;
    DWORD dwMerit;
    ULONG cPins;
    const REGFILTERPINS* rgPins;
};

struct IMoniker;

struct IFilterMapper2 : IUnknown {
    // The category's key, with its name and merit. E_POINTER for a null name.
    STDMETHOD(CreateCategory)(REFCLSID category, DWORD merit, LPCWSTR description) PURE;
    // Category and instance null: the legacy category and the filter's braced class id.
    STDMETHOD(UnregisterFilter)(const CLSID* category, LPCWSTR instance, REFCLSID filter) PURE;
    // moniker must be null (no monikers here: E_NOTIMPL otherwise); a version other than 1 is
    // E_INVALIDARG.
    STDMETHOD(RegisterFilter)(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                              LPCWSTR instance, const REGFILTER2* record) PURE;
};

struct IFilterMapper : IUnknown {
    STDMETHOD(RegisterFilter)(CLSID filter, LPCWSTR name, DWORD merit) PURE;
    STDMETHOD(RegisterPin)(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                           CLSID connectsToFilter, LPCWSTR connectsToPin) PURE;
    STDMETHOD(RegisterPinType)(CLSID filter, LPCWSTR pin, CLSID majorType, CLSID subType) PURE;
    STDMETHOD(UnregisterFilter)(CLSID filter) PURE;
    STDMETHOD(UnregisterPin)(CLSID filter, LPCWSTR name) PURE;
};

// Unregistering a filter that has no row answers this.
#define TALVO_MAPPER_NOT_FOUND HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)

// A new mapper answering IFilterMapper2 and IFilterMapper (one object serves both classes).
HRESULT CreateFilterMapper(REFIID riid, void** object);
// Enters CLSID_FilterMapper2 and CLSID_FilterMapper in the in-process class registry (once).
HRESULT RegisterFilterMapperClasses();
