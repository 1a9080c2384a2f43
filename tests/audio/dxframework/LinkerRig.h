// A surround linker filter made as the effects bin makes it, over the test effects of the
// GainFilter server, with a host callback and a plug-in view callback that record what they hear.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "audio/dxframework/Filter.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/com/Stream.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Memory.h"
#include "tests/audio/dxgraph/CapsuleRig.h"

namespace linkrig {

// The resource library (speaker names) while the object lives.
struct Resources {
    Resources() : module(LoadLibraryW(u"ZIZIZU14.dll")), previous(AfxGetResourceHandle()) {
        if (module) AfxSetResourceHandle(module);
    }
    ~Resources() {
        if (module) {
            AfxSetResourceHandle(previous);
            FreeLibrary(module);
        }
    }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    HMODULE module;
    HINSTANCE previous;
};

struct Host final : ILinkerCallback {
    HRESULT OnParamAdded(DWORD index) override {
        added.push_back(index);
        return failAdd ? E_FAIL : S_OK;
    }
    HRESULT OnParamRemoving(DWORD index) override {
        removing.push_back(index);
        return S_OK;
    }
    HRESULT OnParamRenamed(DWORD index, const CString& label) override {
        renamed.emplace_back(index, std::u16string(label.GetString()));
        return S_OK;
    }
    HRESULT OnLinkedPlugInChanged() override {
        ++changed;
        return S_OK;
    }
    HRESULT BeginTopologyChange(DWORD* cookie) override {
        if (noDocument) return E_FAIL;
        *cookie = ++begun;
        return S_OK;
    }
    HRESULT EndTopologyChange(DWORD cookie) override {
        ended.push_back(cookie);
        return S_OK;
    }
    std::vector<DWORD> added, removing, ended;
    std::vector<std::pair<DWORD, std::u16string>> renamed;
    int changed = 0;
    DWORD begun = 0;
    bool failAdd = false;
    bool noDocument = false;
};

struct View final : ILinkerUICallback {
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(SetInstanceNames)(const std::vector<CString>& list) override {
        names.clear();
        for (const CString& n : list) names.emplace_back(n.GetString());
        return S_OK;
    }
    STDMETHOD(OnInstancesChanging)() override {
        ++changing;
        return S_OK;
    }
    STDMETHOD(OnConfigChanged)() override {
        ++configChanged;
        return S_OK;
    }
    STDMETHOD(SetInstanceStates)(const std::vector<DWORD>& list) override {
        states = list;
        return S_OK;
    }
    ULONG refs = 1;
    std::vector<std::u16string> names;
    std::vector<DWORD> states;
    int changing = 0, configChanged = 0;
};

// One linker filter with its faces.
struct Linker {
    Resources resources;
    IUnknown* unknown = nullptr;
    IPluginLinker* linker = nullptr;
    ILinkerProperties* props = nullptr;
    IMediaParams* params = nullptr;
    IMediaParamInfo* info = nullptr;
    Host host;

    Linker() {
        dxrig::RegisterGainServer();
        CreateSurroundLinkerFilter(&unknown);
        if (!unknown) return;
        unknown->QueryInterface(IID_IPluginLinker, reinterpret_cast<void**>(&linker));
        unknown->QueryInterface(IID_ILinkerProperties, reinterpret_cast<void**>(&props));
        unknown->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
        unknown->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info));
        linker->SetHostCallback(&host);
    }
    ~Linker() {
        for (IUnknown* face : {static_cast<IUnknown*>(linker), static_cast<IUnknown*>(props),
                               static_cast<IUnknown*>(params), static_cast<IUnknown*>(info)})
            if (face) face->Release();
        if (unknown) unknown->Release();
    }
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    // Set up as the host node does: configuration, channels per instance, then the plug-in.
    HRESULT Start(CSurroundConfig* config, REFCLSID plugIn = kParamGainFilterClass, DWORD perInstance = 2) {
        HRESULT hr = linker->SetSurroundConfig(config);
        if (SUCCEEDED(hr)) hr = linker->SetChannelsPerInstance(perInstance);
        if (SUCCEEDED(hr)) hr = linker->Initialize(plugIn, config);
        return hr;
    }
    DWORD Count() {
        DWORD n = 0;
        linker->GetInstanceCount(&n);
        return n;
    }
    // The instance's own plug-in probe (a reference added).
    ITestGainProbe* Probe(DWORD i) {
        IUnknown* f = nullptr;
        if (FAILED(linker->GetInstance(i, &f)) || !f) return nullptr;
        ITestGainProbe* probe = nullptr;
        f->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe));
        return probe;
    }
    float InstanceGain(DWORD i) {
        ITestGainProbe* p = Probe(i);
        if (!p) return -1;
        const float g = p->Gain();
        p->Release();
        return g;
    }
    std::vector<std::pair<DWORD, DWORD>> Groups() {
        std::vector<std::pair<DWORD, DWORD>> out;
        for (DWORD i = 0; i < Count(); ++i) {
            DWORD l = 0, r = 0;
            linker->GetInstanceChannel(i, 0, &l);
            linker->GetInstanceChannel(i, 1, &r);
            out.emplace_back(l, r);
        }
        return out;
    }
    // The saved state as a block of its own.
    HGLOBAL Save() {
        IPersistStream* persist = nullptr;
        if (FAILED(unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)))) return nullptr;
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(nullptr, FALSE, &stream);
        const HRESULT hr = persist->Save(stream, TRUE);
        persist->Release();
        HGLOBAL block = nullptr;
        GetHGlobalFromStream(stream, &block);
        stream->Release();
        if (FAILED(hr)) {
            GlobalFree(block);
            return nullptr;
        }
        return block;
    }
    HRESULT Load(HGLOBAL block) {
        IPersistStream* persist = nullptr;
        HRESULT hr = unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
        if (FAILED(hr)) return hr;
        IStream* stream = nullptr;
        CreateStreamOnHGlobal(block, FALSE, &stream);
        hr = persist->Load(stream);
        stream->Release();
        persist->Release();
        return hr;
    }
};

inline std::vector<BYTE> Bytes(HGLOBAL block) {
    std::vector<BYTE> out(GlobalSize(block));
    void* p = GlobalLock(block);
    if (p && !out.empty()) std::memcpy(out.data(), p, out.size());
    GlobalUnlock(block);
    return out;
}

}  // namespace linkrig
