// Drag and drop between windows: the target a window registers and the source that runs a drag.
// The calls that register a window and run the drag are the window layer's (platform/user/OleDragDrop.h).
#pragma once

#include "platform/com/DataObject.h"

typedef DWORD DROPEFFECT;
#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000

#define DRAGDROP_S_DROP _HRESULT_TYPEDEF_(0x00040100)
#define DRAGDROP_S_CANCEL _HRESULT_TYPEDEF_(0x00040101)
#define DRAGDROP_S_USEDEFAULTCURSORS _HRESULT_TYPEDEF_(0x00040102)
#define DRAGDROP_E_NOTREGISTERED _HRESULT_TYPEDEF_(0x80040100)
#define DRAGDROP_E_ALREADYREGISTERED _HRESULT_TYPEDEF_(0x80040101)
#define DRAGDROP_E_INVALIDHWND _HRESULT_TYPEDEF_(0x80040102)

typedef struct _POINTL {
    LONG x;
    LONG y;
} POINTL;

extern const IID IID_IDropSource;
extern const IID IID_IDropTarget;

struct IDropSource : public IUnknown {
    // S_OK to go on, DRAGDROP_S_DROP or DRAGDROP_S_CANCEL to end.
    STDMETHOD(QueryContinueDrag)(BOOL escapePressed, DWORD keyState) PURE;
    STDMETHOD(GiveFeedback)(DWORD effect) PURE;
};

// Points are in screen coordinates; keyState holds MK_ flags; effect comes in as what the source
// allows and goes out as what the target would do.
struct IDropTarget : public IUnknown {
    STDMETHOD(DragEnter)(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) PURE;
    STDMETHOD(DragOver)(DWORD keyState, POINTL pt, DWORD* effect) PURE;
    STDMETHOD(DragLeave)() PURE;
    STDMETHOD(Drop)(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) PURE;
};
typedef IDropTarget* LPDROPTARGET;
