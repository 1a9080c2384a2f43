// The records effects bins exchange, written and read field by field: the 188-byte description
// of one chain entry and the 204-byte "CF_PLUGIN" drag record that carries it. The drag record
// names its source chain by a token of a table of the live chains of this process, never by an
// address; the drag also offers this process's id in a format of its own, so that a record from
// another program, a stale one, or one of the wrong size or shape finds nothing.
//
// Beside them, the small text helpers the bins share.
#pragma once

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

inline constexpr DWORD kPlugInInfoVersion = 4;
inline constexpr DWORD kPlugInInfoBytes = 188;
inline constexpr DWORD kPlugInDragBytes = 204;
inline constexpr DWORD kPlugInNameBytes = 128;

struct PlugInInfo {
    DWORD version = kPlugInInfoVersion;
    GUID clsid = GUID_NULL;
    char name[kPlugInNameBytes] = {};  // system ANSI code page, always terminated
    DWORD state1 = 0;
    DWORD state2 = 0;
    DWORD bypassed = 0;
    GUID instanceId = GUID_NULL;
    DWORD isPlaceholder = 0;
    DWORD isSoftSynth = 0;
    DWORD wantsHost = 0;

    void Write(BYTE* out) const;  // kPlugInInfoBytes
    // FALSE for a record of another version or a name without its terminator.
    static BOOL Read(const BYTE* in, DWORD size, PlugInInfo* out);
};

struct PlugInDragData {
    DWORD isMidi = 0;
    DWORD chainToken = 0;
    LONG sourceIndex = 0;
    PlugInInfo info;
    DWORD sourceIsSurround = 0;

    void Write(BYTE* out) const;  // kPlugInDragBytes
    // FALSE unless the block is exactly one record with its two flags 0 or 1, a non-negative
    // index and a readable description.
    static BOOL Read(const BYTE* in, SIZE_T size, PlugInDragData* out);
};

// The table of chains a drag of this process may name. User-interface thread only.
namespace fxdrag {

// A fresh random token for the chain (never 0, never one in use); the chain stays named until
// it is forgotten.
DWORD Register(void* chain);
void Forget(void* chain);
// The live chain a token names; null for an unknown one.
void* Lookup(DWORD token);
// The 4-byte block of the process format: the process id, little-endian.
void WriteProcess(BYTE* out, DWORD processId);
// Whether a block of the process format names this process.
BOOL IsProcess(const BYTE* in, SIZE_T size, DWORD processId);

}  // namespace fxdrag

// The source converted with the system code page into at most n characters; the buffer's last
// element is 0 in every case. The converter's answer: characters written with the terminator,
// 0 when the buffer was too small or the conversion failed.
int AnsiToWideBounded(WCHAR* destination, const char* source, int n);

// The record the control-surface host fills with a GUID and a name before handing it on.
struct SurfaceEntry {
    DWORD kind;
    GUID id;
    DWORD words[3];
    CString name;
};
SurfaceEntry* InitSurfaceEntry(SurfaceEntry* entry);

// TRUE when the two differ under an exact, case-sensitive comparison.
BOOL StringsDiffer(const CString& first, const CString& second);
