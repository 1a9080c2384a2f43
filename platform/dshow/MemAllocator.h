// The allocator faces of the media graph: properties agreed between pins, commit and decommit,
// and the hand-out and return of samples; and the media graph's error codes.
#pragma once

#include "platform/dshow/MediaSample.h"

#ifndef VFW_E_BADALIGN
#define VFW_E_NOT_CONNECTED _HRESULT_TYPEDEF_(0x80040209)
#define VFW_E_BADALIGN _HRESULT_TYPEDEF_(0x8004020E)
#define VFW_E_ALREADY_COMMITTED _HRESULT_TYPEDEF_(0x8004020F)
#define VFW_E_BUFFERS_OUTSTANDING _HRESULT_TYPEDEF_(0x80040210)
#define VFW_E_NOT_COMMITTED _HRESULT_TYPEDEF_(0x80040211)
#define VFW_E_SIZENOTSET _HRESULT_TYPEDEF_(0x80040212)
#define VFW_E_CANNOT_CONNECT _HRESULT_TYPEDEF_(0x80040217)
#define VFW_E_WRONG_STATE _HRESULT_TYPEDEF_(0x80040227)
#define VFW_E_TIMEOUT _HRESULT_TYPEDEF_(0x8004022E)
#define VFW_S_NO_MORE_ITEMS _HRESULT_TYPEDEF_(0x00040103)
#endif

extern const IID IID_IMemAllocator;
extern const IID IID_IMemAllocatorCallbackTemp;
extern const IID IID_IMemAllocatorNotifyCallbackTemp;

typedef struct _AllocatorProperties {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
} ALLOCATOR_PROPERTIES;

struct IMemAllocator : public IUnknown {
    // actual receives what the allocator will give, which may differ from request.
    STDMETHOD(SetProperties)(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) PURE;
    STDMETHOD(GetProperties)(ALLOCATOR_PROPERTIES* actual) PURE;
    STDMETHOD(Commit)() PURE;
    STDMETHOD(Decommit)() PURE;
    STDMETHOD(GetBuffer)(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) PURE;
    // Called by a sample whose count reached 0.
    STDMETHOD(ReleaseBuffer)(IMediaSample* sample) PURE;
};

// Told each time a sample goes back to its allocator.
struct IMemAllocatorNotifyCallbackTemp : public IUnknown {
    STDMETHOD(NotifyRelease)() PURE;
};

struct IMemAllocatorCallbackTemp : public IMemAllocator {
    // The allocator holds a reference to notify; null clears it.
    STDMETHOD(SetNotify)(IMemAllocatorNotifyCallbackTemp* notify) PURE;
    STDMETHOD(GetFreeCount)(LONG* free) PURE;
};
