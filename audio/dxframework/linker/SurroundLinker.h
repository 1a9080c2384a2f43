// The surround linker: one mono or stereo plug-in run on a surround bus as a set of instances, one
// per channel group of the bus's speaker layout, presented to the host as one plug-in with one
// parameter set. Parameters stay linked across instances unless the user unlinks one for one
// instance; the linker itself processes no audio, the host wires its instances into its graph.
//
// List changes (instances, groups, parameter records) come from the user-interface thread and
// raise the busy count; they wait until every parameter call already inside has left, and calls
// arriving meanwhile answer S_FALSE, so automation threads never see a list being changed.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/dxframework/DXi.h"
#include "audio/dxframework/linker/Interfaces.h"
#include "audio/dxframework/params/MediaParamsObject.h"
#include "platform/dshow/MediaParams.h"

class CPersistArchive;
class CPluginLinkerFilterData;
class CSurroundConfig;
struct SurroundConfigHolder;
struct IPersistStream;

class CSurroundLinker : public CDXi,
                        public IPluginLinker,
                        public IMediaParamsCapture,
                        public ILinkerProperties,
                        public IVSTWrapper2,
                        public IDxiParameterSet {
public:
    // Channel groups never outnumber the speakers of a layout.
    static constexpr DWORD kMaxGroups = 18;
    static constexpr DWORD kLinkedOwner = 0xFFFFFFFFu;

    struct LinkerConfig {
        std::atomic<DWORD> left{0};
        std::atomic<DWORD> right{0};
    };
    struct AutomationParam {
        MP_PARAMINFO info;
        DWORD owner;
        DWORD index;
    };

    // owner: the filter's unknown, which every IUnknown call goes to (set later when null).
    CSurroundLinker(CDXiSynthContext* context, IUnknown* owner);
    void SetOwner(IUnknown* owner) { m_owner = owner; }
    ~CSurroundLinker() override;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // ---- CDXi ----
    HRESULT Initialize() override;
    HRESULT CheckInputFormat(const WAVEFORMATEX* format) override;
    HRESULT CheckOutputFormat(const WAVEFORMATEX* format) override;
    HRESULT CheckTransform(const WAVEFORMATEX* input, const WAVEFORMATEX* output) override;
    HRESULT SuggestOutputFormat(WAVEFORMATEX* format) override;
    HRESULT Process(LONGLONG, const AudioBufferDesc*, AudioBufferDesc*, DWORD, LONGLONG, SynthEvent*, DWORD, DWORD) override;
    HRESULT FilterEvent(SynthEvent*) override { return S_OK; }
    HRESULT OnNoteStart(SynthEvent*) override { return S_OK; }
    HRESULT KeepNote(SynthEvent*, BOOL) override { return S_FALSE; }
    HRESULT OnTransportStart() override { return S_OK; }
    HRESULT OnTransportStop() override { return S_OK; }
    HRESULT OnActivate() override { return S_OK; }
    HRESULT ReadState(IStream*) override { return E_NOTIMPL; }
    HRESULT WriteState(IStream*) override { return E_NOTIMPL; }

    // ---- IPluginLinker ----
    STDMETHOD(Initialize)(REFCLSID linked, CSurroundConfig* config) override;
    STDMETHOD(SetLinkedClsid)(REFCLSID linked) override;
    STDMETHOD(SetSurroundConfig)(CSurroundConfig* config) override;
    STDMETHOD(SetHostCallback)(ILinkerCallback* callback) override;
    STDMETHOD(SetUICallback)(ILinkerUICallback* callback) override;
    STDMETHOD(GetLinkedClsid)(CLSID* linked) override;
    STDMETHOD(GetChannelsPerInstance)(DWORD* channels) override;
    STDMETHOD(SetChannelsPerInstance)(DWORD channels) override;
    STDMETHOD(LockLinks)() override;
    STDMETHOD(GetInstanceCount)(DWORD* count) override;
    STDMETHOD(GetInstances)(std::vector<IUnknown*>* filters) override;
    STDMETHOD(GetInstance)(DWORD index, IUnknown** filter) override;
    STDMETHOD(GetInstanceChannel)(DWORD index, DWORD side, DWORD* maskBit) override;
    STDMETHOD(FindInstanceByChannel)(DWORD speakerBits, DWORD* index, DWORD* side) override;
    STDMETHOD(GetInstanceDisabled)(DWORD index, DWORD* disabled) override;
    STDMETHOD(FindInstancePin)(PIN_DIRECTION direction, DWORD index, IPin** pin) override;
    STDMETHOD(GetLabelRepeat)(DWORD* repeat) override;
    STDMETHOD(EnableUnlinkOnTouch)() override;
    STDMETHOD(DisableUnlinkOnTouch)() override;
    STDMETHOD(GetUnlinkOnTouch)(DWORD* on, DWORD* available) override;
    STDMETHOD(LoadInstanceState)(HGLOBAL block, LONG index, BOOL all) override;
    STDMETHOD(ApplyFactoryPreset)(DWORD preset) override;
    STDMETHOD(ApplyPendingStates)() override;
    STDMETHOD(CanLoadState)(HGLOBAL block, BOOL* canLoad) override;
    STDMETHOD(IsLinkedPlugInMissing)(HGLOBAL block, BOOL* missing) override;

    // ---- ILinkerProperties ----
    STDMETHOD(GetChannelCount)(DWORD* count) override;
    STDMETHOD(GetChannelNames)(std::vector<CString>* names) override;
    STDMETHOD(GetInstanceChannelName)(DWORD index, DWORD side, CString* name, BOOL label) override;
    STDMETHOD(AssignChannel)(DWORD index, DWORD side, DWORD channel) override;
    STDMETHOD(IsSingleChannel)(BOOL* single) override;
    STDMETHOD(IsLocked)(DWORD* locked) override;
    STDMETHOD(HasParameters)(BOOL* has) override;
    STDMETHOD(GetInstanceLinkState)(DWORD index, DWORD* state) override;
    STDMETHOD(GetUnlinkedParamCount)(DWORD* count) override;
    STDMETHOD(GetUnlinkedParamInfo)(DWORD param, DWORD* owner, CString* label) override;
    STDMETHOD(GetUnlinkedParamIndex)(DWORD n, DWORD* param) override;
    STDMETHOD(UnlinkInstance)(DWORD index) override;
    STDMETHOD(RelinkInstance)(DWORD index) override;
    STDMETHOD(UnlinkParam)(DWORD index, DWORD plugInParam) override;
    STDMETHOD(RelinkParam)(DWORD param) override;
    STDMETHOD(SetInstanceDisabled)(DWORD index, DWORD disabled) override;
    STDMETHOD(RefreshUI)(BOOL instancesChanging) override;

    // ---- IMediaParamsCapture ----
    STDMETHOD(ParamBeginCapture)(DWORD index, REFERENCE_TIME time, DWORD punchType) override;
    STDMETHOD(ParamEndCapture)(DWORD index, REFERENCE_TIME time, DWORD punchType) override;

    // ---- IVSTWrapper2 ----
    STDMETHOD(SetBlockSize)(DWORD frames) override;
    STDMETHOD(SetModeFlag)(DWORD mode) override;
    STDMETHOD(SetEditorState)(BOOL open) override;
    STDMETHOD(GetWrapperState)(DWORD* state) override;

    // ---- The parameter set, forwarded by the framework's media-parameter object ----
    HRESULT GetParamCount(DWORD* count) override;
    HRESULT GetParamInfo(DWORD index, MP_PARAMINFO* info) override;
    HRESULT GetParamText(DWORD index, WCHAR** text) override;
    HRESULT GetNumTimeFormats(DWORD* count) override;
    HRESULT GetSupportedTimeFormat(DWORD index, GUID* format) override;
    HRESULT GetCurrentTimeFormat(GUID* format, DWORD* timeData) override;
    HRESULT GetParam(DWORD index, MP_DATA* value) override;
    HRESULT SetParam(DWORD index, MP_DATA value) override;
    HRESULT AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) override;
    HRESULT FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) override;
    HRESULT SetTimeFormat(GUID format, DWORD timeData) override;
    // The linker's own parameters take no part in its user's control moves: the host hears of
    // them as they are.
    HRESULT OnBeginCapture(DWORD*, DWORD) override { return S_OK; }
    HRESULT OnValuesChanged(DWORD*, DWORD, MP_DATA*) override { return S_OK; }
    HRESULT OnEndCapture(DWORD*, DWORD) override { return S_OK; }

    // The first instance's pages once per instance, then the linker's own page.
    HRESULT GetPageList(std::vector<CLSID>* pages);
    // The saved form's face (the framework's zero class id).
    IPersistStream* PersistFace();
    // One instance's plug-in reports its user's control moves (kind 0 begin, 1 values, 2 end).
    HRESULT OnInstanceCapture(CPluginLinkerFilterData* instance, int kind, DWORD* indices, DWORD count, MP_DATA* values);
    BOOL IsDeferringStates() const { return m_deferredState; }
    // Calls into the instance's plug-in are made while this is held by the soft-synth face.
    const std::vector<CPluginLinkerFilterData*>& Instances() const { return m_instances; }

    HRESULT Serialize(CPersistArchive* archive);

