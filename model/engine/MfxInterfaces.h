// The MIDI plug-in interfaces the engine's output devices and data queues talk to, with only the
// operations the engine calls. Plug-ins implement them; the host answers the data-queue ones.
#pragma once

#include <cstddef>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "model/engine/MfxSoftSynth.h"

// {7A37A621-1B1B-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxDataQueue = {0x7A37A621, 0x1B1B, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {4BD20BAB-C4EB-4B99-9818-CDD3896CE974}
inline constexpr IID IID_IMfxDataQueue2 = {0x4BD20BAB, 0xC4EB, 0x4B99, {0x98, 0x18, 0xCD, 0xD3, 0x89, 0x6C, 0xE9, 0x74}};
// {0958ECA5-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPEventQueue = {0x0958ECA5, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
// {753B2366-6CD2-4E61-999B-9128FCDB7BCD}
inline constexpr IID IID_IMfxNotify = {0x753B2366, 0x6CD2, 0x4E61, {0x99, 0x9B, 0x91, 0x28, 0xFC, 0xDB, 0x7B, 0xCD}};
// {C5AFB16F-2410-45F2-97EB-710DE821FE3A}
inline constexpr IID IID_IMfxRouter = {0xC5AFB16F, 0x2410, 0x45F2, {0x97, 0xEB, 0x71, 0x0D, 0xE8, 0x21, 0xFE, 0x3A}};
// {8D7FDE01-1B1B-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxEventFilter = {0x8D7FDE01, 0x1B1B, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {439E1EF6-2CBA-48F8-A857-51C5724A4F6C}
inline constexpr IID IID_IMfxNotifyHost = {0x439E1EF6, 0x2CBA, 0x48F8, {0xA8, 0x57, 0x51, 0xC5, 0x72, 0x4A, 0x4F, 0x6C}};

#pragma pack(push, 1)
// A raw short message: status in bits 0-7, data 1 in 8-15, data 2 in 16-23.
struct MfxData {
    DWORD time;
    DWORD message;
};
struct MfxData2 {
    DWORD time;
    DWORD message;
    BYTE port;
};
#pragma pack(pop)
static_assert(sizeof(MfxData) == 8 && sizeof(MfxData2) == 9, "the packed item forms");

struct IMfxDataQueue : IUnknown {
    STDMETHOD(Add)(const MfxData* item) PURE;
    STDMETHOD(GetCount)(int* count) PURE;
    STDMETHOD(GetAt)(int index, MfxData* item) PURE;
};

struct IMfxDataQueue2 : IMfxDataQueue {
    STDMETHOD(Add2)(const MfxData2* item) PURE;
    STDMETHOD(GetAt2)(int index, MfxData2* item) PURE;
};

#pragma pack(push, 1)
// The 64-byte event record of the MP interfaces. A system-exclusive payload is reached through
// `payload` in the record's spare bytes: four bytes cannot hold an address in this process.
struct MpEvent {
    DWORD type;  // one bit: 0x2 NRPN ... 0x800 wheel, 0x10000 sysex, 0x20000 continuation
    BYTE unused1[8];
    DWORD port;  // 1-based, 0 unknown
    DWORD channel;
    DWORD unused2;
    LONGLONG time;
    DWORD timeFormat;  // 2: ticks, 960 per quarter
    DWORD unused3;
    DWORD length;  // note duration in ticks, or the payload's byte count
    BYTE data[4];  // d0-d3 of a channel event
    BYTE* payload;
    BYTE unused4[16 - sizeof(BYTE*)];
};
// A delivery's time range: end exclusive; flags 0x40 short messages, 0x80040 one sysex.
struct MpEventRange {
    LONGLONG start;
    LONGLONG end;
    DWORD timeFormat;
    DWORD zero;
    DWORD flags;
};
#pragma pack(pop)
static_assert(sizeof(MpEvent) == 64 && offsetof(MpEvent, time) == 24 && offsetof(MpEvent, data) == 44,
              "the MP event record's layout");
static_assert(sizeof(MpEventRange) == 28, "the MP range record's layout");

inline constexpr DWORD kMpSysx = 0x10000;
inline constexpr DWORD kMpSysxContinued = 0x20000;
// The types that are system-exclusive kinds (bits 16-21).
inline constexpr DWORD kMpSysxTypes = 0x3F0000;
inline constexpr HRESULT MP_E_NO_SUCH_POSITION = static_cast<HRESULT>(0x80041200);
inline constexpr HRESULT MP_E_UNSENT_TYPE = static_cast<HRESULT>(0x80041201);

