// Text facilities with their Windows meanings: code-page conversion, the wide-string functions on
// WCHAR (char16_t), number conversions, and the printf/scanf families where %s, %ls, %hs, %S,
// %ld and %I64d mean what they mean on Windows.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win/Types.h"

// ---- Code pages ----------------------------------------------------------------------------

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

// cbMultiByte / cchWideChar of -1: the input is NUL-terminated and the terminator is converted
// (and counted) too. An output size of 0 asks for the size needed. Errors: 0 with GetLastError()
// ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER or ERROR_NO_UNICODE_TRANSLATION.
// Supported: the ANSI and OEM code pages, 1252 (own table), 65001, 932 and the other code pages
// glibc iconv knows as "CPnnn". Unmappable characters become the default character ('?');
// there is no best-fit mapping.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wide,
                        int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar);

// The process ANSI code page: 1252 unless switched (932 under the Japanese language setting).
UINT GetACP();
UINT GetOEMCP();
// Ours: FALSE (ERROR_INVALID_PARAMETER, nothing changed) for a code page we cannot convert.
BOOL SetAnsiCodePage(UINT codePage);
BOOL IsValidCodePage(UINT codePage);
BOOL IsDBCSLeadByte(BYTE testChar);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE testChar);

// Conversions for the rest of the layer. Lone surrogates become U+FFFD; invalid UTF-8 becomes
// U+FFFD; characters the ANSI code page lacks become '?'.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text, UINT codePage = CP_ACP);
std::u16string AnsiToUtf16(std::string_view text, UINT codePage = CP_ACP);
// The text in the ANSI code page into a fixed record field of `size` bytes: cut to fit, always
// terminated, the rest zeroed. Nothing is written when size is 0.
void Utf16ToAnsiBuffer(std::u16string_view text, char* out, size_t size);

// The one UTF-8 and UTF-16 codec of the layer; everything above builds on these.
namespace talvo::win {
inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }
// The code point of the UTF-16 text at `pos` (a lone surrogate is itself) and the units it takes.
char32_t CodePointAt(std::u16string_view text, size_t pos, size_t* units = nullptr);
// One UTF-8 sequence at `pos`. Well-formed: its length, with the code point in *codePoint. Not
// (overlong, a surrogate, above U+10FFFF, cut short, a stray byte): 0, and *badLength, when given,
// is the length of the maximal ill-formed part (at least 1) that a lenient reader replaces.
size_t DecodeUtf8At(std::string_view text, size_t pos, char32_t* codePoint, size_t* badLength = nullptr);
// Appends a code point (a surrogate or anything above U+10FFFF becomes U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);
void AppendUtf16(std::u16string& out, char32_t codePoint);
// Strict conversions: false for ill-formed input (a lone surrogate, invalid UTF-8).
bool Utf16ToUtf8Strict(std::u16string_view text, std::string* out);
bool Utf8ToUtf16Strict(std::string_view text, std::u16string* out);
}  // namespace talvo::win

// ---- Wide-string functions -----------------------------------------------------------------

typedef int errno_t;
#ifndef _TRUNCATE
#define _TRUNCATE (static_cast<size_t>(-1))
#endif
#ifndef STRUNCATE
#define STRUNCATE 80
#endif

size_t wcslen(const WCHAR* s);
size_t wcsnlen(const WCHAR* s, size_t maxCount);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub);
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub);
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set);
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set);
size_t wcsspn(const WCHAR* s, const WCHAR* set);
size_t wcscspn(const WCHAR* s, const WCHAR* set);
WCHAR* _wcsupr(WCHAR* s);
WCHAR* _wcslwr(WCHAR* s);
WCHAR* _wcsdup(const WCHAR* s);  // free() it
WCHAR* _wcsrev(WCHAR* s);

int lstrlenW(LPCWSTR s);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLength);  // at most maxLength - 1 chars + NUL
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
// Word-sort order as the system's string compare gives it: letters ignore case and accents
// first, then accents, then case (lower before upper). Results are -1, 0, 1.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);

errno_t wcscpy_s(WCHAR* dst, size_t size, const WCHAR* src);
errno_t wcsncpy_s(WCHAR* dst, size_t size, const WCHAR* src, size_t count);
errno_t wcscat_s(WCHAR* dst, size_t size, const WCHAR* src);
template <size_t N>
errno_t wcscpy_s(WCHAR (&dst)[N], const WCHAR* src) { return wcscpy_s(dst, N, src); }
template <size_t N>
errno_t wcsncpy_s(WCHAR (&dst)[N], const WCHAR* src, size_t count) { return wcsncpy_s(dst, N, src, count); }
template <size_t N>
errno_t wcscat_s(WCHAR (&dst)[N], const WCHAR* src) { return wcscat_s(dst, N, src); }

// Simple case mapping of the whole BMP (Latin-1 by our own table, the rest by the C library's
// Unicode tables).
WCHAR towupper(WCHAR c);
WCHAR towlower(WCHAR c);
int iswspace(WCHAR c);
int iswdigit(WCHAR c);  // '0'..'9'
int iswalpha(WCHAR c);
int iswalnum(WCHAR c);
int iswupper(WCHAR c);
int iswlower(WCHAR c);
int iswxdigit(WCHAR c);
int iswpunct(WCHAR c);

