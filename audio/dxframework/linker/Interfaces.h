// The surround linker's faces inside the application: its properties for the page, the host's
// callback (the effects-bin plug-in node) and the plug-in view's callback. They pass the
// application's own objects and are never marshalled.
#pragma once

#include <vector>

#include "audio/dxframework/graph/PlugInFaces.h"
#include "platform/mfc/String.h"

// {593B6630-92D8-4FB2-B1E2-EDF029F9AF89}
inline constexpr CLSID CLSID_SurroundLinker = {0x593B6630, 0x92D8, 0x4FB2, {0xB1, 0xE2, 0xED, 0xF0, 0x29, 0xF9, 0xAF, 0x89}};
// {71E6D622-2B20-4F69-9AB1-31DBBC8128BF}
inline constexpr CLSID CLSID_SurroundLinkerPropPage = {0x71E6D622, 0x2B20, 0x4F69, {0x9A, 0xB1, 0x31, 0xDB, 0xBC, 0x81, 0x28, 0xBF}};
// {A87762E4-4AE9-42F9-838A-D312C7690D21}
inline constexpr IID IID_ILinkerProperties = {0xA87762E4, 0x4AE9, 0x42F9, {0x83, 0x8A, 0xD3, 0x12, 0xC7, 0x69, 0x0D, 0x21}};
// {36A22460-0CC9-11D0-8574-00A0C9053912}
inline constexpr IID IID_IFactoryPresets = {0x36A22460, 0x0CC9, 0x11D0, {0x85, 0x74, 0x00, 0xA0, 0xC9, 0x05, 0x39, 0x12}};

// A plug-in's built-in presets; the linker only ever applies one by index.
struct IFactoryPresets : IUnknown {
    STDMETHOD(GetPresetCount)(DWORD* count) PURE;
    STDMETHOD(GetPresetName)(DWORD index, CString* name) PURE;
    STDMETHOD(ApplyPreset)(DWORD index) PURE;
};

struct ILinkerProperties : IUnknown {
    STDMETHOD(GetChannelCount)(DWORD* count) PURE;
    STDMETHOD(GetInstanceCount)(DWORD* count) PURE;
    STDMETHOD(GetChannelNames)(std::vector<CString>* names) PURE;
    // label: the speaker's short label instead of the channel name.
    STDMETHOD(GetInstanceChannelName)(DWORD index, DWORD side, CString* name, BOOL label) PURE;
    STDMETHOD(AssignChannel)(DWORD index, DWORD side, DWORD channel) PURE;
    STDMETHOD(IsSingleChannel)(BOOL* single) PURE;
    STDMETHOD(IsLocked)(DWORD* locked) PURE;
    STDMETHOD(HasParameters)(BOOL* has) PURE;
    // 0 all linked, 1 mixed, 2 none linked.
    STDMETHOD(GetInstanceLinkState)(DWORD index, DWORD* state) PURE;
    STDMETHOD(GetUnlinkedParamCount)(DWORD* count) PURE;
    STDMETHOD(GetUnlinkedParamInfo)(DWORD param, DWORD* owner, CString* label) PURE;
    STDMETHOD(GetUnlinkedParamIndex)(DWORD n, DWORD* param) PURE;
    STDMETHOD(UnlinkInstance)(DWORD index) PURE;
    STDMETHOD(RelinkInstance)(DWORD index) PURE;
    STDMETHOD(UnlinkParam)(DWORD index, DWORD plugInParam) PURE;
    STDMETHOD(RelinkParam)(DWORD param) PURE;
    STDMETHOD(SetInstanceDisabled)(DWORD index, DWORD disabled) PURE;
    STDMETHOD(GetInstanceDisabled)(DWORD index, DWORD* disabled) PURE;
    STDMETHOD(RefreshUI)(BOOL instancesChanging) PURE;
};

// Implemented by the plug-in node that hosts a linker; no IUnknown part.
struct ILinkerCallback {
    virtual HRESULT OnParamAdded(DWORD index) = 0;
    virtual HRESULT OnParamRemoving(DWORD index) = 0;
    virtual HRESULT OnParamRenamed(DWORD index, const CString& label) = 0;
    // S_FALSE while the node is busy; E_FAIL without a current audio document.
    virtual HRESULT OnLinkedPlugInChanged() = 0;
    // The topology edit guard (mode 3) of the current audio document around an instance rebuild;
    // E_FAIL without a document.
    virtual HRESULT BeginTopologyChange(DWORD* cookie) = 0;
    virtual HRESULT EndTopologyChange(DWORD cookie) = 0;

protected:
    // The seventh slot; the linker never destroys its host.
    virtual ~ILinkerCallback() = default;
};

// Implemented by the plug-in property view.
struct ILinkerUICallback : IUnknown {
    STDMETHOD(SetInstanceNames)(const std::vector<CString>& names) PURE;
    STDMETHOD(OnInstancesChanging)() PURE;
    STDMETHOD(OnConfigChanged)() PURE;
    STDMETHOD(SetInstanceStates)(const std::vector<DWORD>& states) PURE;
};
