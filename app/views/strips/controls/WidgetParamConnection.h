// The connection of one on-screen control to its parameter's group in the automation document:
// values the group sends reach the control mapped into its range, values the user sets go to the
// group (which passes them to the parameter's other connections), and the group's automation,
// record, punch and gang states are relayed for the control to draw.
#pragma once

#include "model/ParamConnectionTemplate.h"

#include <mutex>

// What the connection calls on its control. Values are in the control's own range.
class CStripWidgetAdvise {
public:
    virtual HRESULT GetRange(double* minimum, double* maximum) = 0;
    // Shows the value; never notifies back. May be called from any thread.
    virtual HRESULT SetValue(double value) = 0;
    virtual HRESULT GetValue(double* value) = 0;
    virtual HRESULT EnableRecord(BOOL enabled) = 0;
    // Null: not ganged; else the first 32-bit word of the block is the gang's colour.
    virtual HRESULT SetGang(const void* gangData) = 0;
    virtual BOOL IsContinuous() = 0;
    virtual HRESULT EnableAutomation(BOOL enabled) = 0;
    virtual HRESULT OnDeferredNotify() = 0;
    virtual HRESULT OnConnectionUnadvised(IParamConnection* connection) = 0;
    virtual HRESULT OnConnectionAdvised(IParamConnection* connection) = 0;
    virtual HRESULT SetPunched(BOOL punchedIn) = 0;
    virtual HRESULT SetConnectionMode(LONG offsetMode) = 0;

protected:
    ~CStripWidgetAdvise() = default;
};

inline constexpr GUID GUID_WidgetConnection = {0xb7bdd956, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID GUID_SwitchWidgetConnection = {0x86fb67ff, 0x6838, 0x415d, {0xaa, 0xde, 0xe4, 0x8e, 0x4e, 0x03, 0xe5, 0xf7}};
inline constexpr GUID GUID_UnboundConnection = {0xf35a36a3, 0x276d, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
inline constexpr GUID GUID_StripParamCategory = {0xb7bdd966, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

class IWidgetParamConnection;


class CWidgetParamConnection final : public CParamConnection<IParamConnection> {
public:
    // E_POINTER for a null out or document; the first reference for the caller.
    static HRESULT CreateInstance(CWidgetParamConnection** out, IUnknown* automationDoc, IUnknown* outer);

    STDMETHOD(BindToConnectionGroup)() override;
    STDMETHOD(GetParamInfo)(_MP_PARAMINFO* info) override;
    STDMETHOD(OnAdvise)(IParamConnection* connection) override;
    STDMETHOD(OnUnadvise)(IParamConnection* connection) override;
    STDMETHOD(OnNotify)(double value) override;
    STDMETHOD(OnModeChange)(int32_t offsetMode) override;
    STDMETHOD(OnReset)() override;
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnEnableGroup)(int32_t enabled) override;
    STDMETHOD(OnEnableRecord)(int32_t enabled) override;
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnEndRecord)() override { return S_OK; }
    STDMETHOD(OnPunchIn)(LONGLONG, PUNCH_TYPE) override;
    STDMETHOD(OnPunchOut)(LONGLONG, PUNCH_TYPE) override;
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup* group, IParamGang* gang) override;
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup* group, IParamGang* gang) override;
    virtual HRESULT Initialize();

    CStripWidgetAdvise* GetWidget() const;
    // E_INVALIDARG outside 0 .. 1. Without includeSelf the group does not echo the value here.
    HRESULT NotifyValue(double value, BOOL includeSelf);
    HRESULT GetAutomationValue(double* value);
    HRESULT RefreshWidget();
    HRESULT SetGroupEnabled(BOOL enabled);
    HRESULT EnableRecord(BOOL enabled);
    HRESULT IsGroupEnabled();
    HRESULT IsRecordEnabled();
    HRESULT HasEnvelope();
    BOOL HasEnvelopeFlag() const { return m_hasEnvelope; }
    BOOL IsSwitchType();
    HRESULT GetGang(IParamGang** gang);
    HRESULT IsGanged();
    HRESULT JoinGang(IParamGang* gang);
    HRESULT JoinGangByIndex(fwauto::IParamGangs* gangs, int index);
    HRESULT JoinGangById(fwauto::IParamGangs* gangs, GUID* id);
    HRESULT LeaveGang();
    HRESULT SuspendGang();
    HRESULT ResumeGang();
    HRESULT DetachWidget(BOOL keepAdvised);
    BOOL KeepsAdvised() const { return m_keepAdvised; }
    HRESULT Disconnect(BOOL honourKeep);

    // The face the windowless controls' touch and value code holds: one reference of this
    // connection, given back with its Release.
    IWidgetParamConnection* GetControlFace();

private:
    friend HRESULT CreateWidgetParamConnection(LPCWSTR, double, const GUID*, const GUID*, LONG, const GUID*,
                                               const GUID*, const GUID*, const GUID*, DWORD, CStripWidgetAdvise*,
                                               IUnknown*, CWidgetParamConnection**);
    class ControlFace;
    CWidgetParamConnection();
    ~CWidgetParamConnection() override;
    IParamConnectionGroup* Group();  // a reference, or null
    HRESULT ShowNormalised(double value);

    mutable std::recursive_mutex m_widgetLock;
    CStripWidgetAdvise* m_widget = nullptr;
    IParamGang* m_gang = nullptr;
    IParamGang* m_suspendedGang = nullptr;
    BOOL m_keepAdvised = FALSE;
    BOOL m_hasEnvelope = FALSE;
    ControlFace* m_face = nullptr;
};

// A widget connection labelled with the parameter's attributes, showing the neutral value on its
// widget; one reference for the caller, null on any failure (the failing step's code).
HRESULT CreateWidgetParamConnection(LPCWSTR name, double neutral, const GUID* connectionType, const GUID* containerId,
                                    LONG containerNumber, const GUID* containerGuid, const GUID* categoryId,
                                    const GUID* categoryClsid, const GUID* parameterType, DWORD parameterNumber,
                                    CStripWidgetAdvise* widget, IUnknown* automationDoc, CWidgetParamConnection** out);
