// A host context for drum maps: the output ports it reports and the notices it receives.
#pragma once

#include <cstring>
#include <vector>

#include "midiplugins/DrumMap.h"
#include "seqengine/MidiDataQueue.h"

// One object with two COM faces and one count. Tests keep it as a local or a fixture member, and
// refs shows whether a map gave back what it took.
struct FakeDrumMapHost : IMfxHostOutputPorts, IMfxNotifyHost {
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = nullptr;
        // Both bases derive from IUnknown, so identity is settled on the output-ports face, the
        // same pointer that Context() hands out.
        if (riid == IID_IUnknown || riid == IID_IMfxHostOutputPorts) *object = static_cast<IMfxHostOutputPorts*>(this);
        else if (riid == IID_IMfxNotifyHost && answersNotify) *object = static_cast<IMfxNotifyHost*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Nothing is deleted at zero, because the object does not live on the heap.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(GetOutputPorts)(LONG* count, MfxHostPortInfo** out) override {
        *count = static_cast<LONG>(ports.size());
        *out = static_cast<MfxHostPortInfo*>(CoTaskMemAlloc(sizeof(MfxHostPortInfo) * (ports.size() + 1)));
        // An empty vector may have a null data pointer, hence the test. The spare entry in the
        // allocation keeps its size above zero with no ports.
        if (!ports.empty()) std::memcpy(*out, ports.data(), sizeof(MfxHostPortInfo) * ports.size());
        return S_OK;
    }
    STDMETHOD(OnPlugInNotify)(LONG code, IUnknown* plugIn, DWORD) override {
        codes.push_back(code);
        // Kept without a reference, for comparing addresses only.
        lastPlugIn = plugIn;
        return S_OK;
    }
    // Hardware ports 0..n-1.
    void SetHardwarePorts(int n) {
        ports.clear();
        // The port number equals the position; the class id is zero and the instance -1, as for a
        // port with no synth behind it.
        for (int i = 0; i < n; ++i) ports.push_back({static_cast<DWORD>(i), GUID{}, -1, 0});
    }
    IUnknown* Context() { return static_cast<IMfxHostOutputPorts*>(this); }

    ULONG refs = 1;
    bool answersNotify = true;
    std::vector<MfxHostPortInfo> ports;
    std::vector<LONG> codes;
    IUnknown* lastPlugIn = nullptr;
};

// A map's faces, each with its own reference, given back together.
struct DrumMapFaces {
    // The creation reference and one for each of the three faces make four, all given back in the
    // destructor.
    DrumMapFaces() : object(CreateDrumMapObject()) {
        object->QueryInterface(IID_IDrumMap, reinterpret_cast<void**>(&map));
        object->QueryInterface(IID_IMfxRouter, reinterpret_cast<void**>(&router));
        object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist));
    }
    ~DrumMapFaces() {
        persist->Release();
        router->Release();
        map->Release();
        object->Release();
    }
    // A copy would release the same four references a second time.
    DrumMapFaces(const DrumMapFaces&) = delete;
    DrumMapFaces& operator=(const DrumMapFaces&) = delete;

    // A row for input note n going to (port, channel, note).
    HRESULT Add(LONG n, LONG port, LONG channel, LONG note, float scale = 1.0f, LONG offset = 0) {
        DrumMapKey key{n};
        DrumMapEntry e;
        e.outPort = port;
        e.outChannel = channel;
        e.outNote = note;
        e.velocityScale = scale;
        e.velocityOffset = offset;
        return map->AddEntry(&key, &e);
    }
    DrumMapEntry Row(LONG n) {
        DrumMapEntry e;
        // The result is dropped, so ask only for notes that have a row.
        map->FindEntry(DrumMapKey{n}, nullptr, &e);
        return e;
    }
    // Short messages through the live path.
    std::vector<MfxData2> Route(const std::vector<DWORD>& messages) {
        // The queues end with this call, so the output messages are copied into the vector first.
        CMidiDataQueue in(64), out(64);
        for (DWORD m : messages) in.AddMessage(0, m, 0);
        router->RouteInput(&in, &out);
        std::vector<MfxData2> got;
        for (int i = 0; i < out.Count(); ++i) got.push_back(*out.Item(i));
        return got;
    }

    IUnknown* object;
    IDrumMap* map = nullptr;
    IMfxRouter* router = nullptr;
    IPersistStreamInit* persist = nullptr;
};
