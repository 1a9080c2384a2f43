// The automation server's type library: enumerations, records and interfaces, in slot order. The
// server implements them and its callers reach them; the project through model/engine/ParamConnection.h
// and NamedGuids.h.
#pragma once

#include "foundation/CurveTypes.h"
#include "foundation/TimeConvert.h"
#include "platform/com/Unknown.h"

struct IStream;

namespace fwauto {

enum AUTOMATION_MODE : int32_t { AUTOMATION_MODE_NONE = 0, AUTOMATION_MODE_LIVE = 1, AUTOMATION_MODE_READWRITE = 2 };
// The named modes between NONE and ALL are single bits, so they combine: CLIP, TRACK and BUS give
// 1 + 2 + 8 = 11. The | operator yields an integer, which needs a cast back to the enumeration.
// ALL is 0xFFFF and so also covers bits without a name here.
enum AUTOMATION_RENDERMODE : int32_t {
    AUTOMATION_RENDERMODE_NONE = 0,
    AUTOMATION_RENDERMODE_CLIP = 1,
    AUTOMATION_RENDERMODE_TRACK = 2,
    AUTOMATION_RENDERMODE_AUX_OBSOLETE = 4,
    AUTOMATION_RENDERMODE_BUS = 8,
    AUTOMATION_RENDERMODE_EFFECTS = 256,
    AUTOMATION_RENDERMODE_MIXER = 512,
    AUTOMATION_RENDERMODE_ALL = 65535
};
// Plain numbers, not bits. Zero is TOUCH, so a zeroed variable does not mean recording is off;
// that is DISABLED, 3.
enum AUTOMATION_RECORDMODE : int32_t {
    AUTOMATION_RECORDMODE_TOUCH = 0,
    AUTOMATION_RECORDMODE_OVERWRITE = 1,
    AUTOMATION_RECORDMODE_AUTOPUNCH = 2,
    AUTOMATION_RECORDMODE_DISABLED = 3
};
enum GANG_MAPPINGMODE : int32_t { GANG_MAPPINGMODE_ABSOLUTE = 0, GANG_MAPPINGMODE_RELATIVE = 1, GANG_MAPPINGMODE_CUSTOM = 2 };
enum SEND_TYPE : int32_t { SEND = 0, LOOP = 1, PREROLL = 2 };
// REFTIME is zero and has no bit of its own: test for it with ==, not with a mask.
enum PUNCH_TYPE : int32_t { PUNCH_REFTIME = 0, PUNCH_NOW = 1, PUNCH_RESERVED = 2, PUNCH_OVERWRITE = 4 };
enum UNADVISE_OPTIONS : int32_t { UNADVISE_DEFAULT = 0, UNADVISE_KEEP_GROUP = 1, UNADVISE_KEEP_ATTRIBUTES = 2 };
enum SNAPSHOT_TYPE : int32_t { SNAPSHOT_ALL = 0, SNAPSHOT_ENABLED = 1 };
// MPT_MAX is no type but the count of the four before it, 0 to 3; a new type goes in front of it
// and moves it.
enum _MP_Type : int32_t { MPT_INT = 0, MPT_FLOAT = 1, MPT_BOOL = 2, MPT_ENUM = 3, MPT_MAX = 4 };
using ::_MP_CURVE_TYPE;
using enum ::_MP_CURVE_TYPE;

// One stretch of a curve, from valStart at rtStart to valEnd at rtEnd along iCurve. The values are
// floats while the interfaces pass doubles, so 0.1 sent through a segment does not come back as
// the same double.
struct _MP_ENVELOPE_SEGMENT {
    LONGLONG rtStart;
    LONGLONG rtEnd;
    float valStart;
    float valEnd;
    _MP_CURVE_TYPE iCurve;
    DWORD flags;
};
// Two times of 8 bytes and four fields of 4 make 32, with no padding. Segments are passed as
// arrays, so a different size on one side would misplace those after the first.
static_assert(sizeof(_MP_ENVELOPE_SEGMENT) == 32);

// The two texts are held in place, each with room for 31 characters and a terminator; longer ones
// must be cut before they are stored.
struct _MP_PARAMINFO {
    _MP_Type mpType;
    DWORD mopCaps;
    float mpdMinValue;
    float mpdMaxValue;
    float mpdNeutralValue;
    WCHAR szUnitText[32];
    WCHAR szLabel[32];
};
// 20 bytes of numbers and two texts of 64 make 148. That needs a 2-byte WCHAR; with 4 bytes the
// record would be 276.
static_assert(sizeof(_MP_PARAMINFO) == 148);

// The key a connection is searched by: its type, the container it sits in, its category and its
// parameter. The fields stand in the same order as the arguments of FindAttributes, so the two
// should change together.
struct CONNECTION_ATTRIBUTES {
    GUID guidTypeID;
    GUID guidContainerID;
    int32_t nContainerNum;
    GUID guidContainerGUID;
    GUID guidCategoryID;
    GUID guidCategoryClsid;
    GUID guidParameterType;
    DWORD dwParameterNum;
};
// Six GUIDs of 16 bytes and two numbers of 4: 96 + 8 = 104. A GUID aligns to 4 bytes, so
// nContainerNum in the middle adds no padding.
static_assert(sizeof(CONNECTION_ATTRIBUTES) == 104);

// Container number, handle and parameter number that stand for "any".
inline constexpr int32_t kAnyContainer = static_cast<int32_t>(0x80000000u);
// All ones, which leaves 0 to 0xFFFFFFFE for real parameter numbers. The any-container value is a
// different pattern, so the two cannot be swapped, and 0 is the wildcard of neither.
inline constexpr DWORD kAnyParameter = 0xFFFFFFFFu;

// Sentinels a caller of Notify may pass in place of a member; never dereferenced.
inline constexpr uintptr_t kFromNoMemberTimeout = static_cast<uintptr_t>(-1);
// Kept as integers because a constant expression cannot hold an integer cast to a pointer; the
// caller casts on the way in. The receiver must compare its pConn with these before it calls
// AddRef or puts it in a counting pointer.
inline constexpr uintptr_t kFromTimePosition = static_cast<uintptr_t>(-2);
inline constexpr uintptr_t kFromGang = static_cast<uintptr_t>(-3);

// Being inline, each id is one object across the program, so the header can define it in many
// source files without a clash at link time.
inline constexpr GUID LIBID_Automation = {0x8A81EC33, 0x3A8C, 0x49D4, {0xB0, 0xF1, 0x94, 0xDB, 0x9B, 0xBD, 0xEF, 0x4C}};
inline constexpr CLSID CLSID_AutomationDoc = {0xBA55253D, 0x6FF1, 0x4FC4, {0x92, 0xFB, 0xBD, 0xEB, 0x13, 0x63, 0xF2, 0x9C}};
inline constexpr CLSID CLSID_AutomationTransport = {0x2182EDF5, 0x0075, 0x4585, {0x97, 0xA6, 0xF8, 0xB5, 0xD0, 0xC4, 0x6E, 0x0A}};
inline constexpr CLSID CLSID_NamedGuids = {0xDBE36498, 0x24AB, 0x4CC9, {0x87, 0x96, 0x70, 0x13, 0xDB, 0x16, 0x23, 0xF5}};

// A caller and the server agree on a slot layout through the id alone, so an interface whose
// methods change needs a new id; otherwise an older caller reaches the wrong slots without any
// error.
inline constexpr IID IID_IAutomationDoc = {0x94BBA3CB, 0x1F2D, 0x4524, {0x9F, 0x45, 0xBA, 0x66, 0xE0, 0x7A, 0x16, 0x8D}};
inline constexpr IID IID_IParamConnectionGroup = {0xEE7E6F23, 0x24E9, 0x4835, {0xB7, 0x5E, 0xD8, 0x31, 0x98, 0xAD, 0xF3, 0x87}};
inline constexpr IID IID_IParamConnection = {0x8F306B08, 0x9160, 0x4520, {0xAB, 0xB6, 0xA2, 0xCB, 0x83, 0xD6, 0x6B, 0x80}};
// IParamConnectionEnvelope derives from IParamConnection, but its id says nothing of that:
// QueryInterface on such an object must answer both ids.
inline constexpr IID IID_IParamConnectionEnvelope = {0xDA8CFB52, 0xFAA7, 0x11D3, {0x85, 0x43, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr IID IID_IParamConnectionGroups = {0xF24FAD7E, 0x1F78, 0x4430, {0xB7, 0xDA, 0x14, 0x34, 0x2A, 0xA6, 0x2F, 0x87}};
inline constexpr IID IID_IParamConnections = {0x8138FB09, 0xFAAE, 0x11D3, {0x85, 0x43, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr IID IID_IParamConnectionEnvelopes = {0x7C696081, 0x3245, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
inline constexpr IID IID_IParamGang = {0xAC6B4C00, 0x4373, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
inline constexpr IID IID_IParamGangs = {0xAC6B4C01, 0x4373, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
inline constexpr IID IID_IParamGangInternal = {0x8D551400, 0x5100, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
inline constexpr IID IID_IParamGroupValueState = {0x3B0E7C52, 0x9A41, 0x4D6B, {0xA8, 0x2F, 0x61, 0x5C, 0x0D, 0x93, 0xE4, 0x17}};
inline constexpr IID IID_IParamGroupRecords = {0x7383A7AF, 0xC177, 0x4AE1, {0x83, 0xC1, 0x4D, 0x4C, 0x5C, 0xBE, 0x84, 0xE7}};
inline constexpr IID IID_INamedGuids = {0x5F270E48, 0x7075, 0x4E34, {0xBD, 0xD6, 0x59, 0xF3, 0x06, 0x37, 0xB1, 0x7E}};
inline constexpr IID IID_INamedGuid = {0x610D7246, 0xE3A3, 0x4FB2, {0x82, 0x91, 0x80, 0x87, 0xE3, 0x6B, 0x2B, 0x39}};
using ::IID_ITimeConvert;
using ::IID_ITimerCallback;
inline constexpr IID IID_IEnumParamConnections = {0x8138FB08, 0xFAAE, 0x11D3, {0x85, 0x43, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
inline constexpr IID IID_IEnumParamConnectionGroups = {0x803E1227, 0xF850, 0x11D3, {0xAD, 0x35, 0x97, 0xFB, 0x22, 0x63, 0x31, 0x63}};
inline constexpr IID IID_IEnumParamConnectionEnvelopes = {0x7C696080, 0x3245, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
inline constexpr IID IID_IEnumParamGangs = {0xAC6B4C02, 0x4373, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
inline constexpr IID IID_IEnumNamedGuids = {0x86C35D97, 0x68BC, 0x4A9C, {0x9D, 0x40, 0x3E, 0x09, 0xB5, 0x7B, 0xEB, 0xCA}};

struct IParamConnection;
struct IParamConnectionEnvelope;
struct IParamConnectionGroup;
struct IParamGang;
struct INamedGuid;

// The common shape of the enumerators. Self is the deriving interface, which lets Clone hand back
// that type instead of the template; it is still incomplete here, and a pointer to it is all that
// is used.
template <class Element, class Self>
struct IEnumOf : public IUnknown {
    // By COM's convention, Next gives S_FALSE when it delivers fewer than asked: with 3 left and
    // 10 wanted, pcEltFetched is 3. A loop must go by that count and release each element it got.
    STDMETHOD(Next)(ULONG cElt, Element** rgElt, ULONG* pcEltFetched) PURE;
    STDMETHOD(Skip)(ULONG cElt) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(Self** ppEnum) PURE;
};
// Structs, not aliases: an alias could not name itself as its own Self argument. They add no
// method, so the slots stay those of IEnumOf.
struct IEnumParamConnections : public IEnumOf<IParamConnection, IEnumParamConnections> {};
struct IEnumParamConnectionGroups : public IEnumOf<IParamConnectionGroup, IEnumParamConnectionGroups> {};
struct IEnumParamConnectionEnvelopes : public IEnumOf<IParamConnectionEnvelope, IEnumParamConnectionEnvelopes> {};
struct IEnumParamGangs : public IEnumOf<IParamGang, IEnumParamGangs> {};
struct IEnumNamedGuids : public IEnumOf<INamedGuid, IEnumNamedGuids> {};

// The host's time server, which the server only calls, and the target of its timers.
using ::ITimeConvert;
using ::ITimerCallback;

// Implemented by the host for every automatable parameter.
struct IParamConnection : public IUnknown {
    STDMETHOD(GetID)(GUID* pID) PURE;
    STDMETHOD(SetID)(GUID* pID) PURE;
    STDMETHOD(GetName)(LPWSTR* ppwsz) PURE;
    STDMETHOD(SetName)(LPWSTR pwsz) PURE;
    STDMETHOD(GetConnectionType)(GUID* pType) PURE;
    STDMETHOD(SetConnectionType)(GUID* pType) PURE;
    STDMETHOD(GetContainerAttributes)(GUID* pContainerID, int* pnContainerNum, GUID* pID) PURE;
    STDMETHOD(GetContainerAttributesWithHandle)(GUID* pContainerID, int* pnContainerNum, int* phHandle, GUID* pID) PURE;
    STDMETHOD(SetContainerAttributes)(GUID* pContainerID, int nContainerNum, GUID* pID) PURE;
    STDMETHOD(GetCategoryAttributes)(GUID* pCategoryID, GUID* pClsid) PURE;
    STDMETHOD(SetCategoryAttributes)(GUID* pCategoryID, GUID* pClsid) PURE;
    STDMETHOD(GetParameterAttributes)(GUID* pParameterType, DWORD* pdwParameterNum) PURE;
    STDMETHOD(GetParameterName)(LPWSTR* ppwsz) PURE;
    STDMETHOD(SetParameterAttributes)(GUID* pParameterType, DWORD dwParameterNum) PURE;
    STDMETHOD(SetParameterName)(LPWSTR pwsz) PURE;
    STDMETHOD(Lock)(int32_t bLock) PURE;
    STDMETHOD(BindToConnectionGroup)() PURE;
    STDMETHOD(GetNeutralValue)(double* pdValue) PURE;
    STDMETHOD(SetNeutralValue)(double dValue) PURE;
    STDMETHOD(SetInitialOffset)(double dValue) PURE;
    STDMETHOD(GetCurrentValue)(double* pdValue) PURE;
    STDMETHOD(GetConnectionGroup)(IParamConnectionGroup** ppGroup) PURE;
    STDMETHOD(SetConnectionGroup)(IParamConnectionGroup* pGroup) PURE;
    STDMETHOD(GetParamInfo)(_MP_PARAMINFO* pInfo) PURE;
    // From here many methods mirror calls on IParamConnectionGroup: Notify and OnNotify,
    // EnableRecord and OnEnableRecord, AddEnvelope and OnAddEnvelope. Notify and AddEnvelope take
    // the source connection, but their counterparts here have no such argument, so the receiver
    // cannot tell from the call where a value came from.
    STDMETHOD(OnAdvise)(IParamConnection* pConn) PURE;
    STDMETHOD(OnUnadvise)(IParamConnection* pConn) PURE;
    STDMETHOD(OnNotify)(double dValue) PURE;
    STDMETHOD(OnModeChange)(int32_t bOffsetMode) PURE;
    STDMETHOD(OnReset)() PURE;
    STDMETHOD(OnAddEnvelope)(DWORD cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope, LONGLONG refTimeStart, LONGLONG refTimeEnd) PURE;
    STDMETHOD(OnFlushEnvelope)(LONGLONG refTimeStart, LONGLONG refTimeEnd) PURE;
    STDMETHOD(OnEnableGroup)(int32_t bEnabled) PURE;
    STDMETHOD(OnEnableRecord)(int32_t bEnabled) PURE;
    STDMETHOD(OnInitRecord)() PURE;
    STDMETHOD(OnEndRecord)() PURE;
    STDMETHOD(OnPunchIn)(LONGLONG refTimeStart, PUNCH_TYPE ePunch) PURE;
    STDMETHOD(OnPunchOut)(LONGLONG refTimeEnd, PUNCH_TYPE ePunch) PURE;
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup* pGroup, IParamGang* pGang) PURE;
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup* pGroup, IParamGang* pGang) PURE;
    // One object can show different pointers for different faces, so sameness holds only between
    // the IUnknown pointers that QueryInterface returns for each side.
    STDMETHOD(IsEqualDoc)(IUnknown* pDoc) PURE;
    // There is no out parameter, so the answer lies in the HRESULT. S_FALSE counts as success, so
    // compare with S_OK rather than use SUCCEEDED; the same goes for IsGroupEnabled,
    // IsRecordEnabled, HasEnvelope and IsQuickGanged.
    STDMETHOD(IsOffsetable)() PURE;
};

// Carries on from the 41 methods of IParamConnection, so GetEnvelope is at slot 44 and GetValueAt
// at 45. A method added to the base would move both.
struct IParamConnectionEnvelope : public IParamConnection {
    STDMETHOD(GetEnvelope)(LONGLONG refTimeStart, LONGLONG refTimeEnd, DWORD* pcPoints, _MP_ENVELOPE_SEGMENT** ppEnvelope,
                           DWORD dwCount) PURE;
    // The time goes in by pointer, so the callee can write to it; hand over a copy if the original
    // is needed afterwards.
    STDMETHOD(GetValueAt)(LONGLONG* prt, double* pdValue) PURE;
};

struct IParamConnectionGroup : public IUnknown {
    // Identity, membership and attributes.
    STDMETHOD(GetID)(GUID* pID) PURE;
    STDMETHOD(GetName)(LPWSTR* ppwsz) PURE;
    STDMETHOD(SetName)(LPWSTR pwsz) PURE;
    STDMETHOD(Advise)(IParamConnection* pConn) PURE;
    STDMETHOD(Unadvise)(IParamConnection* pConn) PURE;
    STDMETHOD(UnadviseEx)(IParamConnection* pConn, UNADVISE_OPTIONS eOptions) PURE;
    STDMETHOD(MergeFrom)(IParamConnectionGroup* pGroup) PURE;
    STDMETHOD(GetConnectionCount)(ULONG* pulCount) PURE;
    STDMETHOD(EnumParamConnections)(IEnumParamConnections** ppEnum) PURE;
    STDMETHOD(DeleteAttributes)() PURE;
    // To leave the container or parameter number open, pass kAnyContainer or kAnyParameter.
    // Matches come back as records with a count, not as an enumerator.
    STDMETHOD(FindAttributes)(GUID* pConnectionType, GUID* pContainerID, int nContainerNum, GUID* pContainerGUID,
                              GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, DWORD dwParameterNum,
                              CONNECTION_ATTRIBUTES** ppAttributes, ULONG* pulCount) PURE;
    STDMETHOD(GetGang)(IParamGang** ppGang) PURE;
    STDMETHOD(SetGang)(IParamGang* pGang) PURE;
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup* pGroup, IParamGang* pGang) PURE;
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup* pGroup, IParamGang* pGang) PURE;
    // Values and notification.
    STDMETHOD(GetValue)(double* pdValue) PURE;
    STDMETHOD(GetOffsetValue)(double* pdValue) PURE;
    STDMETHOD(GetCurrentValue)(double* pdValue) PURE;
    STDMETHOD(GetValueAt)(LONGLONG rt, double* pdValue) PURE;
    // Unlike GetValueAt, this takes the time by pointer, so the two calls are not interchangeable
    // and this one can change the caller's variable.
    STDMETHOD(GetAutomationValueAt)(LONGLONG* prt, double* pdValue) PURE;
    // Takes the previous time as well as the new one, so the group can see the stretch just passed
    // and not only the point reached.
    STDMETHOD(SetNow)(LONGLONG refTimePrev, LONGLONG refTimeNow) PURE;
    STDMETHOD(EnableGroup)(int32_t bEnabled) PURE;
    STDMETHOD(IsGroupEnabled)() PURE;
    // pConn names the source of the change and may be one of the kFrom sentinels, so it cannot be
    // used as an object unchecked.
    STDMETHOD(Notify)(IParamConnection* pConn, double dValue, int32_t bForceNotify) PURE;
    STDMETHOD(NotifyEx)(IParamConnection* pConn, double dEnvelopeValue, double dValueOffset) PURE;
    STDMETHOD(Reset)(IParamConnection* pConn) PURE;
    STDMETHOD(SetNotifyMode)(int32_t bIsOffsetMode) PURE;
    STDMETHOD(GetNotifyMode)(int32_t* pbIsOffsetMode) PURE;
    STDMETHOD(SetInitialOffset)(double dValue) PURE;
    STDMETHOD(GetMappedMin)(double* pdValue) PURE;
    STDMETHOD(GetMappedMax)(double* pdValue) PURE;
    STDMETHOD(SetMappedMin)(double dValue) PURE;
    STDMETHOD(SetMappedMax)(double dValue) PURE;
    STDMETHOD(HasEnvelope)() PURE;
    // Envelope sending and rendering.
    STDMETHOD(InitRender)() PURE;
    STDMETHOD(EndRender)() PURE;
    STDMETHOD(SendEnvelope)(LONGLONG refTimeStart, LONGLONG refTimeEnd, DWORD* pcPoints,
                            _MP_ENVELOPE_SEGMENT** ppEnvelope, SEND_TYPE eSendType) PURE;
    STDMETHOD(ResendEnvelope)(IParamConnection* pConn, LONGLONG refTimeStart) PURE;
    STDMETHOD(AddEnvelope)(IParamConnection* pConn, DWORD cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope,
                           LONGLONG refTimeStart, LONGLONG refTimeEnd) PURE;
    STDMETHOD(FlushEnvelope)(IParamConnection* pConn, LONGLONG refTimeStart, LONGLONG refTimeEnd) PURE;
    // Recording and punch.
    STDMETHOD(EnableRecord)(int32_t bEnabled) PURE;
    STDMETHOD(IsRecordEnabled)() PURE;
    STDMETHOD(InitRecord)() PURE;
    STDMETHOD(EndRecord)() PURE;
    STDMETHOD(PunchIn)(IParamConnection* pConn, LONGLONG refTimeStart, PUNCH_TYPE ePunch) PURE;
    STDMETHOD(PunchOut)(IParamConnection* pConn, LONGLONG refTimeEnd, PUNCH_TYPE ePunch) PURE;
    STDMETHOD(Snapshot)() PURE;
    // The timeout is a plain int in milliseconds, unlike the LONGLONG times of the punch methods,
    // and is set for one connection. SetTimeoutPunchEnable on the collection carries a single flag
    // and no connection.
    STDMETHOD(SetTimeoutPunch)(IParamConnection* pConn, int32_t bState, int nTimeoutMilisecs) PURE;
    STDMETHOD(GetTimeoutPunch)(IParamConnection* pConn, int32_t* pbState, int* pnTimeoutMilisecs) PURE;
};

struct IParamConnectionGroups : public IUnknown {
    STDMETHOD(Create)(GUID* pID, LPWSTR pwsz, IParamConnectionGroup** ppObject) PURE;
    STDMETHOD(Delete)(IParamConnectionGroup* pObject) PURE;
    STDMETHOD(Enum)(IEnumParamConnectionGroups** ppEnum) PURE;
    STDMETHOD(EnumOffsetable)(IEnumParamConnectionGroups** ppEnum) PURE;
    STDMETHOD(GetRecordEnabledCount)(ULONG* pulCount) PURE;
    STDMETHOD(GetOffsetModeCount)(ULONG* pulCount) PURE;
    STDMETHOD(EnumRecordEnabled)(IEnumParamConnectionGroups** ppEnum) PURE;
    STDMETHOD(Find)(GUID* pID, IParamConnectionGroup** ppObject) PURE;
    STDMETHOD(FindByAttribute)(GUID* pConnectionType, GUID* pContainerID, int nContainerNum, GUID* pContainerGUID,
                               GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, DWORD dwParameterNum,
                               LPWSTR pwszParameterName, IEnumParamConnectionGroups** ppEnum, ULONG* pulCount) PURE;
    // Takes the same search arguments as FindByAttribute, but the result is connections, so one
    // group can account for several matches.
    STDMETHOD(FindConnectionsByAttribute)(GUID* pConnectionType, GUID* pContainerID, int nContainerNum,
                                          GUID* pContainerGUID, GUID* pCategoryID, GUID* pCategoryClsid,
                                          GUID* pParameterType, DWORD dwParameterNum, LPWSTR pwszParameterName,
                                          IEnumParamConnections** ppEnum, ULONG* pulCount) PURE;
    STDMETHOD(PunchIn)(LONGLONG rt, PUNCH_TYPE ePunch) PURE;
    STDMETHOD(PunchOut)(LONGLONG rt, PUNCH_TYPE ePunch) PURE;
    STDMETHOD(SetNow)(LONGLONG refTimePrev, LONGLONG refTimeNow) PURE;
    STDMETHOD(Snapshot)(SNAPSHOT_TYPE eSnapshotType) PURE;
    STDMETHOD(GetTimeoutPunchEnable)(int32_t* pbEnableState) PURE;
    STDMETHOD(SetTimeoutPunchEnable)(int32_t bEnableState) PURE;
    STDMETHOD(SetDefaultOffsetMode)(int32_t bOffsetDefault) PURE;
    STDMETHOD(GetDefaultOffsetMode)(int32_t* pbOffsetDefault) PURE;
};

struct IParamConnections : public IUnknown {
    STDMETHOD(Add)(IParamConnection* pObject) PURE;
    STDMETHOD(Enum)(IEnumParamConnections** ppEnum) PURE;
    STDMETHOD(Find)(GUID* pID, IParamConnection** ppObject) PURE;
    STDMETHOD(GetCount)(unsigned int* pnCount) PURE;
    STDMETHOD(FindByAttribute)(GUID* pConnectionType, GUID* pContainerID, int nContainerNum, GUID* pContainerGUID,
                               GUID* pCategoryID, GUID* pCategoryClsid, GUID* pParameterType, DWORD dwParameterNum,
                               LPWSTR pwszParameterName, IEnumParamConnections** ppEnum, ULONG* pulCount) PURE;
    STDMETHOD(Remove)(IParamConnection* pObject) PURE;
    STDMETHOD(Update)(IParamConnection* pObject) PURE;
    STDMETHOD(UpdateLock)(IParamConnection* pObject) PURE;
};

struct IParamConnectionEnvelopes : public IUnknown {
    STDMETHOD(Enum)(IEnumParamConnectionEnvelopes** ppEnum) PURE;
};

struct IParamGang : public IUnknown {
    STDMETHOD(GetID)(GUID* pID) PURE;
    STDMETHOD(GetName)(LPWSTR* ppwsz) PURE;
    STDMETHOD(SetName)(LPWSTR pwsz) PURE;
    STDMETHOD(GetData)(void** ppData, ULONG* pulSize) PURE;
    STDMETHOD(SetData)(void* pData, ULONG ulSize) PURE;
    STDMETHOD(GetMappingMode)(GANG_MAPPINGMODE* peMode) PURE;
    STDMETHOD(SetMappingMode)(GANG_MAPPINGMODE eMode) PURE;
    STDMETHOD(Advise)(IParamConnectionGroup* pGroup) PURE;
    STDMETHOD(Unadvise)(IParamConnectionGroup* pGroup) PURE;
    // Has the same signature as Advise, so the compiler will not notice one called in place of the
    // other.
    STDMETHOD(Attach)(IParamConnectionGroup* pGroup) PURE;
    STDMETHOD(EnumParamConnectionGroups)(IEnumParamConnectionGroups** ppEnum) PURE;
};

// The gang's face for its member groups; not in the type library.
struct IParamGangInternal : public IUnknown {
    // pSource lets the gang tell the member where the change began from the others; without it the
    // value could be sent back to its origin.
    STDMETHOD(OnMemberNotify)(IParamConnectionGroup* pSource, double dValue) PURE;
    STDMETHOD(OnMemberPunchIn)(IParamConnectionGroup* pSource, LONGLONG rt, PUNCH_TYPE ePunch) PURE;
    STDMETHOD(OnMemberPunchOut)(IParamConnectionGroup* pSource, LONGLONG rt, PUNCH_TYPE ePunch) PURE;
};

// The value a group last took, whether it holds one and whether it is enabled, as its file keeps them.
// enabledBeforeEnvelope: the enabling the group had before its envelope joined (a joining envelope
// switches the group on); the same as enabled while no envelope is in. Setting ignores it.
struct ParamGroupValueState {
    // These 4 bytes stand before a double, so 4 bytes of padding follow where doubles align to 8,
    // and the record is then 32 bytes. Compare or store it field by field, since padding has no
    // set value.
    int32_t state;
    double value;
    LONGLONG time;
    int32_t enabled;
    // A disabled group that an envelope has joined reads enabled 1 and this field 0. To put the
    // group back as it was before the envelope, copy this into enabled first, then call
    // SetValueState.
    int32_t enabledBeforeEnvelope;
};

// A group's value state read and put back, so that an undone edit leaves the group as it found
// it; not in the type library.
struct IParamGroupValueState : public IUnknown {
    STDMETHOD(GetValueState)(ParamGroupValueState* pState) PURE;
    STDMETHOD(SetValueState)(const ParamGroupValueState* pState) PURE;
};

// A group written out with its id and its attribute entries, and made again from that under the
// same id, waiting for its connections as a group read from a file does; so that an undone edit
// that took a group's last connections away gives back the group the project saved. Not in the
// type library; the document's group collection answers it.
struct IParamGroupRecords : public IUnknown {
    // The record appended to the stream; S_FALSE, nothing written, for a group that holds
    // nothing to save.
    STDMETHOD(SaveGroupRecord)(IParamConnectionGroup* pGroup, IStream* pStm) PURE;
    // A group made from the record read at the stream's place, held until a connection joins it;
    // S_FALSE, the record passed over, when a group with its id is listed with connections or
    // entries. A listed group with neither (held by another owner) takes the record itself.
    STDMETHOD(RestoreGroupRecord)(IStream* pStm, GUID* pID) PURE;
    // The group of that id taken away if no connection has joined it; S_FALSE otherwise.
    STDMETHOD(DropWaitingGroup)(const GUID* pID) PURE;
    // A listed group that no connection has joined empties again: its entries go with the hold
    // its record took, and it stays listed while another owner holds it; S_FALSE otherwise.
    STDMETHOD(EmptyWaitingGroup)(const GUID* pID) PURE;
};

struct IParamGangs : public IUnknown {
    STDMETHOD(Create)(GUID* pID, LPWSTR pwsz, IParamGang** ppObject) PURE;
    STDMETHOD(Delete)(IParamGang* pObject) PURE;
    STDMETHOD(Enum)(IEnumParamGangs** ppEnum) PURE;
    STDMETHOD(Find)(GUID* pID, IParamGang** ppObject) PURE;
    STDMETHOD(GetCount)(unsigned int* pnCount) PURE;
};

struct IAutomationDoc : public IUnknown {
    STDMETHOD(SetAutomationMode)(AUTOMATION_MODE eMode) PURE;
    STDMETHOD(GetAutomationMode)(AUTOMATION_MODE* peMode) PURE;
    // Carries the whole mask in one argument: to add a mode, read the mask with GetRenderMode, set
    // the bit and pass back the result.
    STDMETHOD(SetRenderMode)(AUTOMATION_RENDERMODE eMode) PURE;
    STDMETHOD(GetRenderMode)(AUTOMATION_RENDERMODE* peMode) PURE;
    STDMETHOD(SetLoopProperties)(int32_t bLoop, LONGLONG rtLoopStart, LONGLONG rtLoopEnd) PURE;
    STDMETHOD(GetLoopProperties)(int32_t* pbLoop, LONGLONG* prtLoopStart, LONGLONG* prtLoopEnd) PURE;
    STDMETHOD(SetRecordMode)(AUTOMATION_RECORDMODE eMode) PURE;
    STDMETHOD(GetRecordMode)(AUTOMATION_RECORDMODE* peMode) PURE;
    STDMETHOD(SetPunchIn)(LONGLONG rt) PURE;
    STDMETHOD(SetPunchOut)(LONGLONG rt) PURE;
    STDMETHOD(GetPunchIn)(LONGLONG* prt) PURE;
    STDMETHOD(GetPunchOut)(LONGLONG* prt) PURE;
    STDMETHOD(SetTimeServer)(ITimeConvert* pTimeServer) PURE;
    STDMETHOD(GetTimeServer)(ITimeConvert** ppTimeServer) PURE;
    STDMETHOD(CreateContainerHandle)(GUID* catidContainer, int nContainer, int* pnHandle) PURE;
    // The caller picks the handle, where CreateContainerHandle reports one through a pointer; this
    // allows a known handle to be given to a container again.
    STDMETHOD(CreateContainerHandleAs)(GUID* catidContainer, int nContainer, int nHandle) PURE;
    STDMETHOD(GetContainerHandle)(GUID* catidContainer, int nContainer, int* phContainer) PURE;
    // The reverse of GetContainerHandle. Both need the container's category, as numbers and
    // handles are looked up per category.
    STDMETHOD(GetContainerNumber)(GUID* catidContainer, int nHandle, int* pnContainer) PURE;
    STDMETHOD(HandleExists)(GUID* catidContainer, int nHandle) PURE;
    STDMETHOD(ContainerExists)(GUID* catidContainer, int nContainer) PURE;
    STDMETHOD(OnQuickGangCreated)(IParamGang* pQuickGang) PURE;
    STDMETHOD(OnQuickGangDeleted)() PURE;
    // nCount is the number of GUIDs in guidArray, not of bytes: four ids are 64 bytes.
    STDMETHOD(QuickGangEngage)(GUID* guidArray, int nCount) PURE;
    STDMETHOD(QuickGangDisengage)() PURE;
    STDMETHOD(IsQuickGanged)() PURE;
    STDMETHOD(GetHandleMapSize)(GUID* catidContainer, int* pnSize) PURE;
    // Get the size for the same category first, and bound ix by it; each call gives one container
    // number with its handle.
    STDMETHOD(GetHandleMapPair)(GUID* catidContainer, int ix, int* pnContainer, int* phHandle) PURE;
};

// The id can be read but has no setter, so through this face only the name can change.
struct INamedGuid : public IUnknown {
    STDMETHOD(GetID)(GUID* pID) PURE;
    STDMETHOD(GetName)(LPWSTR* ppwsz) PURE;
    STDMETHOD(SetName)(LPWSTR pwsz) PURE;
};

// Has the same five calls in the same order as IParamGangs, so a pointer cast to the wrong one
// would still reach a method, but with objects of another type.
struct INamedGuids : public IUnknown {
    STDMETHOD(Create)(GUID* pID, LPWSTR pwsz, INamedGuid** ppObject) PURE;
    STDMETHOD(Delete)(INamedGuid* pObject) PURE;
    STDMETHOD(Enum)(IEnumNamedGuids** ppEnum) PURE;
    STDMETHOD(Find)(GUID* pID, INamedGuid** ppObject) PURE;
    STDMETHOD(GetCount)(unsigned int* pnCount) PURE;
};

}  // namespace fwauto
