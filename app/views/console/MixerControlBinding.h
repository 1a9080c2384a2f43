// The link of one console control to its automatable parameter: a widget connection in the
// project's automation document. Values the parameter's group sends reach the control on the UI
// thread; the control's changes go to the group; a touch punches the group in and out.
#pragma once

#include <atomic>

#include "app/views/strips/controls/DeferredNotify.h"
#include "app/views/strips/controls/WidgetParamConnection.h"

class CNWControl;

struct MixerBindingArgs {
    const GUID* container = nullptr;
    LONG containerNumber = 0;
    const GUID* parameterType = nullptr;
    DWORD parameterNumber = 0xFFFFFFFFu;
    double neutral = 0.0;
    double initial = 0.0;
    BOOL switchConnection = FALSE;
    BOOL twoState = FALSE;
    // A hosted plug-in's parameter is told apart by its instance and class (null: a strip's own).
    const GUID* containerGuid = nullptr;
    const GUID* category = nullptr;
    const GUID* categoryClsid = nullptr;
};

class CMixerControlBinding final : public CStripWidgetAdvise, public IDeferredNotifyWidget {
public:
    explicit CMixerControlBinding(CNWControl* control);
    ~CMixerControlBinding();
    CMixerControlBinding(const CMixerControlBinding&) = delete;
    CMixerControlBinding& operator=(const CMixerControlBinding&) = delete;

    // E_ACCESSDENIED without an automation document; the connection's failure otherwise.
    HRESULT Connect(IUnknown* automationDoc, const MixerBindingArgs& args);
    BOOL IsConnected() const { return m_connection != nullptr; }
    BOOL IsTwoState() const { return m_args.twoState; }
    const GUID& GetParameterType() const { return m_parameterType; }
    DWORD GetParameterNumber() const { return m_args.parameterNumber; }
    CWidgetParamConnection* GetConnection() const { return m_connection; }

    // The control's value (normalised over its range) to the group; E_UNEXPECTED unconnected.
    HRESULT SendValue(double value);
    HRESULT PunchIn() { return Punch(TRUE); }
    HRESULT PunchOut() { return Punch(FALSE); }
    // The connection's current value into the control (E_UNEXPECTED unconnected).
    HRESULT Resync();

    // ---- What the connection calls ----
    HRESULT GetRange(double* minimum, double* maximum) override;
    HRESULT SetValue(double value) override;
    HRESULT GetValue(double* value) override;
    HRESULT EnableRecord(BOOL) override { return S_OK; }
    HRESULT SetGang(const void* gangData) override;
    BOOL IsContinuous() override { return !m_args.twoState; }
    HRESULT EnableAutomation(BOOL) override { return S_OK; }
    HRESULT OnDeferredNotify() override;
    HRESULT OnConnectionUnadvised(IParamConnection*) override { return S_OK; }
    HRESULT OnConnectionAdvised(IParamConnection*) override { return S_OK; }
    HRESULT SetPunched(BOOL punchedIn) override;
    HRESULT SetConnectionMode(LONG) override { return S_OK; }

private:
    HRESULT Punch(BOOL in);

    CNWControl* m_control;
    CWidgetParamConnection* m_connection = nullptr;
    MixerBindingArgs m_args;
    GUID m_parameterType{};
    std::atomic<double> m_requested{0.0};
    BOOL m_registered = FALSE;
};
