// Feeds arbitrary bytes to the legacy song reader: the pre-scan, and the reading pass into a fresh
// project when the pre-scan lets the file through (with audio-event services, audio readers that
// read what their records state and an automation document that reads its whole state); as a plug-in chain block, to the chain reader
// (its first byte picks the form and kind); and as a run of counted wide strings. Whatever the
// bytes, a status comes back: a crash, a sanitizer report, a hang or an allocation beyond the
// input's size is a fault.
#include <cstddef>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "model/Seq.h"
#include "model/Stream.h"
#include "model/engine/FxChain.h"
#include "platform/com/Persist.h"
#include "model/SeqPerProjectHost.h"
#include "projectfiles/LegacyMixerUpgrade.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/legacy/LegacyAudio.h"
#include "projectfiles/legacy/LegacyPlugInChain.h"
#include "projectfiles/legacy/LegacySong.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeAutomation.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {


// Makes every plug-in but those whose class id starts with 0xFF; the first byte of the name picks a
// placeholder. States go nowhere.
class FuzzChain final : public ILegacyFxChainTarget, public ILegacyChainHost {
public:
    LONG GetCount() override { return 0; }
    HRESULT InsertPlugIn(LONG, const LegacyFxDescriptor& d, DWORD, IUnknown** plugIn) override {
        if ((d.classId.Data1 & 0xFF) == 0xFF) return E_FAIL;
        *plugIn = static_cast<IPersistStream*>(new CPlugIn);
        return d.name[0] == 'P' ? S_FALSE : S_OK;
    }
    void SetPlaceholderStateSize(IUnknown*, DWORD) override {}
    BOOL ConfirmPlugInLoad(const std::u16string& name) override { return name != u"no"; }
    void ReportMissing(UINT, LONG, const std::u16string&, const GUID&) override {}
    HRESULT LastError() override { return S_OK; }
    BOOL DeferState(IUnknown*, IStream*) override { return TRUE; }

public:
    // Reads its whole state on loading.
    struct CPlugIn final : IPersistStream {
        ULONG refs = 1;
        STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
            if (riid == IID_IUnknown || riid == IID_IPersistStream) {
                *out = static_cast<IPersistStream*>(this);
                ++refs;
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        }
        STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
        STDMETHOD_(ULONG, Release)() override {
            if (--refs) return refs;
            delete this;
            return 0;
        }
        STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
        STDMETHOD(IsDirty)() override { return S_FALSE; }
        STDMETHOD(Load)(IStream* stream) override {
            BYTE b[512];
            ULONG got = 0;
            while (SUCCEEDED(stream->Read(b, sizeof b, &got)) && got == sizeof b) {}
            return S_OK;
        }
        STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
        STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    };
};

