// Faces the plug-in graph asks of a hosted plug-in besides its filter: the VST adapter's wrapper
// (block size; processing mode and states), answered by wrapped VST plug-ins and by the surround
// linker; and the surround linker's own face.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Filter.h"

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

// The surround linker's face for its host: one plug-in class run as a set of instances, one per
// channel group of the bus's speaker layout. Passes the application's own objects; never
// marshalled. Instances are numbered from 0; a side is 0 (left) or 1 (right).
class CSurroundConfig;
struct ILinkerCallback;
struct ILinkerUICallback;

// {A625786D-8427-4743-AE6D-C7595ACB46C0}
inline constexpr IID IID_IPluginLinker = {0xA625786D, 0x8427, 0x4743, {0xAE, 0x6D, 0xC7, 0x59, 0x5A, 0xCB, 0x46, 0xC0}};

struct IPluginLinker : IUnknown {
    STDMETHOD(Initialize)(REFCLSID linked, CSurroundConfig* config) PURE;
    STDMETHOD(SetLinkedClsid)(REFCLSID linked) PURE;
    STDMETHOD(SetSurroundConfig)(CSurroundConfig* config) PURE;
    STDMETHOD(SetHostCallback)(ILinkerCallback* callback) PURE;
    STDMETHOD(SetUICallback)(ILinkerUICallback* callback) PURE;
    STDMETHOD(GetLinkedClsid)(CLSID* linked) PURE;
    STDMETHOD(GetChannelsPerInstance)(DWORD* channels) PURE;
    STDMETHOD(SetChannelsPerInstance)(DWORD channels) PURE;
    STDMETHOD(LockLinks)() PURE;
    STDMETHOD(GetInstanceCount)(DWORD* count) PURE;
    // Appends every instance's filter, no reference added.
    STDMETHOD(GetInstances)(std::vector<IUnknown*>* filters) PURE;
    STDMETHOD(GetInstance)(DWORD index, IUnknown** filter) PURE;
    STDMETHOD(GetInstanceChannel)(DWORD index, DWORD side, DWORD* maskBit) PURE;
    STDMETHOD(FindInstanceByChannel)(DWORD speakerBits, DWORD* index, DWORD* side) PURE;
    STDMETHOD(GetInstanceDisabled)(DWORD index, DWORD* disabled) PURE;
    // No reference added.
    STDMETHOD(FindInstancePin)(PIN_DIRECTION direction, DWORD index, IPin** pin) PURE;
    STDMETHOD(GetLabelRepeat)(DWORD* repeat) PURE;
    STDMETHOD(EnableUnlinkOnTouch)() PURE;
    STDMETHOD(DisableUnlinkOnTouch)() PURE;
    STDMETHOD(GetUnlinkOnTouch)(DWORD* on, DWORD* available) PURE;
    // The block stays the caller's; index -1 or all TRUE: every instance.
    STDMETHOD(LoadInstanceState)(HGLOBAL block, LONG index, BOOL all) PURE;
    STDMETHOD(ApplyFactoryPreset)(DWORD preset) PURE;
    STDMETHOD(ApplyPendingStates)() PURE;
    STDMETHOD(CanLoadState)(HGLOBAL block, BOOL* canLoad) PURE;
    STDMETHOD(IsLinkedPlugInMissing)(HGLOBAL block, BOOL* missing) PURE;
};
