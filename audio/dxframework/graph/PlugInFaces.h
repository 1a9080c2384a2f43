// Faces the plug-in graph asks of a hosted plug-in besides its filter: the VST adapter's wrapper
// (block size; processing mode and states), answered by wrapped VST plug-ins and by the surround
// linker.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

// {9BAFC345-6774-4DC1-A92C-BBD6FA78BA60}
inline constexpr IID IID_IVSTWrapper = {0x9BAFC345, 0x6774, 0x4DC1, {0xA9, 0x2C, 0xBB, 0xD6, 0xFA, 0x78, 0xBA, 0x60}};
// {53A48183-3127-412F-B868-5086004F6570}
inline constexpr IID IID_IVSTWrapper2 = {0x53A48183, 0x3127, 0x412F, {0xB8, 0x68, 0x50, 0x86, 0x00, 0x4F, 0x65, 0x70}};

struct IVSTWrapper : IUnknown {
    // The smallest buffer the host hands over, in frames.
    STDMETHOD(SetBlockSize)(DWORD frames) PURE;
};

struct IVSTWrapper2 : IVSTWrapper {
    // The engine's mode word: 0 right before it stops, the file-rendering flag before it pauses.
    STDMETHOD(SetModeFlag)(DWORD mode) PURE;
    STDMETHOD(SetEditorState)(BOOL open) PURE;
    STDMETHOD(GetWrapperState)(DWORD* state) PURE;
};
