// Stand-ins for the effects layer a clip's effects ask of the engine: bin nodes with a chain of
// plug-ins whose state is a text, a MIDI chain, a render filter that notes what it is told, and
// the engine that makes them. A bin's persistent object writes its plug-ins' classes and states.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistStream.h"
#include "model/engine/ClipEffects.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "tests/support/NullAudioProcessor.h"

namespace clipfx {

// A plug-in whose state is a text; failLoad refuses its state; a stateless one keeps none (it
// offers no stream persistence).
struct FakePlugIn final : IPersistStream, IPlugInStateSize {
    GUID classId{};
    std::string state;
    DWORD toldSize = 0;
    bool failLoad = false, stateless = false;
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || (riid == IID_IPersistStream && !stateless)) *out = static_cast<IPersistStream*>(this);
        else if (riid == IID_IPlugInStateSize) *out = static_cast<IPlugInStateSize*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ++refs;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        if (--refs) return refs;
        delete this;
        return 0;
    }
    STDMETHOD(GetClassID)(CLSID* id) override {
        *id = classId;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream* s) override {
        if (failLoad) return E_FAIL;
        std::string text(toldSize, '\0');
        ULONG read = 0;
        if (toldSize && FAILED(s->Read(text.data(), toldSize, &read))) return E_FAIL;
        text.resize(read);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        state = text;
        return S_OK;
    }
    STDMETHOD(Save)(IStream* s, BOOL) override {
        ULONG written = 0;
        return s->Write(state.data(), static_cast<ULONG>(state.size()), &written);
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size();
        return S_OK;
    }
    HRESULT SetStateSize(DWORD bytes) override {
        toldSize = bytes;
        return S_OK;
    }

private:
    ~FakePlugIn() = default;
};

struct FakeChain final : IEditableFxChain {
    struct Entry {
        FxEntryInfo info;
        FakePlugIn* plugIn;
    };
    std::vector<Entry> entries;
    BOOL bypassed = FALSE;
    IUnknown* document = nullptr;
    bool failInsert = false;
    bool failNextLoad = false;  // the next inserted plug-in refuses its state

    ~FakeChain() {
        for (Entry& e : entries) e.plugIn->Release();
    }
    FakePlugIn* Add(DWORD classNumber, const std::string& state) {
        FxEntryInfo info{};
        info.classId.Data1 = classNumber;
        info.instanceId.Data1 = classNumber + 0x1000;
        auto* p = new FakePlugIn;
        p->classId = info.classId;
        p->state = state;
        entries.push_back({info, p});
        return p;
    }
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    LONG GetCount() override { return static_cast<LONG>(entries.size()); }
    BOOL GetEntryInfo(LONG i, FxEntryInfo* info) override {
        if (i < 0 || i >= GetCount()) return FALSE;
        *info = entries[i].info;
        return TRUE;
    }
    BOOL GetPlugIn(LONG i, IUnknown** out) override {
        if (i < 0 || i >= GetCount()) return FALSE;
        entries[i].plugIn->AddRef();
        *out = static_cast<IPersistStream*>(entries[i].plugIn);
        return TRUE;
    }
    BOOL IsBypassed() override { return bypassed; }
    HRESULT SetBypassed(BOOL b) override {
        bypassed = b;
        return S_OK;
    }
    HRESULT SetDocument(IUnknown* d) override {
        document = d;
        return S_OK;
    }
    HRESULT InsertPlugIn(LONG index, const FxEntryInfo& info, LONG mode, IUnknown** out) override {
        if (failInsert || mode != 3 || index < 0 || index > GetCount()) return E_FAIL;
        auto* p = new FakePlugIn;
        p->classId = info.classId;
        p->failLoad = failNextLoad;
        failNextLoad = false;
        Entry e{info, p};
        if (e.info.instanceId == GUID_NULL) e.info.instanceId.Data1 = 0xF000 + static_cast<DWORD>(entries.size());
        entries.insert(entries.begin() + index, e);
        p->AddRef();
        *out = static_cast<IPersistStream*>(p);
        return S_OK;
    }
};

