// What stands in for a plug-in that cannot be created (an audio effect or a MIDI effect): it
// keeps the missing plug-in's name, class id and state bytes, so that a project saved again still
// names and carries it. Declarations only.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

// {28DE1F77-5A76-4C2B-B7B6-7A200896298E}
inline constexpr CLSID CLSID_PlugInPlaceholder = {0x28DE1F77, 0x5A76, 0x4C2B, {0xB7, 0xB6, 0x7A, 0x20, 0x08, 0x96, 0x29, 0x8E}};
// {6F26DE72-0BDA-4368-BED0-262DDABC6067}
inline constexpr IID IID_IPlugInPlaceholder = {0x6F26DE72, 0x0BDA, 0x4368, {0xBE, 0xD0, 0x26, 0x2D, 0xDA, 0xBC, 0x60, 0x67}};

struct IPlugInPlaceholder : IUnknown {
    STDMETHOD(SetPlugInKind)(DWORD kind) PURE;  // 2: a MIDI effect
    STDMETHOD(Unused4)() PURE;  // the host never calls it
    STDMETHOD(SetDisplayName)(const char* name) PURE;
    STDMETHOD(GetDisplayName)(char* buffer, int size) PURE;
    STDMETHOD(SetOriginalClassId)(const CLSID* classId) PURE;
    STDMETHOD(SetStateSize)(DWORD bytes) PURE;
};
