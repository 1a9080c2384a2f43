// A remote-control input connection: a parameter connection in the automation document that a
// MIDI message moves. The manager hands it the messages registered for its key on the window
// thread; it turns one into a value in [0, 1] (absolute, toggled or relative) and notifies its
// parameter's group, which moves the parameter and every other connection of it.
#pragma once

#include <map>

#include "model/ParamConnectionTemplate.h"
#include "model/engine/RemoteConnections.h"
#include "surfaces/BaseMidiConnection.h"
#include "surfaces/MidiOutConnection.h"

class CEvent;
class CMidiInConnectionMgr;

class CMidiInConnectionImpl final : public CParamConnection<IParamConnection>,
                                    public CMidiInConnection,
                                    public CBaseMidiConnection {
public:
    enum : DWORD { MODE_ABSOLUTE = 0, MODE_TOGGLE = 1, MODE_RELATIVE_STEP = 2, MODE_RELATIVE_SCALE = 3 };

    // A connection registered with the document, with one reference, not yet registered with the
    // manager. E_POINTER without out or document, E_UNEXPECTED without a manager.
    static HRESULT Create(IUnknown* document, CMidiInConnectionMgr* manager, CMidiInConnectionImpl** out);

    // One object, one identity: both faces answer through the parameter connection's.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // Registered connections are taken out of the manager and put back under their new key.
    HRESULT SetMsgType(DWORD type) override;
    HRESULT SetCtrlNum(WORD number) override;
    HRESULT SetNoteNum(WORD number) override;
    HRESULT SetNrpnNum(WORD number) override;
    HRESULT SetRpnNum(WORD number) override;
    HRESULT SetChannel(WORD channel) override;
    HRESULT SetPort(WORD port) override;
    HRESULT SetSysxPrefix(const BYTE* bytes, DWORD count) override;
    void SetLastValue(double value) override;
    double GetLastDelta() const { return m_lastDelta; }

    // E_INVALIDARG for a mode above 3.
    HRESULT SetMode(DWORD mode);
    DWORD GetMode() const { return m_mode; }
    // An omni connection is registered on all sixteen channels.
    HRESULT SetOmni(BOOL omni);
    BOOL IsOmni() const { return m_omni; }
    void SetTransient(BOOL transient) { m_transient = transient ? TRUE : FALSE; }
    BOOL IsTransient() const { return m_transient; }
    // The step or factor for a received value (its low 16 bits).
    void SetStep(WORD received, float step) { m_steps[received] = step; }
    void SetScale(WORD received, float factor) { m_scales[received] = factor; }
    void ClearMaps() {
        m_steps.clear();
        m_scales.clear();
    }
    BOOL GetEchoToAll() const { return m_echoToAll; }
    BOOL SetEchoToAll(BOOL echo) {
        const BOOL was = m_echoToAll;
        m_echoToAll = echo ? TRUE : FALSE;
        return was;
    }
    BOOL IsRegistered() const { return m_registered; }
    void MarkRegistered(BOOL registered) { m_registered = registered ? TRUE : FALSE; }
    // S_FALSE when already (not) registered, E_FAIL without a manager, else the manager's answer.
    HRESULT Register();
    HRESULT Unregister();
    CMidiInConnectionMgr* GetManager() const { return m_manager; }
    // The manager goes: the connection keeps no pointer to it.
    void ForgetManager() {
        m_manager = nullptr;
        m_registered = FALSE;
    }

    // The feedback the connection sends its controller when the parameter moves otherwise.
    const CMidiOutConnection& GetFeedback() const { return m_feedback; }
    // The input device its last message came on (IMidiFeedbackOut::kAnyInput before one).
    DWORD GetHeardDevice() const { return m_heardDevice; }

    // The window thread's handling of what the manager found under the connection's key.
    void HandleShortEvent(const CEvent& event);
    BOOL HandleSysxEvent(const BYTE* bytes, DWORD length);
    void HandleNoteOff(BYTE note, BYTE channel);

    // The saved form; taking one back refuses what no setter would accept.
    HRESULT GetRecord(MidiInRecord* record);
    HRESULT ApplyRecord(const MidiInRecord& record);

    // The remote-control list's calls.
    void Save(CFile* file, CSeq* project, LONG* result) override;
    void Load(CFile* file, CSeq* project, LONG* result) override;
    IConnectionOwner* GetOwner() override;
    BOOL BelongsToProject(CSeq* project) override;
    void SwitchOn() override { SetInactive(FALSE); }
    void ClearPending() override {}
    // Joins its parameter's group (one read from a file has none yet) and listens.
    void Start() override;
    void Detach() override;

    STDMETHOD(GetParamInfo)(_MP_PARAMINFO* info) override;
    STDMETHOD(OnAdvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnUnadvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnNotify)(double value) override;
    STDMETHOD(OnModeChange)(LONG) override { return S_OK; }
    STDMETHOD(OnReset)() override { return S_OK; }
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnEnableGroup)(BOOL) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnEndRecord)() override { return S_OK; }
    STDMETHOD(OnPunchIn)(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHOD(OnPunchOut)(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }

private:
    CMidiInConnectionImpl() = default;
    ~CMidiInConnectionImpl() override;
    // Out of the manager, change, back in: what a key-changing setter does.
    template <class Change>
    HRESULT Rekey(Change change);
    DWORD Toggled() const { return GetLastValue() < 0.5 ? 1 : 0; }
    // A relative or absolute value from a controller-like message of range top.
    BOOL ControllerValue(int value, int top, double* v) const;
    void Deliver(double value);

    CMidiInConnectionMgr* m_manager = nullptr;  // not counted
    BOOL m_registered = FALSE;
    DWORD m_mode = MODE_ABSOLUTE;
    BOOL m_omni = FALSE;
    std::map<WORD, float> m_scales;
    std::map<WORD, float> m_steps;
    BOOL m_transient = FALSE;
    double m_reserved = 0.0;
    double m_lastDelta = 0.0;
    BOOL m_echoToAll = TRUE;
    CMidiOutConnection m_feedback;
    DWORD m_heardDevice = IMidiFeedbackOut::kAnyInput;
};
