// Calls for the streams that sit on global memory. Each takes the heap's lock once and finds the
// block once; the handle (shared by a stream's clones) and the stream's own seek pointer are read
// and changed under that lock, so a stream needs no lock of its own.
#pragma once

#include "platform/win/Types.h"

// Copies up to cb bytes from *position (fewer at the end of the block, none past it) and moves
// *position past them. STG_E_INVALIDHANDLE for a dead handle.
HRESULT TalvoGlobalRead(HGLOBAL* handle, ULONGLONG* position, void* dst, ULONG cb, ULONG* copied);
// Writes cb bytes at *position, growing the block (a gap zero-filled) when they end past it, and
// moves *position past them; *handle changes when a fixed block moves. STG_E_MEDIUMFULL when the
// block cannot grow.
HRESULT TalvoGlobalWrite(HGLOBAL* handle, ULONGLONG* position, const void* src, ULONG cb);
// Runs op(context, block size) under the lock, for what must see the size and the seek pointer
// together (a seek, a stat, a clone); op's result is returned.
HRESULT TalvoGlobalWithSize(HGLOBAL* handle, HRESULT (*op)(void* context, ULONGLONG size), void* context);
// Gives the block the size (new bytes zero); STG_E_MEDIUMFULL when it cannot have it.
HRESULT TalvoGlobalResize(HGLOBAL* handle, ULONGLONG size);
// Writing a movable block in place, for a writer that gathers many small writes into one
// session: the block's size becomes `written` when that is larger (the bytes up to it as written
// in place since the last call), then it gets room for at least `room` bytes from its start
// (growing as a stream write would) and tells where its memory lies: *capacity bytes at *data may
// be written. Any other call on the block may move it; the room is asked again after one.
// STG_E_MEDIUMFULL when it cannot grow, E_INVALIDARG for a fixed block (its handle would move).
HRESULT TalvoGlobalBeginWrite(HGLOBAL handle, ULONGLONG written, ULONGLONG room, BYTE** data, SIZE_T* capacity);
// Ends such writing: a size larger than the block's becomes its size, the bytes up to it as they
// were written in place.
HRESULT TalvoGlobalEndWrite(HGLOBAL handle, ULONGLONG size);