// Writes the chain's bypass and its plug-ins (class and state); loading rebuilds them.
class ChainPersist final : public COVKPersistObject {
public:
    ChainPersist(WORD id, FakeChain* chain) : COVKPersistObject(static_cast<DWORD>(id) << 16), m_chain(chain) {}
    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        LONG count = m_chain->GetCount();
        HRESULT hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        if (!ar->IsStoring()) {
            if (count < 0 || FAILED(hr = ar->CheckRemaining(static_cast<ULONGLONG>(count), 8))) return STG_E_READFAULT;
            for (auto& e : m_chain->entries) e.plugIn->Release();
            m_chain->entries.clear();
        }
        for (LONG i = 0; i < count; ++i) {
            DWORD cls = ar->IsStoring() ? m_chain->entries[i].info.classId.Data1 : 0;
            CString state;
            if (ar->IsStoring()) {
                for (char c : m_chain->entries[i].plugIn->state) state += static_cast<WCHAR>(c);
            }
            if (FAILED(hr = ar->SerializeDWord(&cls)) || FAILED(hr = ar->SerializeString(&state))) return hr;
            if (!ar->IsStoring()) {
                std::string text;
                for (int k = 0; k < state.GetLength(); ++k) text.push_back(static_cast<char>(state[k]));
                m_chain->Add(cls, text);
            }
        }
        return S_OK;
    }

private:
    FakeChain* m_chain;
};

struct FakeFilter final : IClipFxRender {
    std::vector<std::string> calls;
    ULONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IClipFxRender) {
            *out = static_cast<IClipFxRender*>(this);
            ++refs;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    HRESULT SetEnabled(BOOL e) override { return Note("enabled " + std::to_string(e)); }
    HRESULT SetStart(LONGLONG s) override { return Note("start " + std::to_string(s)); }
    HRESULT SetRange(LONGLONG s, LONGLONG e) override {
        return Note("range " + std::to_string(s) + " " + std::to_string(e));
    }
    HRESULT SetRangeEx(LONGLONG a, LONGLONG b) override {
        return Note("rangeex " + std::to_string(a) + " " + std::to_string(b));
    }
    HRESULT Command(LONG c) override { return Note("command " + std::to_string(c)); }
    HRESULT SetFlags(DWORD f) override { return Note("flags " + std::to_string(f)); }
    HRESULT Note(const std::string& call) {
        calls.push_back(call);
        return S_OK;
    }
};

struct FakeBinNode final : talvotest::NullAudioProcessorOf<IAudEffectsBin> {
    FakeChain chain;
    ChainPersist persist{0x3F01, &chain};
    CString name;
    DWORD inputs = 0, outputs = 0, inChannels = 0, outChannels = 0, rate = 0;
    BOOL clipRender = FALSE, renderBypassed = FALSE;
    int rebuilt = 0, removedFilter = 0;
    FakeFilter* filter = nullptr;
    HRESULT SetName(LPCWSTR n) override {
        name = n;
        return S_OK;
    }
    HRESULT GetName(CString* out) override {
        *out = name;
        return S_OK;
    }
    HRESULT SetSampleRate(DWORD r) override {
        rate = r;
        return S_OK;
    }
    HRESULT AddInputStream(LONG*) override {
        ++inputs;
        return S_OK;
    }
    HRESULT AddOutputStream(LONG*) override {
        ++outputs;
        return S_OK;
    }
    HRESULT SetInputStreamChannels(LONG, DWORD c) override {
        inChannels = c;
        return S_OK;
    }
    HRESULT SetOutputStreamChannels(LONG, DWORD c) override {
        outChannels = c;
        return S_OK;
    }
    IPersistStreamInit* GetPersistObject() override { return persist.GetPersistStreamInitFace(); }
    HRESULT Rebuild() override {
        ++rebuilt;
        return S_OK;
    }
    BOOL IsClipRenderBin() override { return clipRender; }
    HRESULT GetRenderFilter(IUnknown** out) override {
        *out = filter;
        if (filter) filter->AddRef();
        return S_OK;
    }
    HRESULT PrepareRenderFilter() override { return S_OK; }
    HRESULT RemoveRenderFilter() override {
        ++removedFilter;
        return S_OK;
    }
    HRESULT SetRenderBypass(BOOL b) override {
        renderBypassed = b;
        return S_OK;
    }
    BOOL IsRenderBypassed() override { return renderBypassed; }
    IAuxProcessor* GetAuxProcessor() override { return nullptr; }
    IUnknown* GetAuxTarget() override { return nullptr; }
    BOOL IsAuxDisabled() override { return TRUE; }
    HRESULT EnableAux(BOOL) override { return S_OK; }
};

