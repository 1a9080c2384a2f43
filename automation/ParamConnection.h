// The faces of the automation server that the project calls: parameter connections, the
// connection groups they join, the document's two collections and its container handles.
// Declarations only; the server implements them.
#pragma once

#include "platform/com/Unknown.h"

// A DirectX media-parameter envelope segment (32 bytes).
struct _MP_ENVELOPE_SEGMENT {
    LONGLONG rtStart;
    LONGLONG rtEnd;
    float valStart;
    float valEnd;
    DWORD iCurve;
    DWORD flags;
};
typedef _MP_ENVELOPE_SEGMENT MP_ENVELOPE_SEGMENT;
static_assert(sizeof(_MP_ENVELOPE_SEGMENT) == 32, "envelope segments are 32 bytes");

struct IParamConnectionGroup;
struct IEnumParamConnections;

// The connection face; the IID is the one the connection template answers with its primary face.
inline constexpr IID IID_IParamConnection = {0x8f306b08, 0x9160, 0x4520, {0xab, 0xa2, 0xcb, 0x83, 0xd6, 0x6b, 0x80}};
inline constexpr IID IID_IParamConnectionEnvelope = {0xda8cfb52, 0xfaa7, 0x11d3, {0x85, 0x43, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
// IIDs of the in-process server faces.
inline constexpr IID IID_IParamConnectionGroup = {0xa354321f, 0xcad0, 0x4ac6, {0xb7, 0x41, 0x68, 0x74, 0x51, 0x40, 0x48, 0x63}};
inline constexpr IID IID_IParamConnections = {0x4ff526d2, 0x86d2, 0x4deb, {0x93, 0x90, 0xf1, 0xf3, 0x40, 0x87, 0x53, 0xbe}};
inline constexpr IID IID_IParamConnectionGroups = {0x76af8f6e, 0xe7c6, 0x40c7, {0xb6, 0x56, 0xd9, 0x03, 0x7d, 0x8d, 0x67, 0xbf}};
inline constexpr IID IID_IAutomationDoc = {0x3de9c473, 0x96f2, 0x40ce, {0x88, 0x3b, 0x82, 0x06, 0x99, 0x2e, 0x09, 0xe6}};
inline constexpr IID IID_IEnumParamConnectionGroups = {0x4732a5ef, 0xc9ac, 0x4fcd, {0xb7, 0x5a, 0xc8, 0xba, 0xbe, 0x85, 0xb9, 0xb8}};
inline constexpr IID IID_IEnumParamConnections = {0x94b9d33e, 0x744e, 0x44a2, {0x86, 0x23, 0x0a, 0x20, 0xbb, 0xcd, 0xeb, 0xdd}};

// Container handle and number meaning "none".
inline constexpr LONG kNoContainerHandle = static_cast<LONG>(0x80000000u);

// The attributes by which a connection finds its group (the type library's 104-byte record).
struct CONNECTION_ATTRIBUTES {
    GUID guidTypeID;
    GUID guidContainerID;
    LONG nContainerNum;
    GUID guidContainerGUID;
    GUID guidCategoryID;
    GUID guidCategoryClsid;
    GUID guidParameterType;
    DWORD dwParameterNum;
};
static_assert(sizeof(CONNECTION_ATTRIBUTES) == 104, "the server's attribute record is 104 bytes");

struct IParamConnection : public IUnknown {
    STDMETHOD(GetID)(GUID* id) PURE;
    STDMETHOD(SetID)(GUID* id) PURE;
    STDMETHOD(GetName)(LPWSTR* name) PURE;
    STDMETHOD(SetName)(LPWSTR name) PURE;
    STDMETHOD(GetConnectionType)(GUID* type) PURE;
    STDMETHOD(SetConnectionType)(GUID* type) PURE;
    STDMETHOD(GetContainerAttributes)(GUID* containerId, LONG* number, GUID* id) PURE;
    STDMETHOD(GetContainerAttributesWithHandle)(GUID* containerId, LONG* number, LONG* handle, GUID* id) PURE;
    STDMETHOD(SetContainerAttributes)(GUID* containerId, LONG number, GUID* id) PURE;
    STDMETHOD(GetCategoryAttributes)(GUID* category, GUID* clsid) PURE;
    STDMETHOD(SetCategoryAttributes)(GUID* category, GUID* clsid) PURE;
    STDMETHOD(GetParameterAttributes)(GUID* type, DWORD* number) PURE;
    STDMETHOD(GetParameterName)(LPWSTR* name) PURE;
    STDMETHOD(SetParameterAttributes)(GUID* type, DWORD number) PURE;
    STDMETHOD(SetParameterName)(LPWSTR name) PURE;
    STDMETHOD(Lock)(BOOL lock) PURE;
    STDMETHOD(BindToConnectionGroup)() PURE;
    STDMETHOD(GetNeutralValue)(double* value) PURE;
    STDMETHOD(SetNeutralValue)(double value) PURE;
    STDMETHOD(SetInitialOffset)(double value) PURE;
    STDMETHOD(GetCurrentValue)(double* value) PURE;
    STDMETHOD(GetConnectionGroup)(IParamConnectionGroup** group) PURE;
    STDMETHOD(SetConnectionGroup)(IParamConnectionGroup* group) PURE;
    STDMETHOD(GetParamInfo)(void* info) PURE;
    // Notifications from the group.
    STDMETHOD(OnAdvise)(IParamConnectionGroup* group) PURE;
    STDMETHOD(OnUnadvise)(IParamConnectionGroup* group) PURE;
    STDMETHOD(OnNotify)(double value) PURE;
    STDMETHOD(OnReset)() PURE;
    STDMETHOD(OnAddEnvelope)(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) PURE;
    STDMETHOD(OnFlushEnvelope)(LONGLONG start, LONGLONG end) PURE;
    STDMETHOD(OnInitRecord)() PURE;
    STDMETHOD(OnEndRecord)() PURE;
    STDMETHOD(OnPunchIn)(LONGLONG start, DWORD punchType) PURE;
    STDMETHOD(OnPunchOut)(LONGLONG end, DWORD punchType) PURE;
    STDMETHOD(OnModeChange)(LONG mode) PURE;
    STDMETHOD(OnEnableGroup)(BOOL enabled) PURE;
    STDMETHOD(OnEnableRecord)(BOOL enabled) PURE;
    STDMETHOD(OnGangAdvise)(IUnknown* gang) PURE;
    STDMETHOD(OnGangUnadvise)(IUnknown* gang) PURE;
    // S_OK when doc is the connection's document, S_FALSE when not.
    STDMETHOD(IsEqualDoc)(IUnknown* doc) PURE;
    STDMETHOD(IsOffsetable)() PURE;
};

struct IParamConnectionEnvelope : public IParamConnection {
    // The segments of [start, end): *count holds the records in *segments on entry, of which the
    // first kept stay; the array may be reallocated with the task allocator.
    STDMETHOD(GetEnvelope)(LONGLONG start, LONGLONG end, DWORD* count, _MP_ENVELOPE_SEGMENT** segments, DWORD kept) PURE;
    STDMETHOD(GetValueAt)(LONGLONG* refTime, double* value) PURE;
};

struct IEnumParamConnections : public IUnknown {
    STDMETHOD(Next)(ULONG count, IParamConnection** out, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumParamConnections** out) PURE;
};

struct IParamConnectionGroup : public IUnknown {
    STDMETHOD(Advise)(IParamConnection* connection) PURE;
    STDMETHOD(Unadvise)(IParamConnection* connection) PURE;
    STDMETHOD(GetConnectionCount)(ULONG* count) PURE;
    STDMETHOD(EnumParamConnections)(IEnumParamConnections** out) PURE;
    STDMETHOD(GetValue)(double* value) PURE;
    STDMETHOD(GetValueAt)(LONGLONG* refTime, double* value) PURE;
    // S_FALSE (output untouched) when the group has no initial offset.
    STDMETHOD(GetOffsetValue)(double* value) PURE;
    STDMETHOD(SetInitialOffset)(double value) PURE;
    STDMETHOD(SetNotifyMode)(LONG offsetMode) PURE;
    STDMETHOD(EnableGroup)(LONG enabled) PURE;
    STDMETHOD(IsGroupEnabled)() PURE;
    STDMETHOD(Notify)(IParamConnection* source, double value, LONG force) PURE;
    STDMETHOD(NotifyEx)(IParamConnection* source, double envelopeValue, double valueOffset) PURE;
    STDMETHOD(GetCurrentValue)(double* value) PURE;
    STDMETHOD(EnableRecord)(BOOL enable) PURE;
    STDMETHOD(IsRecordEnabled)() PURE;
    STDMETHOD(PunchIn)() PURE;
    STDMETHOD(PunchOut)() PURE;
    STDMETHOD(FlushEnvelope)(IParamConnection* connection, LONGLONG refTimeStart, LONGLONG refTimeEnd) PURE;
    STDMETHOD(ResendEnvelope)(IParamConnection* connection, LONGLONG refTimeStart) PURE;
    STDMETHOD(GetGang)(IUnknown** gang) PURE;
};

struct IEnumParamConnectionGroups : public IUnknown {
    STDMETHOD(Next)(ULONG count, IParamConnectionGroup** out, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumParamConnectionGroups** out) PURE;
};

// The document's connection collection; every connection registers itself in it.
struct IParamConnections : public IUnknown {
    STDMETHOD(Add)(IParamConnection* connection) PURE;
    STDMETHOD(Remove)(IParamConnection* connection) PURE;
    STDMETHOD(UpdateLock)(IParamConnection* connection) PURE;
    STDMETHOD(Update)(IParamConnection* connection) PURE;
};

// The document's group collection. Open attributes are passed as GUID_NULL, number -1 (as
// 0xFFFFFFFF) and a null name.
struct IParamConnectionGroups : public IUnknown {
    STDMETHOD(FindByAttribute)(const GUID* connectionType, const GUID* containerType, LONG containerNumber,
                               const GUID* containerId, const GUID* category, const GUID* clsid,
                               const GUID* parameterType, DWORD parameterNumber, LPCWSTR parameterName,
                               IEnumParamConnectionGroups** out, ULONG* count) PURE;
    STDMETHOD(FindConnectionsByAttribute)(const GUID* connectionType, const GUID* containerType, LONG containerNumber,
                                          const GUID* containerId, const GUID* category, const GUID* clsid,
                                          const GUID* parameterType, DWORD parameterNumber, LPCWSTR parameterName,
                                          IEnumParamConnections** out, ULONG* count) PURE;
    STDMETHOD(Create)(GUID* id, LPWSTR name, IParamConnectionGroup** out) PURE;
    // With a null output only answers whether any group is offsetable (S_OK) or not (S_FALSE).
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups** out) PURE;
    STDMETHOD(GetOffsetModeCount)(DWORD* count) PURE;
    STDMETHOD(GetDefaultOffsetMode)(LONG* mode) PURE;
};

struct IAutomationDoc : public IUnknown {
    STDMETHOD(GetContainerHandle)(GUID* containerType, LONG number, LONG* handle) PURE;
    STDMETHOD(CreateContainerHandle)(GUID* containerType, LONG number, LONG* handle) PURE;
    STDMETHOD(CreateContainerHandleAs)(GUID* containerType, LONG number, LONG handle) PURE;
    STDMETHOD(GetContainerNumber)(GUID* containerType, LONG handle, LONG* number) PURE;
};