// The ports an engine queue's walks keep to (values are port + 1; none: every port).
struct MPPortList {
    DWORD count;
    const DWORD* values;
};
// Positions are 1-based; 0 means none. A record handed out with a payload owns a task-allocator
// copy of it that the caller frees.
struct IMPEventQueue : IUnknown {
    STDMETHOD(AddEvents)(const MPPortList* ports, DWORD reserved) PURE;
    STDMETHOD(GetFirstEvent)(DWORD* position, MpEvent* event, DWORD* next, DWORD typeMask) PURE;
    STDMETHOD(GetNextEvent)(DWORD* position, MpEvent* event, DWORD* next, DWORD typeMask) PURE;
    STDMETHOD(GetPrevEvent)(DWORD* position, MpEvent* event, DWORD* next, DWORD typeMask) PURE;
    STDMETHOD(GetEventAt)(DWORD position, MpEvent* event, DWORD typeMask) PURE;
    STDMETHOD(RemoveEvent)(DWORD a, DWORD b) PURE;
    STDMETHOD(ReplaceEvent)(DWORD a, DWORD b) PURE;
    STDMETHOD(RemoveAll)(DWORD a) PURE;
};


#pragma pack(push, 1)
struct MfxNotifyMsg {
    DWORD code;     // 1 mute bits, 2 velocity offset, 3 velocity offset B, 4 key offset, 5 key offset B
    DWORD trackId;  // 16-bit id, zero-extended
    BYTE value;
    BYTE mask;  // 0 for codes 2 to 5
};
#pragma pack(pop)
struct IMfxNotify : IUnknown {
    STDMETHOD(OnNotify)(const MfxNotifyMsg* message) PURE;
};
// Code 6 of a message to a router: the host's output ports changed.
inline constexpr DWORD kMfxNotifyPortsChanged = 6;

// What a plug-in tells its host: 1 disconnect me, 2 my outputs changed, 0x08000001 register me as
// a router (the used ports it reports are taken over).
inline constexpr LONG kMfxNotifyDisconnectSynth = 1;
inline constexpr LONG kMfxNotifySynthOutputsChanged = 2;
inline constexpr LONG kMfxNotifyRegisterRouter = 0x08000001;
struct IMfxNotifyHost : IUnknown {
    STDMETHOD(OnPlugInNotify)(LONG code, IUnknown* plugIn, DWORD unused) PURE;
};

struct IMfxEventQueue;

// A MIDI effect. Times are whole ticks; the playback pump calls the play and process slots, the
// live input path FilterInput, the chain the context slots.
struct IMfxEventFilter : IUnknown {
    STDMETHOD(AttachContext)(IUnknown* context) PURE;
    STDMETHOD(DetachContext)() PURE;
    STDMETHOD(OnPlayStart)(LONG time, IMfxEventQueue* output) PURE;
    STDMETHOD(OnPlayLoop)(LONG loopStart, LONG loopEnd, IMfxEventQueue* output) PURE;
    STDMETHOD(OnPlayStop)(LONG time, IMfxEventQueue* output) PURE;
    // The output of one effect is the input of the next.
    STDMETHOD(ProcessEvents)(LONG firstTick, LONG lastTick, IMfxEventQueue* input, IMfxEventQueue* output) PURE;
    STDMETHOD(FilterInput)(IMfxDataQueue* input, IMfxDataQueue* output) PURE;
};

// One (output port, channel) pair a router sends to.
struct MfxRouterDestination {
    DWORD port;
    LONG channel;
};
static_assert(sizeof(MfxRouterDestination) == 8, "pairs of two 32-bit values");
// The names a router shows are at most 80 characters.
inline constexpr int kMfxRouterNameChars = 81;
// A MIDI effect that sends to output ports of its own choosing: live input goes through RouteInput.
struct IMfxRouter : IMfxEventFilter {
    STDMETHOD(RouteInput)(IMfxDataQueue2* input, IMfxDataQueue2* output) PURE;
    // A CoTaskMemAlloc'd array, ordered by port then channel, the caller frees with CoTaskMemFree.
    STDMETHOD(GetUsedPorts)(int* count, MfxRouterDestination** pairs) PURE;
    // Into a buffer of kMfxRouterNameChars characters.
    STDMETHOD(GetName)(LPWSTR buffer) PURE;
    STDMETHOD(SetName)(LPCWSTR name) PURE;
};

