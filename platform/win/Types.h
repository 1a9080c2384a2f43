// Windows base types with their Windows widths, for an LP64 build.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Built on int32_t because long has 64 bits under LP64, which would change structure layouts and
// wrap-around.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
// An integer, not bool: it has four bytes and can hold values other than 0 and 1, so test it
// against zero rather than against TRUE.
typedef int32_t BOOL;
typedef uint8_t BOOLEAN;
typedef uint8_t UCHAR;
typedef char CHAR;
// Not wchar_t, which commonly has four bytes on LP64 systems; text here is UTF-16 and matches u""
// literals.
typedef char16_t WCHAR;
typedef WCHAR TCHAR;
typedef float FLOAT;
typedef double DOUBLE;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t __int64;
typedef uint64_t DWORDLONG;
// Signed, so codes with the top bit set, the failures, are negative.
typedef int32_t HRESULT;
// The _PTR types follow the pointer width, 64 bits here, so a pointer survives a round trip
// through them; a DWORD would cut it.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* PVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPTSTR;
typedef const WCHAR* LPCTSTR;
typedef WCHAR* BSTR;
typedef LONG_PTR LPARAM;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The calling-convention words below expand to nothing, so declarations written for Windows
// compile unchanged.
#define CONST const
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define __stdcall
#define __cdecl

#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

// Opaque handle: every kind of handle is a pointer to an object of the layer.
struct HANDLE__;
typedef HANDLE__* HANDLE;
typedef HANDLE* LPHANDLE;
// All bits set, so it differs from null; a check for one does not catch the other.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// Gives each handle name its own incomplete struct, so passing an HWND where an HDC is wanted
// fails to compile. The use supplies the final semicolon.
#define DECLARE_LAYER_HANDLE(name) \
    struct name##__;               \
    typedef name##__* name
DECLARE_LAYER_HANDLE(HKEY);
DECLARE_LAYER_HANDLE(HINSTANCE);
DECLARE_LAYER_HANDLE(HWND);
DECLARE_LAYER_HANDLE(HDC);
DECLARE_LAYER_HANDLE(HMENU);
DECLARE_LAYER_HANDLE(HICON);
DECLARE_LAYER_HANDLE(HBITMAP);
DECLARE_LAYER_HANDLE(HBRUSH);
DECLARE_LAYER_HANDLE(HPEN);
DECLARE_LAYER_HANDLE(HFONT);
DECLARE_LAYER_HANDLE(HRGN);
DECLARE_LAYER_HANDLE(HPALETTE);
// A type of its own too: an HFONT or HBITMAP needs a cast to become one.
DECLARE_LAYER_HANDLE(HGDIOBJ);
DECLARE_LAYER_HANDLE(HCURSOR);
DECLARE_LAYER_HANDLE(HACCEL);
typedef HINSTANCE HMODULE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HKEY* PHKEY;

// The halves overlay QuadPart in little-endian order: a QuadPart of 0x100000005 reads as LowPart 5
// and HighPart 1.
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER;

// Two 32-bit halves need only 4-byte alignment, so join them by shifting instead of casting the
// address to a 64-bit pointer.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *LPSIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
// The low part comes first: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// Red sits in the lowest byte: RGB(1, 2, 3) is 0x030201, and GetGValue of that shifts 0x0201 down
// to 2.
#define RGB(r, g, b) (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE((static_cast<WORD>(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// Text literals of the Unicode build are UTF-16.
#define _T(x) u##x
#define TEXT(x) u##x
#define L_(x) u##x

static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(BOOL) == 4 && sizeof(WCHAR) == 2);

typedef WORD* LPWORD;
typedef WORD* PWORD;
typedef UINT* LPUINT;
typedef UINT* PUINT;
