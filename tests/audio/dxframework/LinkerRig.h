// A surround linker filter made as the effects bin makes it, over the test effects of the
// GainFilter server, with a host callback and a plug-in view callback that record what they hear.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "audio/dxframework/Filter.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/streams/AudMemAllocator.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/com/Stream.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Memory.h"
#include "tests/audio/dxgraph/CapsuleRig.h"

namespace linkrig {

// The resource library (speaker names) while the object lives.
struct Resources {
    // The module is declared before previous, so the library loads first, and the old resource
    // handle is still read before the body replaces it. If the library can't be loaded the process
    // handle stays as it was and the destructor has nothing to undo.
    Resources() : module(LoadLibraryW(u"ZIZIZU14.dll")), previous(AfxGetResourceHandle()) {
        if (module) AfxSetResourceHandle(module);
    }
    ~Resources() {
        if (module) {
            // The old handle goes back before the library is freed, so the process never looks up
            // resources in a module that has gone.
            AfxSetResourceHandle(previous);
            FreeLibrary(module);
        }
    }
    // A copy would restore the handle and free the same module a second time.
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    HMODULE module;
    HINSTANCE previous;
};

struct Host final : ILinkerCallback {
    HRESULT OnParamAdded(DWORD index) override {
        // The index is noted before the answer is chosen, so an add that failAdd refuses is still
        // in the list.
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
        // A refusal leaves the cookie unwritten and begun uncounted. Otherwise begun is both the
        // number of changes and the latest cookie: the first change gets 1, and a matching end
        // puts 1 into ended.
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
    // The count is only kept, never acted on: a view lives on the test's stack, and reaching zero
    // deletes nothing. Tests therefore take it off the linker before it goes out of scope.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(SetInstanceNames)(const std::vector<CString>& list) override {
        // Names and states hold just the latest list, while the two counters add up over the
        // view's life.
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
    // First member, so destroyed last: the resource library stays loaded until the destructor body
    // has released the filter and the host is gone.
    Resources resources;
    IUnknown* unknown = nullptr;
    IPluginLinker* linker = nullptr;
    ILinkerProperties* props = nullptr;
    IMediaParams* params = nullptr;
    IMediaParamInfo* info = nullptr;
    Host host;

    // The server is registered before the filter is made, so that Initialize can later create the
    // test effects. If no filter comes back the faces all stay null and the destructor releases
    // nothing.
    Linker() {
        dxrig::RegisterGainServer();
        CreateSurroundLinkerFilter(&unknown);
        if (!unknown) return;
        unknown->QueryInterface(IID_IPluginLinker, reinterpret_cast<void**>(&linker));
        unknown->QueryInterface(IID_ILinkerProperties, reinterpret_cast<void**>(&props));
        unknown->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
        unknown->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info));
        // The host is a member, and members outlive the destructor's body, so the pointer stays
        // good until the faces are released.
        linker->SetHostCallback(&host);
    }
    ~Linker() {
        // The casts give the list one element type, as the four interfaces are unrelated to each
        // other in the language. Each face holds its own reference, and the one from creation goes
        // last.
        for (IUnknown* face : {static_cast<IUnknown*>(linker), static_cast<IUnknown*>(props),
                               static_cast<IUnknown*>(params), static_cast<IUnknown*>(info)})
            if (face) face->Release();
        if (unknown) unknown->Release();
    }
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    // Set up as the host node does: configuration, channels per instance, then the plug-in.
    HRESULT Start(CSurroundConfig* config, REFCLSID plugIn = kParamGainFilterClass, DWORD perInstance = 2) {
        // Steps after a failure are skipped and that failure is returned. S_FALSE counts as
        // success, so a linker that already has this layout still goes on to link its plug-in.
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
        // Null for an index the linker refuses, and also for a plug-in without the probe
        // interface, since QueryInterface then leaves the pointer empty.
        if (FAILED(linker->GetInstance(i, &f)) || !f) return nullptr;
        ITestGainProbe* probe = nullptr;
        f->QueryInterface(IID_ITestGainProbe, reinterpret_cast<void**>(&probe));
        return probe;
    }
    float InstanceGain(DWORD i) {
        ITestGainProbe* p = Probe(i);
        // No test sets a negative gain, so -1 can only mean that there was no probe to ask.
        if (!p) return -1;
        const float g = p->Gain();
        p->Release();
        return g;
    }
    std::vector<std::pair<DWORD, DWORD>> Groups() {
        std::vector<std::pair<DWORD, DWORD>> out;
        for (DWORD i = 0; i < Count(); ++i) {
            // Zero stands for an empty side: on preset 17 the third instance reads as 4 and 0.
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
        // FALSE keeps the block alive when the stream is released, so it passes to the caller, who
        // frees it with GlobalFree. A failed save frees it here and gives null.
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
        // The block stays the caller's, so one block can be loaded, compared and asked about
        // again.
        CreateStreamOnHGlobal(block, FALSE, &stream);
        hr = persist->Load(stream);
        stream->Release();
        persist->Release();
        return hr;
    }
};

// The size is that of the whole allocation, and the chunk walk in the state tests relies on it
// equalling the outer chunk's length.
inline std::vector<BYTE> Bytes(HGLOBAL block) {
    std::vector<BYTE> out(GlobalSize(block));
    void* p = GlobalLock(block);
    if (p && !out.empty()) std::memcpy(out.data(), p, out.size());
    GlobalUnlock(block);
    return out;
}

}  // namespace linkrig