// A track's MIDI-effects chain: made like FuzzChain's plug-ins, each reading its whole state.
class FuzzMidiChain final : public IFxChain, public IFxChainInsert {
public:
    ~FuzzMidiChain() {
        for (IUnknown* p : m_plugIns) p->Release();
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        *out = riid == IID_IFxChainInsert ? static_cast<IFxChainInsert*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    LONG GetCount() override { return static_cast<LONG>(m_plugIns.size()); }
    BOOL GetEntryInfo(LONG, FxEntryInfo*) override { return FALSE; }
    BOOL GetPlugIn(LONG i, IUnknown** out) override {
        if (i < 0 || i >= GetCount()) return FALSE;
        *out = m_plugIns[static_cast<size_t>(i)];
        (*out)->AddRef();
        return TRUE;
    }
    HRESULT InsertFromDescriptor(LONG index, const BYTE* d, DWORD bytes) override {
        if (bytes != kFxDescriptorBytes || index != GetCount() || d[4] == 0xFF) return E_FAIL;
        m_plugIns.push_back(static_cast<IPersistStream*>(new FuzzChain::CPlugIn));
        return S_OK;
    }

private:
    std::vector<IUnknown*> m_plugIns;
};

// Each record: a u32 length and that many bytes, read through the stream; a length of 0xBAD fails.
class FuzzAudioReaders final : public ILegacyAudioReaders {
public:
    static HRESULT ReadRecord(IStream* s) {
        BYTE b[4] = {};
        ULONG got = 0;
        if (FAILED(s->Read(b, 4, &got)) || got != 4) return E_FAIL;
        const DWORD n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
        if (n == 0xBAD) return E_FAIL;
        std::vector<BYTE> body(std::min<DWORD>(n, 4096));
        for (DWORD left = n; left > 0;) {
            const ULONG part = std::min<DWORD>(left, static_cast<DWORD>(body.size()));
            if (FAILED(s->Read(body.data(), part, &got)) || got != part) return E_FAIL;
            left -= part;
        }
        return S_OK;
    }
    HRESULT LoadAudioClip(CStream*, LONG, IStream* file, CTrack* scratch) override {
        const HRESULT hr = ReadRecord(file);
        if (SUCCEEDED(hr) && !CStream::Create(scratch, 1, 0)) return E_OUTOFMEMORY;
        return hr;
    }
    HRESULT KeepScratchTrack(CSeq*, CTrack*) override { return S_FALSE; }
    // The offset reaches the event, held as the program's clips hold it, so the upgrade moves it.
    HRESULT SetLegacyOffset(CAudEvent* event, LONG value) override {
        if (value == 0xBAD) return E_FAIL;
        if (!event) return E_POINTER;
        LONG start = 0, unused = 0;
        event->GetLegacyOffsets(&start, &unused);
        const LONG most = std::max<LONG>(0, event->GetLength() - start - 1);
        event->SetLegacyOffset(static_cast<LONG>(std::min<DWORD>(static_cast<DWORD>(value), static_cast<DWORD>(most))));
        return S_OK;
    }
    HRESULT SetLegacyPair(CSeq*, DWORD a, DWORD) override { return a == 0xBAD ? E_NOTIMPL : S_OK; }
    HRESULT BeginWaveBatch(CSeq*) override { return S_OK; }
    HRESULT ReadWaveData(CAudEvent*, IStream* file) override { return ReadRecord(file); }
    HRESULT CommitWaveBatch(CSeq*) override { return S_OK; }
    void AbortWaveBatch(CSeq*) override {}
    HRESULT LoadEngineState(CSeq*, IStream* file) override { return ReadRecord(file) == S_OK ? S_FALSE : E_FAIL; }
    HRESULT LoadEffects(CSeq*, IStream* file, BOOL, LONG* status) override { return Status(file, status); }
    HRESULT LoadTopologyEffects(CSeq*, IStream* file, BOOL, LONG* status) override { return Status(file, status); }
    HRESULT LoadRemoteControl(CSeq*, IStream* file, LONG* status) override { return Status(file, status); }
    HRESULT SyncAllTracks(CSeq*) override { return S_OK; }
    HRESULT ReferEmbeddedWave(CSeq*, CAudEvent*, LPCWSTR, ULONGLONG position) override {
        return position % 3 == 0 ? E_FAIL : S_OK;
    }

private:
    static HRESULT Status(IStream* file, LONG* status) {
        *status = SUCCEEDED(ReadRecord(file)) ? 22 : 4;
        return S_OK;
    }
};

// An automation document whose state is read whole; a first byte of 0xEE fails the load.
struct FuzzAutomationDoc final : UnusedDoc, IPersistStream {
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IPersistStream) *out = static_cast<IPersistStream*>(this);
        else if (riid == IID_IUnknown || riid == IID_IAutomationDoc) *out = static_cast<IAutomationDoc*>(this);
        else *out = nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream* stream) override {
        BYTE b[512];
        ULONG got = 0;
        BOOL first = TRUE;
        HRESULT hr = S_OK;
        while (SUCCEEDED(stream->Read(b, sizeof b, &got)) && got > 0) {
            if (first && b[0] == 0xEE) hr = E_FAIL;
            first = FALSE;
        }
        return hr;
    }
    STDMETHOD(Save)(IStream*, BOOL) override { return E_NOTIMPL; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

// The banks the reader makes are real ones: the project's teardown deletes them. Every track's
// MIDI-effects insert is a fuzz chain.
class FuzzEngineObjects : public FakeEngineObjects {
public:
    IUnknown* GetAudioDocumentInterface(CAudDocument*) override { return static_cast<IAutomationDoc*>(&m_doc); }
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
    CMidiFxInsert* CreateMidiFxInsert(CSeq*) override {
        CMidiFxInsert* insert = Make<CMidiFxInsert>("fx insert");
        if (insert) m_chains[insert] = std::make_unique<FuzzMidiChain>();
        return insert;
    }
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert* insert) override {
        auto it = m_chains.find(insert);
        return it == m_chains.end() ? nullptr : it->second.get();
    }
    void DeleteMidiFxInsert(CMidiFxInsert* insert) override {
        m_chains.erase(insert);
        FakeEngineObjects::DeleteMidiFxInsert(insert);
    }

private:
    std::map<CMidiFxInsert*, std::unique_ptr<FuzzMidiChain>> m_chains;
    FuzzAutomationDoc m_doc;
};

