// Sequential and seekable byte streams, and streams over global memory and files.
#pragma once

#include "platform/com/Unknown.h"

extern const IID IID_ISequentialStream;
extern const IID IID_IStream;

typedef enum tagSTREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 } STREAM_SEEK;
typedef enum tagSTGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 } STGTY;
typedef enum tagSTATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 } STATFLAG;
typedef enum tagSTGC { STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STGC_ONLYIFCURRENT = 2 } STGC;
typedef enum tagLOCKTYPE { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 } LOCKTYPE;

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_DENY_NONE 0x00000040L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_CREATE 0x00001000L
#define STGM_FAILIFTHERE 0x00000000L
#define STGM_DIRECT 0x00000000L
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_TRANSACTED 0x00010000L
#define STGM_CONVERT 0x00020000L
#define STGM_DELETEONRELEASE 0x04000000L

typedef struct tagSTATSTG {
    LPWSTR pwcsName;  // CoTaskMem copy, or null under STATFLAG_NONAME
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
} STATSTG;

struct ISequentialStream : public IUnknown {
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
};

struct IStream : public ISequentialStream {
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) PURE;
    STDMETHOD(SetSize)(ULARGE_INTEGER newSize) PURE;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
    STDMETHOD(Commit)(DWORD flags) PURE;
    STDMETHOD(Revert)() PURE;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) PURE;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) PURE;
    STDMETHOD(Stat)(STATSTG* statstg, DWORD flags) PURE;
    STDMETHOD(Clone)(IStream** stream) PURE;
};
typedef IStream* LPSTREAM;

// A stream over a global memory block (semantics of the Windows function of the same name):
// with hGlobal null a new movable block of size 0 is made; the stream grows it as it writes.
// deleteOnRelease frees the block with the last reference.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL deleteOnRelease, IStream** stream);
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* hGlobal);

// A stream over a file opened by path (UTF-16, Windows or POSIX separators); mode is STGM_*
// access (READ, WRITE, READWRITE), sharing and STGM_CREATE. STGM_CREATE creates or truncates;
// otherwise `create` TRUE makes a new file and fails when one exists, FALSE opens an existing one.
// Sharing modes go to CreateFileW as its share flags (which the layer does not enforce).
// Failures are HRESULT_FROM_WIN32 of the file error (a full disk on Write: STG_E_MEDIUMFULL);
// templ must be null; transacted and delete-on-release modes give E_INVALIDARG. Clone gives
// E_NOTIMPL. Stat names the file with the path as given.
HRESULT SHCreateStreamOnFileEx(LPCWSTR path, DWORD mode, DWORD attributes, BOOL create, IStream* templ, IStream** stream);
// The same with creation following STGM_CREATE alone.
HRESULT SHCreateStreamOnFileW(LPCWSTR path, DWORD mode, IStream** stream);