namespace linkrig {

// The chained pair samples of an engine sample (no references added).
inline std::vector<IMediaSample*> Pairs(IMediaSample* head) {
    std::vector<IMediaSample*> pairs{head};
    IPolyMediaSample* poly = nullptr;
    head->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly));
    IMediaSample* rest[8] = {};
    ULONG n = 8;
    if (poly) {
        poly->GetChain(rest, &n);
        poly->Release();
    } else {
        // Without a chain nothing fills the array, and a count left at 8 would walk eight null
        // entries.
        n = 0;
    }
    for (ULONG i = 0; i < n; ++i) {
        pairs.push_back(rest[i]);
        // The reference from GetChain is dropped at once, so the pointers are good only while the
        // caller holds the head.
        rest[i]->Release();
    }
    return pairs;
}

// A linker over a test effect in a capsule on a six-channel bus, set up as the host node does.
struct SurroundRig {
    // Destroyed in reverse order: the rig with its capsule, then the linker, then the
    // configuration whose address both were given.
    CSurroundConfig config;
    Linker l;
    dxrig::Rig rig;

    // mixWidth: the engine's width the capsule runs at (null: 32).
    explicit SurroundRig(const CMixWidth* mixWidth = nullptr) : rig(mixWidth) {}

    HRESULT Install(DWORD preset, REFCLSID plugIn, DWORD perInstance, DWORD frames) {
        HRESULT hr = config.SelectPreset(preset);
        if (SUCCEEDED(hr)) hr = l.Start(&config, plugIn, perInstance);
        IBaseFilter* filter = nullptr;
        if (SUCCEEDED(hr)) hr = l.unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
        if (SUCCEEDED(hr)) rig.plugIn = filter;
        if (SUCCEEDED(hr)) hr = rig.capsule.CreateFilterGraph();
        if (SUCCEEDED(hr)) hr = rig.capsule.SetSurroundConfig(&config);
        // Equal limits leave the capsule one buffer size, the frames the test will send.
        if (SUCCEEDED(hr)) hr = rig.capsule.SetBufferSizeRange(frames, frames);
        if (SUCCEEDED(hr)) hr = CAudMemAllocator::Create(u"surround", &rig.allocator);
        if (SUCCEEDED(hr)) rig.allocator->SetMixWidth(rig.width);
        if (SUCCEEDED(hr)) hr = rig.capsule.SetAllocator(rig.Allocator());
        if (SUCCEEDED(hr)) hr = rig.capsule.SetPlugIn(filter);
        if (SUCCEEDED(hr)) hr = rig.capsule.SetInputStreamChannels(0, config.m_channelCount);
        if (SUCCEEDED(hr)) hr = rig.capsule.Run();
        return hr;
    }
    // A six-channel engine sample of frames, channel n holding value(n).
    template <class Value>
    IMediaSample* Six(DWORD frames, Value value) {
        IAudMemAllocator* engine = nullptr;
        rig.Allocator()->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine));
        IMediaSample* head = nullptr;
        // Three pairs carry the six channels. The caller owns the returned head and releases it.
        if (engine) engine->GetPolyBuffer(&head, nullptr, nullptr, 0, 3, nullptr);
        if (engine) engine->Release();
        if (!head) return nullptr;
        Fill(head, frames, value);
        return head;
    }
    template <class Value>
    void Fill(IMediaSample* head, DWORD frames, Value value) const {
        const DWORD bytes = MixSampleBytes(rig.width);
        // With 100 frames a pair takes 800 bytes as floats or 1600 as doubles.
        head->SetActualDataLength(LONG(frames * 2 * bytes));
        const std::vector<IMediaSample*> pairs = Pairs(head);
        for (size_t j = 0; j < pairs.size(); ++j) {
            BYTE* data = nullptr;
            pairs[j]->GetPointer(&data);
            pairs[j]->SetActualDataLength(LONG(frames * 2 * bytes));
            for (DWORD i = 0; i < frames; ++i)
                for (DWORD c = 0; c < 2; ++c) {
                    // Channels are numbered across the chain: the right side of the second pair is
                    // 2 * 1 + 1 = 3.
                    const double v = value(DWORD(2 * j + c), i);
                    if (bytes == 8) reinterpret_cast<double*>(data)[i * 2 + c] = v;
                    else reinterpret_cast<float*>(data)[i * 2 + c] = float(v);
                }
        }
    }
};

}  // namespace linkrig
