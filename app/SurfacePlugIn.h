// What a control-surface plug-in implements, as the host calls it. Header only, with its own
// identifier, so a plug-in library can take it without linking anything of ours.
#pragma once

#include "platform/com/Unknown.h"

// {933A0E58-A8FC-491E-9F4A-DC85B7CC1BE5}
inline constexpr IID kIidSurfacePlugIn = {0x933A0E58, 0xA8FC, 0x491E, {0x9F, 0x4A, 0xDC, 0x85, 0xB7, 0xCC, 0x1B, 0xE5}};

struct ISurfacePlugIn : public IUnknown {
    // Slots 3 to 6 are kept for the layout surfaces are built against; the host never calls them.
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Reserved6)() PURE;
    // The status text for the surface toolbar; length in: the buffer's size, out: the text's.
    STDMETHOD(GetStatusText)(char* text, DWORD* length) PURE;
    STDMETHOD_(void, OnMidiShort)(DWORD message) PURE;
    STDMETHOD_(void, OnMidiLong)(DWORD count, const BYTE* bytes) PURE;
    STDMETHOD(AttachHost)(IUnknown* host, HWND mainWindow) PURE;
    STDMETHOD_(void, DetachHost)() PURE;
    // changes: what changed in the project; requests: what the surface asked for, 0 when periodic.
    STDMETHOD(Refresh)(DWORD changes, DWORD requests) PURE;
    STDMETHOD_(void, GetEchoMask)(WORD* channels, BOOL* sysx) PURE;
};

// Installers list their surfaces under this key of HKEY_CLASSES_ROOT: one subkey per class named
// by its class id in braces, with "Description" and "HelpFilePath".
inline constexpr const char16_t* kSurfaceRegistryKey = u"FenwirthControlSurfaces";
