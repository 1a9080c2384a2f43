// The automation server's registry of named identifiers: the display names of parameter types
// and other GUIDs the server knows. Created in process by its ProgID.
#pragma once

#include "platform/com/Unknown.h"

inline constexpr CLSID CLSID_NamedGuids = {0xdbe36498, 0x24ab, 0x4cc9, {0x87, 0x96, 0x70, 0x13, 0xdb, 0x16, 0x23, 0xf5}};
inline constexpr IID IID_INamedGuids = {0x5f270e48, 0x7075, 0x4e34, {0xbd, 0xd6, 0x59, 0xf3, 0x06, 0x37, 0xb1, 0x7e}};
inline constexpr WCHAR kNamedGuidsProgId[] = u"Automation.NamedGuids";

struct INamedGuid : public IUnknown {
    // The name in task memory; the caller frees it with CoTaskMemFree.
    STDMETHOD(GetName)(LPWSTR* out) PURE;
};

struct INamedGuids : public IUnknown {
    // S_OK with the entry, AddRef'ed; a failure when the identifier has no name.
    STDMETHOD(Find)(GUID* id, INamedGuid** out) PURE;
};
