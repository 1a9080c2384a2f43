// A track's chain of MIDI effects. Each entry (CMidiFx) is one plug-in instance: its class and
// instance ids, bypass flag, display name, the live plug-in and state bytes read from a file and
// not yet handed to it. The chain gives its plug-ins one host context, made on the first insertion.
// The playback pump and the live-input path run the plug-ins through the play list each edit
// publishes; the chain only keeps them.
#pragma once

#include <string>
#include <vector>

#include "foundation/SwapSlot.h"

#include "midiplugins/host/MidiFxContext.h"
#include "model/AutomationIds.h"
#include "model/engine/FxChain.h"
#include "model/engine/PlugInPlaceholder.h"
#include "platform/com/ComPtr.h"

class CSeq;

// The descriptor exchanged with the chain's callers.
struct FxPlugInInfo {
    DWORD unused1 = 0;
    CLSID classId{};
    char name[128] = {};
    DWORD set1 = 0;  // 1 when filled in by the chain
    DWORD set2 = 0;
    DWORD bypass = 0;
    GUID instanceId{};
    DWORD placeholder = 0;
    DWORD unused2[2] = {};
};

// Create flags: 2 a placeholder stands in when the class cannot be made; 8 go straight to it.
inline constexpr DWORD kMidiFxPlaceholderOnFailure = 2;
inline constexpr DWORD kMidiFxPlaceholderOnly = 8;

class CMidiFx {
public:
    CMidiFx() = default;
    ~CMidiFx() { SetStateBlock(nullptr); }
    CMidiFx(const CMidiFx&) = delete;
    CMidiFx& operator=(const CMidiFx&) = delete;

    CLSID classId{};
    GUID instanceId{};
    std::u16string name;
    DWORD bypass = 0;
    BOOL placeholder = FALSE;
    BOOL hasPendingState = FALSE;
    std::vector<BYTE> pendingState;
    // The last state the plug-in took or gave: written again when a later save of it fails.
    BOOL hasKeptState = FALSE;
    std::vector<BYTE> keptState;

    // S_OK when there is a plug-in (made now or before), S_FALSE when a placeholder took its
    // place, else the creation error.
    HRESULT Create(DWORD flags);
    // Keeps a reference; notes whether it is a placeholder.
    void SetPlugIn(IUnknown* plugIn);
    IUnknown* GetPlugIn() const { return m_plugIn.Get(); }
    // Hands the pending state to the plug-in's IPersistStream::Load; once taken it is kept as the
    // last known state, else dropped.
    HRESULT ApplyPendingState();
    // The plug-in's state for a save: its own, else (its save failing, reported once) the last state
    // it took or gave; empty for a plug-in without stream persistence.
    std::vector<BYTE> StateForSave();
    // A saved-state block (movable global memory) the effect owns: the one it held is freed, the
    // given one (or none) is held and freed with the effect. Always S_OK.
    HRESULT SetStateBlock(HGLOBAL block);
    HGLOBAL GetStateBlock() const { return m_stateBlock; }

private:
    ComPtr<IUnknown> m_plugIn;
    HGLOBAL m_stateBlock = nullptr;
};

// The class's user-type name from the registry store (CLSID\{...} default value); empty for none.
std::u16string GetClassUserTypeName(REFCLSID classId);
// The installed MIDI effects ("Software\Fenwirth Music Software\MIDI Filters" subkeys).
int GetMidiFilterCount();
// The class id of the index-th installed effect; the output is unchanged when anything fails.
void GetMidiFilterClsid(int index, CLSID* out);

// The installed soft synths (subkeys of "MfxSoftSynths" in the classes root), for the plug-in menus.
int GetSoftSynthCount();
// The index-th synth's class id, then (each only when asked for, in this order) its "Description",
// "HelpFilePath" and "HelpFileTopic"; FALSE when a step fails, the outputs before it written.
BOOL GetSoftSynthInfo(int index, CLSID* classId, std::u16string* description, std::u16string* helpFile,
                      DWORD* helpTopic);
// A text value of at most 260 bytes; FALSE (output unchanged) for another type or a failure.
BOOL ReadRegString(HKEY key, LPCWSTR valueName, std::u16string* out);

// What a loading chain asks of the project's safe mode.
struct IMidiFxSafeMode {
    virtual BOOL AllowPlugInLoad(const std::u16string& label) = 0;
    // The effect was not loaded (refused, or its class is missing) and is kept as a placeholder;
    // the message is the string stringId with the effect's and the chain's names.
    virtual void ReportMissingPlugIn(UINT stringId, const std::u16string& plugInName, const std::u16string& chainName,
                                     REFCLSID classId) = 0;

protected:
    ~IMidiFxSafeMode() = default;
};

inline constexpr UINT kMidiFxMissingString = 17970;

