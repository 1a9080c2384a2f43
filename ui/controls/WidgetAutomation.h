// CWidgetAutomationImpl: binds one windowless control to an automatable parameter through a
// widget parameter connection. The connection updates the control through CWidgetAdvise; the
// host sends the control's changes and touches (punch in and out) through the binding.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/Errors.h"

class CNWControl;

// What a connection calls on its widget.
class CWidgetAdvise {
public:
    virtual ~CWidgetAdvise() = default;
    virtual HRESULT GetRange(double* minimum, double* maximum) = 0;
    virtual HRESULT SetValue(double v) = 0;
    virtual HRESULT GetValue(double* v) = 0;
    virtual HRESULT ShowWriteFrame(BOOL on) = 0;
    virtual HRESULT SetIndicator(const COLORREF* colour) = 0;
    virtual BOOL IsEnabled() = 0;
    virtual HRESULT Enable(BOOL on) = 0;
    virtual int QueryWidgetState() = 0;
    virtual int QueryWidgetState2(int) = 0;
    virtual int QueryWidgetState3(int) = 0;
    virtual int SetStateField(BOOL on) = 0;
    virtual int SetConnectionMode(BOOL on) = 0;
};

// The group of connections that punch in and out together.
class IWidgetConnectionGroup {
public:
    virtual ~IWidgetConnectionGroup() = default;
    virtual HRESULT PunchIn(void* connection, DWORD flags, int punchType) = 0;
    virtual HRESULT PunchOut(void* connection, DWORD flags, int punchType) = 0;
    virtual void Release() = 0;
};

// The widget parameter connection of the automation server, as the binding uses it.
class IWidgetParamConnection {
public:
    virtual ~IWidgetParamConnection() = default;
    virtual HRESULT SetInitialOffset(double offset) = 0;
    virtual BOOL IsInConnectionGroup() = 0;
    virtual HRESULT BindToConnectionGroup() = 0;
    virtual BOOL IsBound() = 0;
    // S_OK with a referenced group; a failure (and null) when the connection has none.
    virtual HRESULT GetConnectionGroup(IWidgetConnectionGroup** group) = 0;
    virtual HRESULT NotifyValue(double value) = 0;
    virtual HRESULT SyncWidget() = 0;
    virtual HRESULT GetParameterAttributes(DWORD* a, DWORD* b) = 0;
    virtual HRESULT GetCategoryAttributes(DWORD* a, DWORD* b) = 0;
    virtual void Unadvise() = 0;
    virtual void Release() = 0;
};

// What a connection is made from; the host passes them on unchanged.
struct WidgetConnectArgs {
    DWORD word2 = 0;
    double value3 = 0.0;
    double initialOffset = 0.0;
    GUID type{};
    DWORD word8 = 0, word9 = 0, word10 = 0;
    GUID guid11{}, guid12{};
    GUID owner{};
    DWORD word14 = 0;
    int tag = -1;
    BOOL readOnly = FALSE;
};

// Made by the host from its audio document's automation document.
class IWidgetConnectionFactory {
public:
    virtual ~IWidgetConnectionFactory() = default;
    virtual HRESULT CreateConnection(const WidgetConnectArgs& args, CWidgetAdvise* advise,
                                     IWidgetParamConnection** connection) = 0;
};

// Connections of this type are never bound to a group.
extern const GUID kUngroupedWidgetConnection;

class CWidgetAutomationImpl : public CWidgetAdvise {
public:
    explicit CWidgetAutomationImpl(CNWControl* control) : m_control(control) {}
    ~CWidgetAutomationImpl() override;
    CWidgetAutomationImpl(const CWidgetAutomationImpl&) = delete;
    CWidgetAutomationImpl& operator=(const CWidgetAutomationImpl&) = delete;

    HRESULT GetRange(double* minimum, double* maximum) override;
    HRESULT SetValue(double v) override;
    HRESULT GetValue(double* v) override;
    HRESULT ShowWriteFrame(BOOL on) override;
    HRESULT SetIndicator(const COLORREF* colour) override;
    BOOL IsEnabled() override { return !m_readOnly; }
    HRESULT Enable(BOOL on) override;
    int QueryWidgetState() override { return 0; }
    int QueryWidgetState2(int) override { return 0; }
    int QueryWidgetState3(int) override { return 0; }
    int SetStateField(BOOL on) override;
    int SetConnectionMode(BOOL on) override;

    virtual HRESULT GetParameterAttributes(DWORD* a, DWORD* b);
    virtual HRESULT GetCategoryAttributes(DWORD* a, DWORD* b);

    // E_ACCESSDENIED without a factory (no automation document).
    HRESULT Connect(IWidgetConnectionFactory* factory, const WidgetConnectArgs& args);
    HRESULT SendValue(double value);
    HRESULT BeginTouch();
    HRESULT EndTouch();
    HRESULT Sync();
    BOOL IsConnected() const { return m_connection != nullptr; }

private:
    HRESULT Punch(bool in);

    IWidgetParamConnection* m_connection = nullptr;
    CNWControl* m_control;
    bool m_readOnly = false;
};
