// The filter and pin faces of the media graph: a host asks a plug-in filter for its pins, each
// pin's direction and name; a graph joins filters, connects their pins with an agreed media type,
// hands samples from pin to pin and moves every filter through stop, pause and run.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MemAllocator.h"

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

struct IBaseFilter;
struct IFilterGraph;
struct IMemAllocator;
struct IReferenceClock;

#ifndef VFW_E_NOT_STOPPED
#define VFW_E_INVALIDMEDIATYPE _HRESULT_TYPEDEF_(0x80040200)
#define VFW_E_ALREADY_CONNECTED _HRESULT_TYPEDEF_(0x80040204)
#define VFW_E_NO_ALLOCATOR _HRESULT_TYPEDEF_(0x8004020A)
#define VFW_E_TYPE_NOT_ACCEPTED _HRESULT_TYPEDEF_(0x8004022A)
#define VFW_E_NOT_STOPPED _HRESULT_TYPEDEF_(0x80040224)
#define VFW_E_DUPLICATE_NAME _HRESULT_TYPEDEF_(0x8004022D)
#define VFW_E_NO_TRANSPORT _HRESULT_TYPEDEF_(0x8004022C)
#define VFW_E_RUNTIME_ERROR _HRESULT_TYPEDEF_(0x8004020B)
#define VFW_E_INVALID_DIRECTION _HRESULT_TYPEDEF_(0x80040208)
#define VFW_E_NO_ACCEPTABLE_TYPES _HRESULT_TYPEDEF_(0x80040207)
#endif

// What QueryPinInfo fills; the filter it names carries a reference the caller releases.
struct PIN_INFO {
    IBaseFilter* pFilter;
    PIN_DIRECTION dir;
    WCHAR achName[128];
};

// {56A86891-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86892-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86895-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86899-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689D-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMemInputPin = {0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A8689F-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A86893-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// {56A868B1-0AD4-11CE-B03A-0020AF0BA770}
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

struct IEnumMediaTypes;

struct IPin : IUnknown {
    STDMETHOD(QueryPinInfo)(PIN_INFO* info) PURE;
    STDMETHOD(QueryDirection)(PIN_DIRECTION* direction) PURE;
    // An output pin connects to receiver with type (null: a type both accept).
    STDMETHOD(Connect)(IPin* receiver, const AM_MEDIA_TYPE* type) PURE;
    // Asked of an input pin by the output pin connecting to it.
    STDMETHOD(ReceiveConnection)(IPin* connector, const AM_MEDIA_TYPE* type) PURE;
    // S_FALSE when the pin was not connected.
    STDMETHOD(Disconnect)() PURE;
    // The peer with a reference; VFW_E_NOT_CONNECTED and null without one.
    STDMETHOD(ConnectedTo)(IPin** pin) PURE;
    // A copy of the connection's type the caller frees; VFW_E_NOT_CONNECTED without one.
    STDMETHOD(ConnectionMediaType)(AM_MEDIA_TYPE* type) PURE;
    // S_OK when the pin would take type, S_FALSE when not.
    STDMETHOD(QueryAccept)(const AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(EndOfStream)() PURE;
    STDMETHOD(BeginFlush)() PURE;
    STDMETHOD(EndFlush)() PURE;
    // The pin's preferred types, each handed out as a type the caller deletes.
    STDMETHOD(EnumMediaTypes)(IEnumMediaTypes** types) PURE;
    // The pins of the same filter this one's data goes to or comes from; E_NOTIMPL: all of them.
    STDMETHOD(QueryInternalConnections)(IPin** pins, ULONG* count) PURE;
    // The samples that follow belong to [start, stop) played at rate.
    STDMETHOD(NewSegment)(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) PURE;
};

// {89C31040-846B-11CE-97D3-00AA0055595A}
inline constexpr IID IID_IEnumMediaTypes = {0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

struct IEnumMediaTypes : IUnknown {
    // Up to count types the caller deletes; S_FALSE when fewer were left.
    STDMETHOD(Next)(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumMediaTypes** copy) PURE;
};

struct IEnumPins : IUnknown {
    // Up to count pins, each with a reference; S_FALSE when fewer than count were left.
    STDMETHOD(Next)(ULONG count, IPin** pins, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPins** copy) PURE;
};

struct IBaseFilter : IUnknown {
    STDMETHOD(EnumPins)(IEnumPins** pins) PURE;
    STDMETHOD(GetClassID)(CLSID* classId) PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Run)(REFERENCE_TIME start) PURE;
    STDMETHOD(GetState)(DWORD milliseconds, FILTER_STATE* state) PURE;
    // The filter keeps a reference to clock (null: none).
    STDMETHOD(SetSyncSource)(IReferenceClock* clock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** clock) PURE;
    // The graph is not referenced (it owns the filter); null leaves the graph.
    STDMETHOD(JoinFilterGraph)(IFilterGraph* graph, LPCWSTR name) PURE;
};

// The run-state face of a whole graph.
struct IMediaFilter : IUnknown {
    STDMETHOD(GetClassID)(CLSID* classId) PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Run)(REFERENCE_TIME start) PURE;
    STDMETHOD(GetState)(DWORD milliseconds, FILTER_STATE* state) PURE;
    STDMETHOD(SetSyncSource)(IReferenceClock* clock) PURE;
    STDMETHOD(GetSyncSource)(IReferenceClock** clock) PURE;
};

// The transport of samples into an input pin.
struct IMemInputPin : IUnknown {
    // The pin's preferred allocator with a reference.
    STDMETHOD(GetAllocator)(IMemAllocator** allocator) PURE;
    STDMETHOD(NotifyAllocator)(IMemAllocator* allocator, BOOL readOnly) PURE;
    // E_NOTIMPL when the pin has no requirements.
    STDMETHOD(GetAllocatorRequirements)(ALLOCATOR_PROPERTIES* properties) PURE;
    STDMETHOD(Receive)(IMediaSample* sample) PURE;
    STDMETHOD(ReceiveMultiple)(IMediaSample** samples, LONG count, LONG* processed) PURE;
    // S_OK when Receive may block, S_FALSE when it never does.
    STDMETHOD(ReceiveCanBlock)() PURE;
};

struct IEnumFilters : IUnknown {
    STDMETHOD(Next)(ULONG count, IBaseFilter** filters, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumFilters** copy) PURE;
};

// A container of filters and the direct connections between their pins.
struct IFilterGraph : IUnknown {
    STDMETHOD(AddFilter)(IBaseFilter* filter, LPCWSTR name) PURE;
    STDMETHOD(RemoveFilter)(IBaseFilter* filter) PURE;
    STDMETHOD(EnumFilters)(IEnumFilters** filters) PURE;
    STDMETHOD(FindFilterByName)(LPCWSTR name, IBaseFilter** filter) PURE;
    STDMETHOD(ConnectDirect)(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) PURE;
    STDMETHOD(Reconnect)(IPin* pin) PURE;
    STDMETHOD(Disconnect)(IPin* pin) PURE;
    STDMETHOD(SetDefaultSyncSource)() PURE;
};

// Run, pause and stop of a whole graph. States are FILTER_STATE values.
struct IMediaControl : IUnknown {
    STDMETHOD(Run)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(GetState)(LONG milliseconds, LONG* state) PURE;
    STDMETHOD(StopWhenReady)() PURE;
};
