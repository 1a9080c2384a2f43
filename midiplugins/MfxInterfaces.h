// The MIDI plug-in interfaces the engine's output devices and data queues talk to, with only the
// operations the engine calls. Plug-ins implement them; the host answers the data-queue ones.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

// {7A37A621-1B1B-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxDataQueue = {0x7A37A621, 0x1B1B, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
// {4BD20BAB-C4EB-4B99-9818-CDD3896CE974}
inline constexpr IID IID_IMfxDataQueue2 = {0x4BD20BAB, 0xC4EB, 0x4B99, {0x98, 0x18, 0xCD, 0xD3, 0x89, 0x6C, 0xE9, 0x74}};
// {0958ECA5-6709-4267-9696-33D56FEC4F6A}
inline constexpr IID IID_IMPEventQueue = {0x0958ECA5, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
// {5BBDF239-3046-4DAA-8ADD-3B9373545B74}
inline constexpr IID IID_IMfxSoftSynth = {0x5BBDF239, 0x3046, 0x4DAA, {0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74}};
// {6E88453F-4A85-4159-B658-88C43D288287}
inline constexpr IID IID_IMfxSoftSynth2 = {0x6E88453F, 0x4A85, 0x4159, {0xB6, 0x58, 0x88, 0xC4, 0x3D, 0x28, 0x82, 0x87}};
// {753B2366-6CD2-4E61-999B-9128FCDB7BCD}
inline constexpr IID IID_IMfxNotify = {0x753B2366, 0x6CD2, 0x4E61, {0x99, 0x9B, 0x91, 0x28, 0xFC, 0xDB, 0x7B, 0xCD}};
// {C5AFB16F-2410-45F2-97EB-710DE821FE3A}
inline constexpr IID IID_IMfxRouter = {0xC5AFB16F, 0x2410, 0x45F2, {0x97, 0xEB, 0x71, 0x0D, 0xE8, 0x21, 0xFE, 0x3A}};
// {8D7FDE01-1B1B-11D2-A8E0-0000A0090DAF}
inline constexpr IID IID_IMfxEventFilter = {0x8D7FDE01, 0x1B1B, 0x11D2, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};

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

// The event-queue face for plug-ins of the IMP family: a walk over 64-byte records.
struct MPEventRecord {
    BYTE bytes[64];
};
struct MPPortList {
    DWORD count;
    const DWORD* values;
};
struct IMPEventQueue : IUnknown {
    STDMETHOD(SetPortFilter)(const MPPortList* ports) PURE;
    STDMETHOD(First)(DWORD* position, MPEventRecord* record, DWORD* cursor, DWORD selector) PURE;
    STDMETHOD(Next)(DWORD* position, MPEventRecord* record, DWORD* cursor, DWORD selector) PURE;
    STDMETHOD(Previous)(DWORD* position, MPEventRecord* record, DWORD* cursor, DWORD selector) PURE;
    STDMETHOD(Get)(DWORD position, MPEventRecord* record, DWORD selector) PURE;
    STDMETHOD(Reserved1)() PURE;
    STDMETHOD(Reserved2)() PURE;
    STDMETHOD(Reserved3)() PURE;
};

// A soft synth: receives a queue of events for a port (-1: its own).
struct IMfxSoftSynth : IUnknown {
    STDMETHOD(ReceiveEvents)(IMfxDataQueue* queue, LONG port) PURE;
};

// A soft synth with one instrument per channel; answered means "per channel".
struct IMfxSoftSynth2 : IUnknown {};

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

// One destination of a router: the first word is an output port number.
struct MfxRouterDestination {
    DWORD port;
    DWORD reserved;
};
struct IMfxRouter : IUnknown {
    // The name suffix the router shows after its own name, into buffer (cch characters).
    STDMETHOD(GetName)(LPWSTR buffer, int cch) PURE;
    // A CoTaskMemAlloc'd array the caller frees with CoTaskMemFree.
    STDMETHOD(GetDestinations)(int* count, MfxRouterDestination** records) PURE;
};

// Processes an input data queue into an output data queue.
struct IMfxEventFilter : IUnknown {
    STDMETHOD(OnInput)(IMfxDataQueue* input, IMfxDataQueue* output) PURE;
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