// The event record and the buffer factory its system-exclusive and text kinds draw on.
#include "model/MfxBufferFactory.h"
#include "model/MfxEvent.h"

// {FF76F7C2-F166-11D1-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxEventQueue = {0xFF76F7C2, 0xF166, 0x11D1, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {C51273A1-F0EA-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxEventQueue2 = {0xC51273A1, 0xF0EA, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {97CC6941-BA6A-4B3F-B857-FDCD5DF5D062}
inline constexpr IID IID_IMfxEventQueue3 = {0x97CC6941, 0xBA6A, 0x4B3F, {0xB8, 0x57, 0xFD, 0xCD, 0x5D, 0xF5, 0xD0, 0x62}};

struct IMfxEventQueue;

// What a dispatch calls once per event (or once for the whole range): a soft synth's
// ProcessEvents has this form, the tag serving as its cookie. Times are whole ticks.
struct IMfxEventReceiver {
    STDMETHOD(ProcessEvents)(LONG fromTicks, LONG toTicks, DWORD tag, IMfxEventQueue* queue) PURE;

protected:
    ~IMfxEventReceiver() = default;
};

// Records are the 17 bytes of MfxEvent; an event queue keeps them in time order.
struct IMfxEventQueue : IUnknown {
    STDMETHOD(InsertEvent)(const MfxEvent* event) PURE;
    STDMETHOD(GetEventCount)(int* count) PURE;
    STDMETHOD(GetEventAt)(int index, MfxEvent* event) PURE;
    STDMETHOD(GetBufferFactory)(IMfxBufferFactory** factory) PURE;
};
struct IMfxEventQueue2 : IMfxEventQueue {
    // from and to are fixed-point ticks (ticks x 65536); events in [from, to) are dispatched.
    STDMETHOD(DispatchRange)(IMfxEventReceiver* receiver, LONGLONG from, LONGLONG to, BOOL once) PURE;
};
struct IMfxEventQueue3 : IMfxEventQueue2 {
    STDMETHOD_(LONGLONG, GetRangeEnd)() PURE;
    STDMETHOD(RemoveDispatched)(BOOL all) PURE;
};

// ---- The host context's faces (plug-ins call them) ---------------------------------------------
// The tempo map, meter map and time converter faces are the model's (model/TimeInterfaces.h).

// {A489E601-0247-11D2-A8E0-0000A0090B97}
inline constexpr IID IID_IMfxKeySigMap = {0xA489E601, 0x0247, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97}};
// {F5C46121-3C4A-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxInputPulse = {0xF5C46121, 0x3C4A, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {0958ECAB-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPNotificationSink = {0x0958ECAB, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
// {AAC236A2-10E0-41EF-B930-2015C1334AF9}
inline constexpr IID IID_ISM2CompClient = {0xAAC236A2, 0x10E0, 0x41EF, {0xB9, 0x30, 0x20, 0x15, 0xC1, 0x33, 0x4A, 0xF9}};

// Key signatures over the meter map's entries (one index space with it).
struct IMfxKeySigMap : IUnknown {
    STDMETHOD_(LONG, GetKeySigIndexAt)(LONG ticks) PURE;
    STDMETHOD_(LONG, GetKeySigCount)() PURE;
    STDMETHOD(GetKeySigAt)(LONG index, LONG* ticks, LONG* keySig) PURE;
};

// A periodic call while a plug-in holds the pulse.
struct IMfxInputPulse : IUnknown {
    STDMETHOD(GetPulseInterval)(LONG* msec) PURE;
    STDMETHOD(BeginPulse)() PURE;
    STDMETHOD(EndPulse)() PURE;
};

#pragma pack(push, 1)
// 72 bytes: the kind of notification and two values; the other bytes carry nothing.
struct MpNotification {
    GUID kind;
    BYTE unused1[20];
    DWORD value1;  // byte 36
    DWORD value2;  // byte 40
    BYTE unused2[28];
};
#pragma pack(pop)
static_assert(sizeof(MpNotification) == 72, "the notification record's layout");

struct IMPNotificationSink : IUnknown {
    STDMETHOD(OnNotify)(const MpNotification* notification) PURE;
};

struct ISM2CompClient : IUnknown {
    STDMETHOD(OnCompClient)(DWORD a, DWORD b, DWORD c) PURE;
};

// ---- MP clients and the faces they call ---------------------------------------------------------

