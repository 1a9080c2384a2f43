// Feeds arbitrary bytes to the legacy song reader: the pre-scan, and the reading pass into a fresh
// project when the pre-scan lets the file through; as a plug-in chain block, to the chain reader
// (its first byte picks the form and kind); and as a run of counted wide strings. Whatever the
// bytes, a status comes back: a crash, a sanitizer report, a hang or an allocation beyond the
// input's size is a fault.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "model/Seq.h"
#include "model/engine/FxChain.h"
#include "platform/com/Persist.h"
#include "model/SeqPerProjectHost.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/legacy/LegacyPlugInChain.h"
#include "projectfiles/legacy/LegacySong.h"
#include "seqengine/SysxBank.h"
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

// The banks the reader makes are real ones: the project's teardown deletes them. Every track's
// MIDI-effects insert is a fuzz chain.
class FuzzEngineObjects : public FakeEngineObjects {
public:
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzEngineObjects eng;
    static FakeHostFactory hosts;
    CSeq* seq = CSeq::CreateProject(ProjectServices{.engineObjects = &eng, .hostParts = &hosts}, nullptr, FALSE, 0);
    if (!seq) return 0;
    BeginProjectLoad(seq, nullptr);
    GetProjectLoadContext().trackLoopCounts.reset(new std::map<CTrack*, LONG>());
    LONG status = -1;
    PrescanLegacySong(seq, data, size, &status);
    if (status != 22 && status != 2 && status != 4 && status != 6 && status != 8) __builtin_trap();
    if (status >= 9) {
        ReadLegacySong(data, size, seq, &status);
        if (status < 0 || status > 22) __builtin_trap();
    }
    FinishProjectLoad(seq, status);
    CSeq::Close(seq);
    FuzzChainBlock(data, size);
    FuzzWideStrings(data, size);
    return 0;
}