private:
    class PersistFaceObject;
    class ReadScope;
    class WriteScope;

    DWORD GroupCount() const { return m_groupCount.load(); }
    HRESULT RebuildGroups();
    HRESULT AlignInstances();
    HRESULT CreateInstancePlugIn(CPluginLinkerFilterData* instance);
    void DestroyInstance(CPluginLinkerFilterData* instance);
    DWORD LinkState(DWORD index) const;
    DWORD BaseParamCount() const;
    HRESULT RelinkInstanceLocked(DWORD index);
    HRESULT UnlinkParamLocked(DWORD index, DWORD p);
    HRESULT RelinkParamLocked(DWORD k);
    void ComposeLabel(DWORD instance, const WCHAR* plugInLabel, WCHAR* out);
    void RelabelAll();
    HRESULT SpeakerLabel(DWORD maskBit, CString* label, BOOL shortLabel);
    HRESULT SendInstanceNames();
    HRESULT SendInstanceStates();
    HRESULT PassToHost(int kind, DWORD index, MP_DATA* value);
    LONG FindUnlinked(DWORD instance, DWORD p) const;
    HRESULT BeginTopology(DWORD* cookie);
    HRESULT CheckState(HGLOBAL block, HRESULT* verdict);
    HRESULT SaveLinker(CPersistArchive* archive);
    HRESULT LoadLinker(CPersistArchive* archive);
    // Whether a list change runs on this thread (its own calls back into the linker go through).
    bool OnWriterThread() const;

    IUnknown* m_owner;
    BOOL m_initialized = FALSE;
    std::atomic<DWORD> m_locked{0};
    BOOL m_unlinkOnTouch = FALSE;
    BOOL m_deferredState = FALSE;
    ILinkerUICallback* m_uiCallback = nullptr;
    BOOL m_checkMode = FALSE;
    CLSID m_readClsid{};
    HRESULT m_checkVerdict = E_FAIL;
    std::vector<CPluginLinkerFilterData*> m_instances;
    CLSID m_linkedClsid{};
    std::atomic<DWORD> m_channelsPerInstance{2};
    CSurroundConfig* m_config = nullptr;
    DWORD m_channelMask = 0;
    std::unique_ptr<SurroundConfigHolder> m_private;
    LinkerConfig m_groups[kMaxGroups];
    std::atomic<DWORD> m_groupCount{0};
    std::vector<AutomationParam> m_params;
    ILinkerCallback* m_hostCallback = nullptr;
    std::unique_ptr<PersistFaceObject> m_persist;
    // The guard between list changes and the parameter calls.
    std::atomic<LONG> m_busy{0};
    std::atomic<LONG> m_readers{0};
    std::atomic<std::thread::id> m_writer{};
};