// {838C6961-0C50-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxSelection = {0x838C6961, 0x0C50, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {0958ECA2-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPTimeInfo = {0x0958ECA2, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
// {0958ECA7-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPAsyncOutput = {0x0958ECA7, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
// {0958ECA1-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPClient = {0x0958ECA1, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
// {0958ECA3-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPEventReceiver = {0x0958ECA3, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
// {3CB557CD-CCF3-48B7-9B8C-2397EC9EB5A8}
inline constexpr IID IID_IMPOptionalClient = {0x3CB557CD, 0xCCF3, 0x48B7, {0x9B, 0x8C, 0x23, 0x97, 0xEC, 0x9E, 0xB5, 0xA8}};

inline constexpr HRESULT MP_E_TIME_FORMAT = static_cast<HRESULT>(0x80041100);

// The stretch of time an offline plug-in is applied to (whole ticks).
struct IMfxSelection : IUnknown {
    STDMETHOD_(LONG, GetStart)() PURE;
    STDMETHOD_(LONG, GetEnd)() PURE;
    STDMETHOD_(LONG, GetExtra1)() PURE;
    STDMETHOD_(LONG, GetExtra2)() PURE;
    STDMETHOD_(LONG, GetExtra3)() PURE;
};

// Formats: 1 reference time (100 ns), 2 ticks (960 per quarter), 4 samples; only the low 32 bits
// of a format argument count.
struct IMPTimeInfo : IUnknown {
    STDMETHOD(ConvertTime)(LONGLONG value, ULONGLONG from, LONGLONG* out, ULONGLONG to) PURE;
    STDMETHOD(TimeToMbt)(LONGLONG value, ULONGLONG from, LONG* measure, LONG* beat, LONG* tick) PURE;
    STDMETHOD(MbtToTime)(LONG measure, LONG beat, LONG tick, LONGLONG* out, ULONGLONG to) PURE;
    STDMETHOD(GetTimeValue)(LONG what, LONG* value) PURE;
};

// One event at once to a hardware output, outside the playback timeline.
struct IMPAsyncOutput : IUnknown {
    STDMETHOD(SendEvent)(const MpEvent* event, DWORD reserved) PURE;
};

// The receiving side of an MP client.
struct IMPEventReceiver : IUnknown {
    STDMETHOD(OnEvents)(IMPEventQueue* queue, const MpEventRange* range) PURE;
    STDMETHOD(Unused4)() PURE;  // the host never calls it
    STDMETHOD(SetMode)(DWORD mode) PURE;
};

// What the host hands a client at Initialize: one word.
struct MpClientConfig {
    DWORD value;  // 80
};
struct IMPClient : IUnknown {
    STDMETHOD(Initialize)(IUnknown* host, IUnknown* services, DWORD a, DWORD b, const MpClientConfig* config) PURE;
    STDMETHOD(Shutdown)() PURE;
};

// {6972E141-1F88-4FEA-B48B-79DB10A638F3}
inline constexpr IID IID_IMfxHostOutputPorts = {0x6972E141, 0x1F88, 0x4FEA, {0xB4, 0x8B, 0x79, 0xDB, 0x10, 0xA6, 0x38, 0xF3}};
// {D2CB5842-C52D-421A-8547-F5CB3AEB2E6C}
inline constexpr IID IID_IMPClientServices2 = {0xD2CB5842, 0xC52D, 0x421A, {0x85, 0x47, 0xF5, 0xCB, 0x3A, 0xEB, 0x2E, 0x6C}};
// {0958ECA9-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPClientServices = {0x0958ECA9, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};

// One output port of the project: a soft-synth port names its synth's class and instance.
struct MfxHostPortInfo {
    DWORD port;  // 0-based
    GUID classId;  // all zero for a hardware output
    LONG instance;  // -1 for a hardware output
    DWORD reserved;
};
static_assert(sizeof(MfxHostPortInfo) == 28, "the output port record's layout");

struct IMfxHostOutputPorts : IUnknown {
    // A task-allocator array the caller frees, whatever the result.
    STDMETHOD(GetOutputPorts)(LONG* count, MfxHostPortInfo** ports) PURE;
};

// One hardware port of the engine: the name is task-allocator text the caller frees.
struct MpPortInfo {
    DWORD port;  // the device's index plus 1
    GUID id;
    WCHAR* name;
};
struct MpPortList {
    DWORD count;
    MpPortInfo* ports;
};
struct IMPClientServices2 : IUnknown {
    STDMETHOD(GetPorts)(BOOL output, MpPortList* list) PURE;
    STDMETHOD(Unused4)(DWORD, DWORD, DWORD) PURE;
    STDMETHOD(Unused5)(DWORD) PURE;
    STDMETHOD(Unused6)(DWORD) PURE;
    STDMETHOD(Unused7)(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD) PURE;
};