void FuzzChainBlock(const uint8_t* data, size_t size) {
    if (size < 1) return;
    FuzzChain chain;
    LONG status = 22;
    LegacyCursor c(data + 1, size - 1, &status);
    const LONG result = LoadLegacyPlugInChain(c, (data[0] & 4) ? nullptr : &chain, chain, kLegacyTrackChainMessage, 1,
                                              (data[0] >> 1) & 1 ? kLegacyAuxChain : kLegacyTrackChain, data[0] & 1,
                                              (data[0] >> 3) & 1);
    if (c.pos > c.limit || result < 0 || result > 22) __builtin_trap();
}

// The same bytes as a run of counted wide strings.
void FuzzWideStrings(const uint8_t* data, size_t size) {
    LONG status = 22;
    LegacyCursor c(data, size, &status);
    std::u16string text;
    while (ReadLegacyWideString(c, &text) && c.Left() > 0) {
        if (text.size() * 2 > size) __builtin_trap();
    }
    if (c.pos > c.limit || (status != 22 && status != 4)) __builtin_trap();
}

// Curves for the older mixer's upgrade; the progress question is declined at a step the input
// picks (or never).
struct FuzzMixer final : ILegacyMixerServices {
    LONG declineAt = -1;
    double VelocityToGain(LONG v) override { return v <= 0 ? 0.0 : std::pow(10.0, (v - 103) / 20.0); }
    double MidiVolumeToFaderPosition(LONG m) override { return std::clamp<LONG>(m, 0, 127) / 127.0; }
    void PairToLevelAndPan(LONG l, LONG r, double* level, double* pan) override {
        *level = std::clamp<LONG>(l + r, 0, 254) / 254.0;
        *pan = l + r > 0 ? static_cast<double>(r) / (l + r) : 0.5;
    }
    LONG GetLegacyMixerValue(CSeq*, LONG channel, LONG controller) override {
        return (channel * 7 + controller) % 131 - 2;  // some outside 0..127
    }
    BOOL AskProgress(LONG step, LONG total) override {
        if (step < 0 || step > total) __builtin_trap();
        return step != declineAt;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzEngineObjects eng;
    static FakeHostFactory hosts;
    static FuzzAudioReaders audio;
    ProjectServices services{.engineObjects = &eng, .hostParts = &hosts};
    services.audioEvents = FakeAudEventServices();
    // A fresh graph per input: no display order or track ids left from the one before, and no
    // log of the engine objects growing from input to input.
    eng.topology.order.clear();
    eng.topology.next = 1;
    eng.log.clear();
    CSeq* seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (!seq) return 0;
    BeginProjectLoad(seq, nullptr);
    GetProjectLoadContext().trackLoopCounts.reset(new std::map<CTrack*, LONG>());
    LONG status = -1;
    PrescanLegacySong(seq, data, size, &status);
    if (status != 22 && status != 2 && status != 4 && status != 6 && status != 8) __builtin_trap();
    if (status >= 9) {
        ReadLegacySong(data, size, seq, &status, nullptr, &audio);
        if (status < 0 || status > 22) __builtin_trap();
    }
    // The graph lists the tracks the reader made, as the engine's would, so the mixer upgrade
    // walks them (with the offsets and pairs read into them).
    for (LONG id = 0, found = 0; found < seq->GetTrackCount(FALSE) && id < (1 << 20); ++id) {
        if (id == CTrack::kSystemTrackId || !seq->HasTrackId(id)) continue;
        eng.topology.order.push_back(id);
        ++found;
    }
    FuzzMixer mixer;
    if (size > 0 && (data[size - 1] & 0x80)) mixer.declineAt = data[size - 1] & 0x3F;
    const LONG finished = FinishProjectLoad(seq, status, nullptr, &mixer);
    if (finished < 0 || finished > 24) __builtin_trap();
    if (!seq->GetConvertedClipEnvelopes().IsEmpty()) __builtin_trap();
    CSeq::Close(seq);
    FuzzChainBlock(data, size);
    FuzzWideStrings(data, size);
    return 0;
}