// What the chain plays, in order: the effects neither bypassed nor placeholders, none while the
// chain is bypassed as a whole; every effect it holds for the transport notices, which bypass
// does not stop. Each list holds a reference on its effects and is never changed once published.
struct MidiFxPlayList {
    MidiFxPlayList() = default;
    MidiFxPlayList(const MidiFxPlayList&) = delete;
    MidiFxPlayList& operator=(const MidiFxPlayList&) = delete;
    ~MidiFxPlayList();
    std::vector<IMfxEventFilter*> playing;
    std::vector<IMfxEventFilter*> notified;
};

class CMidiFxChain final : public IFxChain, public IFxChainInsert {
public:
    // The project is not counted; contexts made for the chain get the services.
    CMidiFxChain(CSeq* project, const MidiFxContextServices& services);
    ~CMidiFxChain();
    CMidiFxChain(const CMidiFxChain&) = delete;
    CMidiFxChain& operator=(const CMidiFxChain&) = delete;

    // IUnknown: answered for the embedding insert, which owns the chain.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    // IFxChain as the model reads it.
    LONG GetCount() override { return static_cast<LONG>(m_fx.size()); }
    BOOL GetEntryInfo(LONG index, FxEntryInfo* info) override;
    BOOL GetPlugIn(LONG index, IUnknown** plugIn) override;
    // IFxChainInsert: InsertPlugIn with the descriptor's class, instance and bypass; no placeholder.
    HRESULT InsertFromDescriptor(LONG index, const BYTE* descriptor, DWORD bytes) override;

    // E_FAIL for a position outside 0..count; the creation's failure; S_FALSE for a placeholder.
    // A null instance id in the descriptor comes back holding a new one.
    HRESULT InsertPlugIn(int pos, FxPlugInInfo* info, DWORD flags);
    BOOL RemovePlugIn(int pos);
    // An object the caller made; no context is attached. FALSE unless it is a MIDI effect.
    BOOL InsertPlugInObject(int pos, IUnknown* object);
    BOOL GetPlugInInfo(int pos, FxPlugInInfo* info);
    BOOL MovePlugIn(int pos, CMidiFxChain* target, int targetPos);
    void RemoveAll();
    BOOL IsEmpty() const { return m_fx.empty(); }
    DWORD GetChainBypass() const { return m_bypass; }
    void SetChainBypass(DWORD bypass);
    DWORD GetPlugInBypass(int pos) const;
    void SetPlugInBypass(int pos, DWORD bypass);
    // The effect at pos, null outside the chain.
    CMidiFx* GetAt(int pos) const { return Valid(pos) ? m_fx[size_t(pos)] : nullptr; }
    CMidiFxContext* GetContext() const { return m_context; }
    const std::u16string& GetName() const { return m_name; }
    void SetName(const std::u16string& name) { m_name = name; }
    // What the chain's automation belongs to: a track (the default) or a clip.
    void SetContainer(const GUID& containerId, DWORD containerNumber) {
        m_containerId = containerId;
        m_containerNumber = containerNumber;
    }

    // The playing threads: f(list) with the chain's current play list, held for the call only.
    // Edits of the chain wait for such a call to end before they let an effect go.
    template <class F>
    auto ReadPlayList(F f) {
        return m_play.Read(f);
    }
    // Publishes what the chain now holds; each edit here calls it, a caller that changed an
    // effect's plug-in through GetAt calls it afterwards.
    void PublishPlayList();

    // The chain's chunk (persist id 0x1021, version 0) with one inline chunk per effect (0x1022).
    HRESULT Save(IStream* stream);
    // Appends the effects of a chain's chunk. An effect the safe mode refuses, or whose class is
    // missing, stays as a placeholder that keeps its class, name and state bytes, and is reported.
    HRESULT Load(IStream* stream, IMidiFxSafeMode* safeMode);

private:
    bool Valid(int pos) const { return pos >= 0 && pos < static_cast<int>(m_fx.size()); }
    // Gives the plug-in the chain's context (made when there is none) and its input port.
    HRESULT Attach(CMidiFx* fx);

    CSeq* m_project;
    MidiFxContextServices m_services;
    CMidiFxContext* m_context = nullptr;
    std::vector<CMidiFx*> m_fx;
    DWORD m_bypass = 0;
    std::u16string m_name;
    GUID m_containerId = CONTAINER_TRACK;
    DWORD m_containerNumber = 0x80000000;
    CSwapSlot<MidiFxPlayList> m_play{new MidiFxPlayList};

    friend class CMidiFxChainChunk;
};

// The counted holder of a track's chain, which the project keeps by track id. Its count is not
// interlocked: the project's user-interface thread alone takes and drops it.
class CMidiFxInsert final : public IUnknown {
public:
    CMidiFxInsert(CSeq* project, const MidiFxContextServices& services) : m_chain(project, services) {}
    CMidiFxInsert(const CMidiFxInsert&) = delete;
    CMidiFxInsert& operator=(const CMidiFxInsert&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override;
    CMidiFxChain* GetChain() { return &m_chain; }

private:
    ~CMidiFxInsert() = default;
    ULONG m_refs = 1;
    CMidiFxChain m_chain;
};
