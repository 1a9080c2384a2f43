// Drag and drop between windows. A window registers the target that hears of drags over it;
// DoDragDrop runs a drag from the calling thread until the source ends it, following the mouse and
// keys of that thread's queue (the pointer is captured while it runs). Drags from other programs
// reach the same targets through the X11 display (XDND; file lists as CF_HDROP).
// A file list travels as CF_HDROP: a global block holding a DROPFILES record and the paths.
#pragma once

#include <string>
#include <vector>

#include "platform/com/DragDrop.h"

HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
HRESULT RevokeDragDrop(HWND window);
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);

#define MK_ALT 0x0020

// ---- File lists (CF_HDROP) ----
typedef HANDLE HDROP;
// The DROPFILES record at the start of the block: 20 bytes, little-endian.
typedef struct _DROPFILES {
    DWORD pFiles;  // offset of the first path
    POINT pt;
    BOOL fNC;
    BOOL fWide;  // the paths are UTF-16
} DROPFILES;

// With index 0xFFFFFFFF the number of files; else the length of file 'index' (without the
// terminator), copying up to size - 1 characters of it when buffer is given. 0 on a damaged block.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
BOOL DragQueryPoint(HDROP drop, POINT* pt);
void DragFinish(HDROP drop);
// A window that accepts files is sent WM_DROPFILES (wParam the HDROP, the point in its client
// coordinates) for a file list dropped on it or on a child without a target of its own, and for
// one its own target turns away at entry.
void DragAcceptFiles(HWND window, BOOL accept);

// A CF_HDROP block (GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE) of wide paths at point (0, 0).
HGLOBAL CreateDropFiles(const std::vector<std::u16string>& paths);
// The paths of a CF_HDROP block; false when the block is damaged.
bool ReadDropFiles(HGLOBAL block, std::vector<std::u16string>* paths);