struct FakeMidiChain final : IClipMidiChain {
    FakeChain chain;
    ChainPersist persist{0x1021, &chain};
    CString name;
    GUID container{};
    LONG number = 0;
    IEditableFxChain* GetChain() override { return &chain; }
    void SetContainer(const GUID& id, LONG n) override {
        container = id;
        number = n;
    }
    void SetName(LPCWSTR n) override { name = n; }
    CString GetName() override { return name; }
    IPersistStreamInit* GetPersistObject() override { return persist.GetPersistStreamInitFace(); }
};

struct FakeClipEngine final : IClipEffectsEngine {
    std::vector<std::unique_ptr<FakeBinNode>> bins;
    std::vector<std::unique_ptr<FakeMidiChain>> midi;
    int deletedBins = 0, destroyedChains = 0, attachedHosts = 0, routesRefreshed = 0;
    HRESULT lastError = S_OK;
    bool failChain = false, failMidi = false;
    // Each made bin is in clip-render use with this filter (null: none).
    FakeFilter* filterForNewBins = nullptr;

    HRESULT CreateEffectsBin(CSeq*, IAudEffectsBin** out) override {
        bins.push_back(std::make_unique<FakeBinNode>());
        bins.back()->filter = filterForNewBins;
        bins.back()->clipRender = filterForNewBins ? TRUE : FALSE;
        *out = bins.back().get();
        return S_OK;
    }
    void DeleteEffectsBin(CSeq*, IAudEffectsBin* bin) override {
        for (auto& b : bins)
            if (b.get() == bin) {
                ++deletedBins;
                b.reset();
            }
    }
    HRESULT GetEffectsBinChain(CSeq*, IAudEffectsBin* bin, IEditableFxChain** out) override {
        if (failChain) return E_ACCESSDENIED;
        *out = &static_cast<FakeBinNode*>(bin)->chain;
        return S_OK;
    }
    HRESULT CreateMidiChain(CSeq*, IClipMidiChain** out) override {
        if (failMidi) return E_OUTOFMEMORY;
        midi.push_back(std::make_unique<FakeMidiChain>());
        *out = midi.back().get();
        return S_OK;
    }
    void DestroyMidiChain(IClipMidiChain* chain) override {
        for (auto& m : midi)
            if (m.get() == chain) {
                ++destroyedChains;
                m.reset();
            }
    }
    void SetLastError(HRESULT hr) override { lastError = hr; }
    HRESULT AttachEngineHost(CSeq*, IUnknown*) override {
        ++attachedHosts;
        return S_OK;
    }
    HRESULT AttachPlugInsToHost(CSeq*, IFxChain*) override { return S_OK; }
    BOOL MapPlugInId(CSeq*, const GUID& from, GUID* to) override {
        if (from.Data1 != 0x1001) return FALSE;
        *to = from;
        to->Data1 = 0xABCD;
        return TRUE;
    }
    void RefreshAudioRoute(CSeq*, CTrack*) override { ++routesRefreshed; }
    HRESULT BindClipRenderFilter(CSeq*, IUnknown*, CTalvoTrackContext*) override { return S_OK; }
    int LiveBins() const {
        int n = 0;
        for (auto& b : bins) n += b ? 1 : 0;
        return n;
    }
};

}  // namespace clipfx