// {6BFCA001-043D-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxInstruments = {0x6BFCA001, 0x043D, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {24385AC1-02A8-11D2-A8E0-0000A0090B97}
inline constexpr IID IID_IMfxNameListSet = {0x24385AC1, 0x02A8, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97}};
// {857F3281-02A9-11D2-A8E0-0000A0090B97}
inline constexpr IID IID_IMfxNameList = {0x857F3281, 0x02A9, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97}};

// One name list; names cross as text in the system code page, always terminated in the buffer.
struct IMfxNameList : IUnknown {
    STDMETHOD(GetTitle)(char* buffer, LONG cb) PURE;
    STDMETHOD(GetCount)(LONG* count) PURE;
    STDMETHOD(GetName)(LONG value, char* buffer, LONG cb) PURE;
};
// {BADA6CF9-77A5-4F48-B6FA-66154E4B163B}
inline constexpr IID IID_IMfxNameList2 = {0xBADA6CF9, 0x77A5, 0x4F48, {0xB6, 0xFA, 0x66, 0x15, 0x4E, 0x4B, 0x16, 0x3B}};
// A name list that also tells which values carry a name.
struct IMfxNameList2 : IMfxNameList {
    STDMETHOD(GetDefinedCount)(LONG* count) PURE;
    STDMETHOD(QueryNameAttribute)(LONG attribute) PURE;
    STDMETHOD(QueryNameAttributeRange)(LONG first, LONG last, LONG attribute, LONG flags) PURE;
    // S_FALSE when value has no name.
    STDMETHOD(FindName)(LONG value, char* buffer, LONG cb) PURE;
};
// The lists of one kind, read at each call.
struct IMfxNameListSet : IUnknown {
    STDMETHOD(GetCount)(LONG* count) PURE;
    STDMETHOD(GetNameList)(LONG index, IMfxNameList** list) PURE;
};
struct IMfxInstruments : IUnknown {
    STDMETHOD(GetPatchNameListSet)(IMfxNameListSet** set) PURE;
    STDMETHOD(GetNoteNameListSet)(IMfxNameListSet** set) PURE;
    STDMETHOD(GetControllerNameListSet)(IMfxNameListSet** set) PURE;
};

// {FA1B1A27-8B1E-4C4C-9EAE-F8C60E05381D}
inline constexpr IID IID_IMfxInputCallback = {0xFA1B1A27, 0x8B1E, 0x4C4C, {0x9E, 0xAE, 0xF8, 0xC6, 0x0E, 0x05, 0x38, 0x1D}};
// {49C2EE08-7DCA-4DF3-9A41-35CFDB44F12E}
inline constexpr IID IID_IMfxInputPort = {0x49C2EE08, 0x7DCA, 0x4DF3, {0x9A, 0x41, 0x35, 0xCF, 0xDB, 0x44, 0xF1, 0x2E}};

// Where a plug-in puts events into the live input path, as if they came from a MIDI input.
struct IMfxInputCallback : IUnknown {
    STDMETHOD(OnInput)(DWORD source, MfxEvent* event) PURE;
};
// A plug-in that makes live input: it is handed the host's callback.
struct IMfxInputPort : IUnknown {
    STDMETHOD(SetInputCallback)(IMfxInputCallback* callback) PURE;
};

// ---- Markers, the application transport and MP client information -----------------------------

// {1DA99B21-E091-11D2-A8E0-0000A0090B97}
inline constexpr IID IID_IMfxMarkerMap = {0x1DA99B21, 0xE091, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0B, 0x97}};
// {1516243C-0D2C-4F9D-964D-F3D73D53F5D1}
inline constexpr IID IID_IMfxMarkerMap2 = {0x1516243C, 0x0D2C, 0x4F9D, {0x96, 0x4D, 0xF3, 0xD7, 0x3D, 0x53, 0xF5, 0xD1}};
// {B1B5DBD1-6E24-4522-BEB3-AE016D1D31DF}
inline constexpr IID IID_ITalvoTransport = {0xB1B5DBD1, 0x6E24, 0x4522, {0xBE, 0xB3, 0xAE, 0x01, 0x6D, 0x1D, 0x31, 0xDF}};
// {0958ECAA-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPClientInfo = {0x0958ECAA, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};

