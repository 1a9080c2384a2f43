// Whole reads and writes of a global block under one lookup, for the streams that sit on
// global memory (a stream call would otherwise lock the heap four times).
#pragma once

#include "platform/win/Types.h"

// Copies up to cb bytes from offset (fewer at the end of the block, none past it).
// STG_E_INVALIDHANDLE for a dead handle.
HRESULT TalvoGlobalReadAt(HGLOBAL mem, ULONGLONG offset, void* dst, ULONG cb, ULONG* copied);
// Writes cb bytes at offset, growing the block (zero-filled) when they end past it; *handle gets
// the block's handle, which changes when a fixed block moves. STG_E_MEDIUMFULL when it cannot grow.
HRESULT TalvoGlobalWriteAt(HGLOBAL mem, ULONGLONG offset, const void* src, ULONG cb, HGLOBAL* handle);
