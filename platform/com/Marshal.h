// Passing interface pointers between threads of the process, and the free-threaded marshaler that
// objects used from any thread aggregate. There is one process and no apartments here, so marshaled
// data only ever names an object of this process.
#pragma once

#include "platform/com/Stream.h"

extern const IID IID_IMarshal;
extern const CLSID CLSID_InProcFreeMarshaler;

// Destination contexts.
#define MSHCTX_LOCAL 0
#define MSHCTX_NOSHAREDMEM 1
#define MSHCTX_DIFFERENTMACHINE 2
#define MSHCTX_INPROC 3
#define MSHCTX_CROSSCTX 4

// Marshal flags.
#define MSHLFLAGS_NORMAL 0
#define MSHLFLAGS_TABLESTRONG 1
#define MSHLFLAGS_TABLEWEAK 2

struct IMarshal : public IUnknown {
    STDMETHOD(GetUnmarshalClass)(REFIID riid, void* pv, DWORD destContext, void* pvDestContext, DWORD mshlflags, CLSID* pCid) PURE;
    STDMETHOD(GetMarshalSizeMax)(REFIID riid, void* pv, DWORD destContext, void* pvDestContext, DWORD mshlflags, DWORD* pSize) PURE;
    STDMETHOD(MarshalInterface)(IStream* pStm, REFIID riid, void* pv, DWORD destContext, void* pvDestContext, DWORD mshlflags) PURE;
    STDMETHOD(UnmarshalInterface)(IStream* pStm, REFIID riid, void** ppv) PURE;
    STDMETHOD(ReleaseMarshalData)(IStream* pStm) PURE;
    STDMETHOD(DisconnectObject)(DWORD reserved) PURE;

protected:
    ~IMarshal() = default;
};

// Makes the free-threaded marshaler aggregated on outer (its own identity when outer is null) and
// gives its own IUnknown, which answers IMarshal. The marshaler keeps no reference on outer.
// E_INVALIDARG for a null out-pointer. In one process every context but another process or machine
// is served by passing the pointer itself: MSHCTX_INPROC and MSHCTX_CROSSCTX; the others give
// E_NOTIMPL. The data is 16 bytes (flags, a zero word, the pointer), readable by any free-threaded
// marshaler of the process, the server files' own copies included. Normal data is unmarshaled once
// (or released once); table-strong data holds a reference until ReleaseMarshalData; table-weak data
// holds none, so the caller keeps the object alive while it may be unmarshaled.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** ppunkMarshal);
