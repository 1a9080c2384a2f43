// Bases for the model's stand-ins of the automation server: every method of a face answers
// E_NOTIMPL, so each stand-in overrides only what its test exercises.
#pragma once

#include "model/engine/ParamConnection.h"

struct UnusedConnection : IParamConnection {
    STDMETHOD(GetID)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(SetID)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(GetName)(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetName)(LPWSTR) override { return E_NOTIMPL; }
    STDMETHOD(GetConnectionType)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(SetConnectionType)(GUID*) override { return E_NOTIMPL; }
    // E_NOTIMPL is 0x80004001, negative as an HRESULT, so a caller that checks with SUCCEEDED()
    // skips its use of the three outputs. One that ignores the result goes on with whatever its
    // own variables held before the call.
    STDMETHOD(GetContainerAttributes)(GUID*, int*, GUID*) override { return E_NOTIMPL; }
    STDMETHOD(GetContainerAttributesWithHandle)(GUID*, int*, int*, GUID*) override { return E_NOTIMPL; }
    STDMETHOD(SetContainerAttributes)(GUID*, int, GUID*) override { return E_NOTIMPL; }
    STDMETHOD(GetCategoryAttributes)(GUID*, GUID*) override { return E_NOTIMPL; }
    STDMETHOD(SetCategoryAttributes)(GUID*, GUID*) override { return E_NOTIMPL; }
    STDMETHOD(GetParameterAttributes)(GUID*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD(GetParameterName)(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetParameterAttributes)(GUID*, DWORD) override { return E_NOTIMPL; }
    STDMETHOD(SetParameterName)(LPWSTR) override { return E_NOTIMPL; }
    STDMETHOD(Lock)(int32_t) override { return E_NOTIMPL; }
    STDMETHOD(BindToConnectionGroup)() override { return E_NOTIMPL; }
    STDMETHOD(GetNeutralValue)(double*) override { return E_NOTIMPL; }
    STDMETHOD(SetNeutralValue)(double) override { return E_NOTIMPL; }
    STDMETHOD(SetInitialOffset)(double) override { return E_NOTIMPL; }
    STDMETHOD(GetCurrentValue)(double*) override { return E_NOTIMPL; }
    // No pointer is stored and no reference added, so the caller owes no Release. A variable that
    // was not set to null beforehand still holds garbage after the failure.
    STDMETHOD(GetConnectionGroup)(IParamConnectionGroup**) override { return E_NOTIMPL; }
    STDMETHOD(SetConnectionGroup)(IParamConnectionGroup*) override { return E_NOTIMPL; }
    STDMETHOD(GetParamInfo)(_MP_PARAMINFO*) override { return E_NOTIMPL; }
    STDMETHOD(OnAdvise)(IParamConnection*) override { return E_NOTIMPL; }
    STDMETHOD(OnUnadvise)(IParamConnection*) override { return E_NOTIMPL; }
    STDMETHOD(OnNotify)(double) override { return E_NOTIMPL; }
    STDMETHOD(OnModeChange)(int32_t) override { return E_NOTIMPL; }
    STDMETHOD(OnReset)() override { return E_NOTIMPL; }
    STDMETHOD(OnAddEnvelope)(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(OnEnableGroup)(int32_t) override { return E_NOTIMPL; }
    STDMETHOD(OnEnableRecord)(int32_t) override { return E_NOTIMPL; }
    STDMETHOD(OnInitRecord)() override { return E_NOTIMPL; }
    STDMETHOD(OnEndRecord)() override { return E_NOTIMPL; }
    STDMETHOD(OnPunchIn)(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(OnPunchOut)(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
    // With no out parameter, the answer travels in the HRESULT, and E_NOTIMPL equals neither S_OK
    // nor S_FALSE. Code testing == S_OK takes it as no, code testing != S_FALSE takes it as yes,
    // so override it wherever a test's path depends on the answer.
    STDMETHOD(IsEqualDoc)(IUnknown*) override { return E_NOTIMPL; }
    STDMETHOD(IsOffsetable)() override { return E_NOTIMPL; }
};

// Several signatures, such as GetID(GUID*), GetCurrentValue(double*) and OnGangAdvise, also occur
// in UnusedConnection. A class deriving from both would override both bases with one method, so a
// fake that must tell the two roles apart needs two separate objects.
struct UnusedGroup : IParamConnectionGroup {
    STDMETHOD(GetID)(GUID*) override { return E_NOTIMPL; }
    STDMETHOD(GetName)(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHOD(SetName)(LPWSTR) override { return E_NOTIMPL; }
    // No list of connections is kept and OnAdvise is not called on the argument, so the connection
    // stays unattached as far as this object is concerned. An override that stores the pointer
    // needs a matching Unadvise, or it goes on holding a connection that has left.
    STDMETHOD(Advise)(IParamConnection*) override { return E_NOTIMPL; }
    STDMETHOD(Unadvise)(IParamConnection*) override { return E_NOTIMPL; }
    STDMETHOD(UnadviseEx)(IParamConnection*, UNADVISE_OPTIONS) override { return E_NOTIMPL; }
    STDMETHOD(MergeFrom)(IParamConnectionGroup*) override { return E_NOTIMPL; }
    STDMETHOD(GetConnectionCount)(ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(EnumParamConnections)(IEnumParamConnections**) override { return E_NOTIMPL; }
    STDMETHOD(DeleteAttributes)() override { return E_NOTIMPL; }
    STDMETHOD(FindAttributes)(GUID*, GUID*, int, GUID*, GUID*, GUID*, GUID*, DWORD, CONNECTION_ATTRIBUTES**, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(GetGang)(IParamGang**) override { return E_NOTIMPL; }
    STDMETHOD(SetGang)(IParamGang*) override { return E_NOTIMPL; }
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return E_NOTIMPL; }
    STDMETHOD(GetValue)(double*) override { return E_NOTIMPL; }
    STDMETHOD(GetOffsetValue)(double*) override { return E_NOTIMPL; }
    STDMETHOD(GetCurrentValue)(double*) override { return E_NOTIMPL; }
    STDMETHOD(GetValueAt)(LONGLONG, double*) override { return E_NOTIMPL; }
    STDMETHOD(GetAutomationValueAt)(LONGLONG*, double*) override { return E_NOTIMPL; }
    STDMETHOD(SetNow)(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(EnableGroup)(int32_t) override { return E_NOTIMPL; }
    // This, HasEnvelope and IsRecordEnabled have no out parameter. Used as a bare truth value
    // E_NOTIMPL is nonzero and counts as true, while SUCCEEDED() gives false, so the outcome
    // depends on how the caller asks.
    STDMETHOD(IsGroupEnabled)() override { return E_NOTIMPL; }
    STDMETHOD(Notify)(IParamConnection*, double, int32_t) override { return E_NOTIMPL; }
    STDMETHOD(NotifyEx)(IParamConnection*, double, double) override { return E_NOTIMPL; }
    STDMETHOD(Reset)(IParamConnection*) override { return E_NOTIMPL; }
    STDMETHOD(SetNotifyMode)(int32_t) override { return E_NOTIMPL; }
    STDMETHOD(GetNotifyMode)(int32_t*) override { return E_NOTIMPL; }
    STDMETHOD(SetInitialOffset)(double) override { return E_NOTIMPL; }
    STDMETHOD(GetMappedMin)(double*) override { return E_NOTIMPL; }
    STDMETHOD(GetMappedMax)(double*) override { return E_NOTIMPL; }
    STDMETHOD(SetMappedMin)(double) override { return E_NOTIMPL; }
    STDMETHOD(SetMappedMax)(double) override { return E_NOTIMPL; }
    STDMETHOD(HasEnvelope)() override { return E_NOTIMPL; }
    STDMETHOD(InitRender)() override { return E_NOTIMPL; }
    STDMETHOD(EndRender)() override { return E_NOTIMPL; }
    STDMETHOD(SendEnvelope)(LONGLONG, LONGLONG, DWORD*, _MP_ENVELOPE_SEGMENT**, SEND_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(ResendEnvelope)(IParamConnection*, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(AddEnvelope)(IParamConnection*, DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(FlushEnvelope)(IParamConnection*, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(EnableRecord)(int32_t) override { return E_NOTIMPL; }
    STDMETHOD(IsRecordEnabled)() override { return E_NOTIMPL; }
    STDMETHOD(InitRecord)() override { return E_NOTIMPL; }
    STDMETHOD(EndRecord)() override { return E_NOTIMPL; }
    STDMETHOD(PunchIn)(IParamConnection*, LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(PunchOut)(IParamConnection*, LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(Snapshot)() override { return E_NOTIMPL; }
    STDMETHOD(SetTimeoutPunch)(IParamConnection*, int32_t, int) override { return E_NOTIMPL; }
    STDMETHOD(GetTimeoutPunch)(IParamConnection*, int32_t*, int*) override { return E_NOTIMPL; }
};

struct UnusedGroups : IParamConnectionGroups {
    // No group is made and the out pointer stays as it was. A test whose path creates groups has
    // to override this, and Find as well if the same group is looked up later.
    STDMETHOD(Create)(GUID*, LPWSTR, IParamConnectionGroup**) override { return E_NOTIMPL; }
    STDMETHOD(Delete)(IParamConnectionGroup*) override { return E_NOTIMPL; }
    STDMETHOD(Enum)(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    STDMETHOD(GetRecordEnabledCount)(ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(GetOffsetModeCount)(ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(EnumRecordEnabled)(IEnumParamConnectionGroups**) override { return E_NOTIMPL; }
    STDMETHOD(Find)(GUID*, IParamConnectionGroup**) override { return E_NOTIMPL; }
    STDMETHOD(FindByAttribute)(GUID*, GUID*, int, GUID*, GUID*, GUID*, GUID*, DWORD, LPWSTR, IEnumParamConnectionGroups**, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(FindConnectionsByAttribute)(GUID*, GUID*, int, GUID*, GUID*, GUID*, GUID*, DWORD, LPWSTR, IEnumParamConnections**, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(PunchIn)(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(PunchOut)(LONGLONG, PUNCH_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(SetNow)(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(Snapshot)(SNAPSHOT_TYPE) override { return E_NOTIMPL; }
    STDMETHOD(GetTimeoutPunchEnable)(int32_t*) override { return E_NOTIMPL; }
    STDMETHOD(SetTimeoutPunchEnable)(int32_t) override { return E_NOTIMPL; }
    STDMETHOD(SetDefaultOffsetMode)(int32_t) override { return E_NOTIMPL; }
    STDMETHOD(GetDefaultOffsetMode)(int32_t*) override { return E_NOTIMPL; }
};

// Find and Enum also occur in UnusedGroups, but with other pointer types: Find takes an
// IParamConnectionGroup** there and an IParamConnection** here. They are separate virtual
// functions, so a class deriving from both must override each; overriding one leaves the other
// failing.
struct UnusedConnections : IParamConnections {
    STDMETHOD(Add)(IParamConnection*) override { return E_NOTIMPL; }
    STDMETHOD(Enum)(IEnumParamConnections**) override { return E_NOTIMPL; }
    STDMETHOD(Find)(GUID*, IParamConnection**) override { return E_NOTIMPL; }
    STDMETHOD(GetCount)(unsigned int*) override { return E_NOTIMPL; }
    STDMETHOD(FindByAttribute)(GUID*, GUID*, int, GUID*, GUID*, GUID*, GUID*, DWORD, LPWSTR, IEnumParamConnections**, ULONG*) override { return E_NOTIMPL; }
    STDMETHOD(Remove)(IParamConnection*) override { return E_NOTIMPL; }
    STDMETHOD(Update)(IParamConnection*) override { return E_NOTIMPL; }
    STDMETHOD(UpdateLock)(IParamConnection*) override { return E_NOTIMPL; }
};

struct UnusedDoc : IAutomationDoc {
    STDMETHOD(SetAutomationMode)(AUTOMATION_MODE) override { return E_NOTIMPL; }
    STDMETHOD(GetAutomationMode)(AUTOMATION_MODE*) override { return E_NOTIMPL; }
    STDMETHOD(SetRenderMode)(AUTOMATION_RENDERMODE) override { return E_NOTIMPL; }
    STDMETHOD(GetRenderMode)(AUTOMATION_RENDERMODE*) override { return E_NOTIMPL; }
    STDMETHOD(SetLoopProperties)(int32_t, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetLoopProperties)(int32_t*, LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHOD(SetRecordMode)(AUTOMATION_RECORDMODE) override { return E_NOTIMPL; }
    STDMETHOD(GetRecordMode)(AUTOMATION_RECORDMODE*) override { return E_NOTIMPL; }
    STDMETHOD(SetPunchIn)(LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(SetPunchOut)(LONGLONG) override { return E_NOTIMPL; }
    STDMETHOD(GetPunchIn)(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHOD(GetPunchOut)(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHOD(SetTimeServer)(fwauto::ITimeConvert*) override { return E_NOTIMPL; }
    // The converter pointer is not even cleared, so the caller's variable must start as null for a
    // later null check to mean anything.
    STDMETHOD(GetTimeServer)(fwauto::ITimeConvert**) override { return E_NOTIMPL; }
    STDMETHOD(CreateContainerHandle)(GUID*, int, int*) override { return E_NOTIMPL; }
    STDMETHOD(CreateContainerHandleAs)(GUID*, int, int) override { return E_NOTIMPL; }
    STDMETHOD(GetContainerHandle)(GUID*, int, int*) override { return E_NOTIMPL; }
    STDMETHOD(GetContainerNumber)(GUID*, int, int*) override { return E_NOTIMPL; }
    STDMETHOD(HandleExists)(GUID*, int) override { return E_NOTIMPL; }
    STDMETHOD(ContainerExists)(GUID*, int) override { return E_NOTIMPL; }
    STDMETHOD(OnQuickGangCreated)(IParamGang*) override { return E_NOTIMPL; }
    STDMETHOD(OnQuickGangDeleted)() override { return E_NOTIMPL; }
    STDMETHOD(QuickGangEngage)(GUID*, int) override { return E_NOTIMPL; }
    STDMETHOD(QuickGangDisengage)() override { return E_NOTIMPL; }
    STDMETHOD(IsQuickGanged)() override { return E_NOTIMPL; }
    STDMETHOD(GetHandleMapSize)(GUID*, int*) override { return E_NOTIMPL; }
    STDMETHOD(GetHandleMapPair)(GUID*, int, int*, int*) override { return E_NOTIMPL; }
};