// A pointer whose high word is zero is a single character, as the system's forms allow.
LPWSTR CharUpperW(LPWSTR s);
LPWSTR CharLowerW(LPWSTR s);
LPWSTR CharNextW(LPCWSTR s);
LPWSTR CharPrevW(LPCWSTR start, LPCWSTR current);
DWORD CharUpperBuffW(LPWSTR s, DWORD length);
DWORD CharLowerBuffW(LPWSTR s, DWORD length);

// Number parsing: leading blanks, an optional sign, digits; stops at the first other character.
// Results out of range saturate (errno ERANGE for the wcsto* forms).
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);
__int64 _wtoi64(const WCHAR* s);
double _wtof(const WCHAR* s);
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
DWORD wcstoul(const WCHAR* s, WCHAR** end, int base);
__int64 _wcstoi64(const WCHAR* s, WCHAR** end, int base);
ULONGLONG _wcstoui64(const WCHAR* s, WCHAR** end, int base);
double wcstod(const WCHAR* s, WCHAR** end);

// Number to text; only radix 10 shows a minus sign for the signed forms.
WCHAR* _itow(int value, WCHAR* buffer, int radix);
WCHAR* _ltow(LONG value, WCHAR* buffer, int radix);
WCHAR* _ultow(DWORD value, WCHAR* buffer, int radix);
WCHAR* _i64tow(__int64 value, WCHAR* buffer, int radix);
WCHAR* _ui64tow(ULONGLONG value, WCHAR* buffer, int radix);

// Narrow helpers (case folding of ASCII, and of the Latin letters when the ANSI code page is 1252).
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
char* _strupr(char* s);
char* _strlwr(char* s);
char* _strdup(const char* s);  // free() it
char* _itoa(int value, char* buffer, int radix);
char* _ltoa(LONG value, char* buffer, int radix);
char* _ultoa(DWORD value, char* buffer, int radix);
char* _i64toa(__int64 value, char* buffer, int radix);
char* _ui64toa(ULONGLONG value, char* buffer, int radix);
char AnsiToUpper(char c);  // one byte of the ANSI code page
char AnsiToLower(char c);

// ---- printf family -------------------------------------------------------------------------
// Wide calls: %s %ls %ws are WCHAR strings, %hs %S narrow (ANSI) strings, %c a WCHAR, %hc %C a
// char. Narrow calls: %s %hs narrow, %S %ls %ws wide, %c a char, %C %lc a WCHAR.
// %ld %lu %lx are 32-bit; %I64d %lld %llx 64-bit; %Id %Iu %zd %zu pointer-sized; %hd 16-bit.
// %e uses at least three exponent digits (1.000000e+000); %p is 16 upper-case hex digits;
// infinities and NaNs print as "inf"/"nan" ("INF"/"NAN" for upper-case conversions), with sign.
// A null string pointer prints "(null)". %n is refused (prints nothing, stores nothing).

// The engine: writes at most capacity characters (no terminator) and returns the full length.
size_t FormatWideV(WCHAR* buffer, size_t capacity, const WCHAR* format, va_list args);
size_t FormatNarrowV(char* buffer, size_t capacity, const char* format, va_list args);
void AppendFormatWideV(std::u16string& out, const WCHAR* format, va_list args);
void AppendFormatNarrowV(std::string& out, const char* format, va_list args);

// Length < count: text and NUL, returns the length. Otherwise count - 1 characters and a NUL,
// returns -1 (nothing is written when count is 0).
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
template <size_t N>
int swprintf(WCHAR (&buffer)[N], const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, N, format, args);
    va_end(args);
    return n;
}
// _snwprintf/_snprintf: length < count: text and NUL; length == count: text without NUL, returns
// count; longer: count characters without NUL, returns -1.
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...);
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
// The _s forms: when the text does not fit, buffer[0] = NUL and -1 (errno ERANGE).
int swprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, ...);
int vswprintf_s(WCHAR* buffer, size_t size, const WCHAR* format, va_list args);
int sprintf_s(char* buffer, size_t size, const char* format, ...);
int vsprintf_s(char* buffer, size_t size, const char* format, va_list args);
template <size_t N>
int swprintf_s(WCHAR (&buffer)[N], const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vswprintf_s(buffer, N, format, args);
    va_end(args);
    return n;
}
template <size_t N>
int sprintf_s(char (&buffer)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsprintf_s(buffer, N, format, args);
    va_end(args);
    return n;
}
// wsprintf: the buffer is taken to hold 1024 characters; the text is cut to 1023 and a NUL.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
// Length of the formatted text.
int _scwprintf(const WCHAR* format, ...);
int _vscwprintf(const WCHAR* format, va_list args);
int _scprintf(const char* format, ...);
int _vscprintf(const char* format, va_list args);

// ---- scanf family --------------------------------------------------------------------------
// %d %i %u %o %x (with h hh l ll I32 I64 z sizes: l is 32-bit), %f %e %g (float*, %lf double*),
// %s %c (WCHAR in wide calls, %hs/%hc narrow; the reverse in narrow calls), %n, %*, widths,
// literals and white space. Returns the fields assigned, or EOF (-1) when the input ends
// before the first conversion. The _s forms take a size after each %s/%c buffer.
// The C library's sscanf keeps its own (LP64) meanings: use sscanf_s for the Windows ones.
int swscanf(const WCHAR* input, const WCHAR* format, ...);
int vswscanf(const WCHAR* input, const WCHAR* format, va_list args);
int swscanf_s(const WCHAR* input, const WCHAR* format, ...);
int sscanf_s(const char* input, const char* format, ...);
int vsscanf_s(const char* input, const char* format, va_list args);
