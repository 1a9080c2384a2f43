// What the buses and the hardware renderer use of the automation server: the document that makes
// audio parameter connections, the connections themselves and the groups they join, and the
// topology manager's answers the bus needs while it builds its lists. The server and the topology
// manager implement these; GetAbsentBusAutomation stands in until the server exists.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

class CSurroundConfig;
struct IBusParamConnection;

// An automation connection group: the value, offset, record and enable state that every
// connection with the same attributes shares. Handed out with a reference.
struct IBusParamGroup : public IUnknown {
    STDMETHOD(GetValue)(double* value) PURE;
    STDMETHOD(GetOffsetValue)(double* value) PURE;
    STDMETHOD(GetCurrentValue)(double* value) PURE;
    // S_OK when enabled.
    STDMETHOD(IsGroupEnabled)() PURE;
    STDMETHOD(EnableGroup)(BOOL enable) PURE;
    // S_OK while recording.
    STDMETHOD(IsRecordEnabled)() PURE;
    STDMETHOD(EnableRecord)(BOOL enable) PURE;
    STDMETHOD(Notify)(IBusParamConnection* source, double value, BOOL force) PURE;
    STDMETHOD(NotifyEx)(IBusParamConnection* source, double envelopeValue, double valueOffset) PURE;
    STDMETHOD(Unadvise)(IBusParamConnection* connection) PURE;
};

// One audio parameter connection; its owner deletes it.
struct IBusParamConnection {
    virtual ~IBusParamConnection() = default;
    virtual HRESULT GetConnectionType(GUID* type) = 0;
    virtual HRESULT GetParameterAttributes(GUID* type, DWORD* number) = 0;
    virtual HRESULT GetNeutralValue(double* value) = 0;
    virtual HRESULT SetNeutralValue(double value) = 0;
    virtual HRESULT SetInitialOffset(double value) = 0;
    virtual HRESULT BindToConnectionGroup() = 0;
    // The group with a reference; null and S_FALSE when the connection has none.
    virtual HRESULT GetConnectionGroup(IBusParamGroup** group) = 0;
    // The value playback and the user interface keep up to date; a plain read, any thread.
    virtual double CurrentValue() = 0;
    // The automation server's connection object behind it (no reference added), which the mixer's
    // parameter collections take; null when there is none.
    virtual IUnknown* GetEngineConnection() = 0;
};

// The attributes a connection is made with.
struct BusParamAttributes {
    CString name;
    double neutral = 0.0;
    GUID connectionType{};
    GUID containerId{};
    LONG containerNumber = 0;
    GUID containerGuid{};
    GUID category{};
    GUID categoryClass{};
    GUID parameterType{};
    DWORD parameterNumber = 0xFFFFFFFFu;
};

// The automation document as the graph's nodes reach it.
struct IBusAutomationDoc {
    // A new connection with the attributes set, not yet bound to a group.
    virtual HRESULT CreateParamConnection(const BusParamAttributes& attributes, IBusParamConnection** connection) = 0;

protected:
    ~IBusAutomationDoc() = default;
};

// What a bus asks its topology manager while it builds its lists.
struct IBusTopology {
    // S_OK when that output of that bus feeds a surround bus or the renderer's surround input.
    virtual HRESULT IsSurroundDestination(LONG busId, LONG outputStreamId) = 0;
    // The topology's configuration; null when there is none.
    virtual CSurroundConfig* GetSurroundConfig() = 0;

protected:
    ~IBusTopology() = default;
};

// Gives the bus face of a project's automation document (the graph's automation host) for as
// long as the graph lives.
struct IBusAutomationSource {
    // Null when the document cannot serve the buses.
    virtual IBusAutomationDoc* OpenBusAutomation(IUnknown* automationDoc) = 0;
    virtual void CloseBusAutomation(IBusAutomationDoc* document) = 0;

protected:
    ~IBusAutomationSource() = default;
};

// The connection type whose connections are never bound to a group.
extern const GUID kUnboundParamConnectionType;

// Until the automation server exists: makes no connection (E_NOTIMPL) and logs that once.
IBusAutomationDoc* GetAbsentBusAutomation();