// The properties of IMPClientInfo.
// {9DD48DD7-9F3F-4E80-BCB5-4482A5B5240A}
inline constexpr GUID MPNOTIFY_TRANSPORT_FLAGS = {0x9DD48DD7, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
// {9DD48DD6-9F3F-4E80-BCB5-4482A5B5240A}
inline constexpr GUID MPNOTIFY_NOW_TIME = {0x9DD48DD6, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
// {9DD48DD5-9F3F-4E80-BCB5-4482A5B5240A}
inline constexpr GUID MPNOTIFY_LOOP_RANGE = {0x9DD48DD5, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
// {9DD48DD8-9F3F-4E80-BCB5-4482A5B5240A}
inline constexpr GUID MPNOTIFY_BROADCAST = {0x9DD48DD8, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};

struct MfxTimeValue;

// Names are task-allocator text the caller frees. Kinds: 0 musical (ticks), 1 SMPTE frames, 2 samples.
struct IMfxMarkerMap : IUnknown {
    STDMETHOD_(LONG, GetMarkerIndexAt)(LONG ticks) PURE;
    STDMETHOD_(LONG, GetMarkerCount)() PURE;
    STDMETHOD(GetMarkerAt)(LONG index, LONG* time, LONG* kind, WCHAR** name) PURE;
};
struct IMfxMarkerMap2 : IMfxMarkerMap {
    // The pitch loop clips follow at the time: the last set marker pitch at or before it.
    STDMETHOD(GetPitchAt)(MfxTimeValue* time, LONG* pitch) PURE;
};

// The application transport as control surfaces drive it. States: 1 busy, 3 recording, 5 the
// shuttle's loop switches; time kinds: 0 now, 1 loop start, 2 loop end.
struct ITalvoTransport : IUnknown {
    STDMETHOD(SetTransportState)(LONG state, BOOL value) PURE;
    STDMETHOD(GetTransportState)(LONG state, BOOL* value) PURE;
    STDMETHOD(SetTransportTime)(LONG kind, MfxTimeValue* time) PURE;
    STDMETHOD(GetTransportTime)(LONG kind, MfxTimeValue* time) PURE;
};
inline constexpr LONG kTransportBusy = 1;
inline constexpr LONG kTransportRecording = 3;
inline constexpr LONG kTransportLoopSwitches = 5;

#pragma pack(push, 1)
// MPNOTIFY_NOW_TIME's record (16 bytes) and MPNOTIFY_LOOP_RANGE's (24 bytes); formats as IMPTimeInfo's.
struct MpNowTime {
    LONGLONG time;
    DWORD format;
    DWORD unused;
};
struct MpLoopRange {
    LONGLONG start;
    LONGLONG end;
    DWORD format;
    DWORD unused;
};
#pragma pack(pop)
static_assert(sizeof(MpNowTime) == 16 && sizeof(MpLoopRange) == 24, "the MP property records");

struct IMPClientInfo : IUnknown {
    STDMETHOD(GetHostInfo)(WCHAR** name, DWORD* version) PURE;
    STDMETHOD(GetDocumentPath)(WCHAR** path, WCHAR** other) PURE;
    STDMETHOD(GetProperty)(const GUID* property, DWORD a, DWORD b, DWORD c, LONG size, void* data) PURE;
    STDMETHOD(SetProperty)(const GUID* property, DWORD a, DWORD b, DWORD c, LONG size, void* data) PURE;
};

// ---- Plug-in documents -------------------------------------------------------------------------

// {089058C1-EEB3-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxDocument = {0x089058C1, 0xEEB3, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {F228EE01-DE34-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxDocumentFactory = {0xF228EE01, 0xDE34, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};

struct IMfxTempoMap;
struct IMfxMeterMap;
struct IStream;

// A project of a plug-in's own: a song file read into it, a track's events and its maps.
struct IMfxDocument : IUnknown {
    STDMETHOD(LoadSongFile)(IStream* stream) PURE;
    // Tracks by display index; the queue is the caller's.
    STDMETHOD(GetTrackEvents)(int track, IMfxEventQueue** events) PURE;
    STDMETHOD(GetTempoMap)(IMfxTempoMap** map) PURE;
    STDMETHOD(GetMeterMap)(IMfxMeterMap** map) PURE;
    STDMETHOD(GetMarkerMap)(IMfxMarkerMap** map) PURE;
};

struct IMfxDocumentFactory : IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) PURE;
    STDMETHOD(LockServer)(BOOL lock) PURE;
};
