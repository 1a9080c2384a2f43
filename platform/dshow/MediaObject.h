// Media objects (stream transforms driven buffer by buffer) and the graph filter that hosts one.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaSample.h"
#include "platform/dshow/MediaType.h"

// Declares the COM contracts between a host and a stream transform, and the filter that brings
// such a transform into a graph. A host sets a type on the streams, passes an IMediaBuffer to
// ProcessInput, then collects results through ProcessOutput. In the filter, Init comes first,
// since it creates the object that QueryInterface then reaches.
typedef AM_MEDIA_TYPE DMO_MEDIA_TYPE;

// {59EFF8B9-938C-4A26-82F2-95CB84CDC837}
inline constexpr IID IID_IMediaBuffer = {0x59EFF8B9, 0x938C, 0x4A26, {0x82, 0xF2, 0x95, 0xCB, 0x84, 0xCD, 0xC8, 0x37}};
// {D8AD0F58-5494-4102-97C5-EC798E59BCF4}
inline constexpr IID IID_IMediaObject = {0xD8AD0F58, 0x5494, 0x4102, {0x97, 0xC5, 0xEC, 0x79, 0x8E, 0x59, 0xBC, 0xF4}};
// {52D6F586-9F0F-4824-8FC8-E32CA04930C2}
inline constexpr IID IID_IDMOWrapperFilter = {0x52D6F586, 0x9F0F, 0x4824, {0x8F, 0xC8, 0xE3, 0x2C, 0xA0, 0x49, 0x30, 0xC2}};

// Declaration order fixes the vtable slots that callers bind to through the IID, so methods must
// not be moved or inserted.
struct IMediaBuffer : IUnknown {
    STDMETHOD(SetLength)(DWORD length) PURE;
    STDMETHOD(GetMaxLength)(DWORD* length) PURE;
    // The length is that of the valid data, not the capacity: 1000 for a 4096-byte buffer holding
    // 1000 bytes.
    STDMETHOD(GetBufferAndLength)(BYTE** buffer, DWORD* length) PURE;
};

struct DMO_OUTPUT_DATA_BUFFER {
    // A raw pointer supplied by the caller; the struct itself neither adds nor releases a
    // reference.
    IMediaBuffer* pBuffer;
    DWORD dwStatus;
    REFERENCE_TIME rtTimestamp;
    REFERENCE_TIME rtTimelength;
};

struct IMediaObject : IUnknown {
    STDMETHOD(GetStreamCount)(DWORD* inputs, DWORD* outputs) PURE;
    STDMETHOD(GetInputStreamInfo)(DWORD stream, DWORD* flags) PURE;
    STDMETHOD(GetOutputStreamInfo)(DWORD stream, DWORD* flags) PURE;
    STDMETHOD(GetInputType)(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) PURE;
    STDMETHOD(GetOutputType)(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) PURE;
    // The flags can ask for a mere test or clear the type, so success need not mean that a type
    // was set.
    STDMETHOD(SetInputType)(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) PURE;
    STDMETHOD(SetOutputType)(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) PURE;
    STDMETHOD(GetInputCurrentType)(DWORD stream, DMO_MEDIA_TYPE* type) PURE;
    STDMETHOD(GetOutputCurrentType)(DWORD stream, DMO_MEDIA_TYPE* type) PURE;
    STDMETHOD(GetInputSizeInfo)(DWORD stream, DWORD* size, DWORD* lookahead, DWORD* alignment) PURE;
    STDMETHOD(GetOutputSizeInfo)(DWORD stream, DWORD* size, DWORD* alignment) PURE;
    STDMETHOD(GetInputMaxLatency)(DWORD stream, REFERENCE_TIME* latency) PURE;
    STDMETHOD(SetInputMaxLatency)(DWORD stream, REFERENCE_TIME latency) PURE;
    STDMETHOD(Flush)() PURE;
    STDMETHOD(Discontinuity)(DWORD stream) PURE;
    STDMETHOD(AllocateStreamingResources)() PURE;
    STDMETHOD(FreeStreamingResources)() PURE;
    STDMETHOD(GetInputStatus)(DWORD stream, DWORD* flags) PURE;
    // The object may hold a reference to the buffer after returning, so refill it only once that
    // is released.
    STDMETHOD(ProcessInput)(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME timestamp,
                            REFERENCE_TIME timelength) PURE;
    // Takes one entry per output stream, with count matching the outputs from GetStreamCount.
    STDMETHOD(ProcessOutput)(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) PURE;
    STDMETHOD(Lock)(LONG lock) PURE;
};

// The graph filter around one media object; the object is reached by QueryInterface.
struct IDMOWrapperFilter : IUnknown {
    // Creates the object of class dmo from category and wraps it.
    STDMETHOD(Init)(REFCLSID dmo, REFCLSID category) PURE;
};
