// CString (UTF-16, the Unicode build's string) and CStringA (narrow, in the ANSI code page).
// Text is held in a std::basic_string; there is no sharing between copies. Conversions between
// the two go through the ANSI code page. A CString cannot be passed through "..." itself: pass
// GetString() (or cast to LPCWSTR) to Format and the printf family.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

#include "platform/win/Types.h"

// Passing a CString itself through "..." would hand the callee the object's address: refuse it.
#if defined(__clang__)
#pragma clang diagnostic error "-Wnon-pod-varargs"
#else
#pragma GCC diagnostic error "-Wconditionally-supported"
#endif

template <class CharT>
class CStringT {
public:
    using XCHAR = CharT;
    using YCHAR = std::conditional_t<std::is_same_v<CharT, char>, WCHAR, char>;
    using PXSTR = CharT*;
    using PCXSTR = const CharT*;
    using PCYSTR = const YCHAR*;

    CStringT() = default;
    CStringT(const CStringT&) = default;
    CStringT(CStringT&&) noexcept = default;
    // A pointer whose high word is zero is a string resource id, as the framework allows.
    CStringT(PCXSTR text);
    CStringT(PCYSTR text);
    CStringT(PCXSTR text, int length);
    CStringT(PCYSTR text, int length);
    explicit CStringT(CharT ch, int repeat = 1);
    explicit CStringT(YCHAR ch, int repeat = 1);
    CStringT(const CStringT<YCHAR>& other);
    ~CStringT() = default;

    CStringT& operator=(const CStringT&) = default;
    CStringT& operator=(CStringT&&) noexcept = default;
    CStringT& operator=(PCXSTR text);
    CStringT& operator=(PCYSTR text);
    CStringT& operator=(CharT ch);
    CStringT& operator=(YCHAR ch);
    CStringT& operator=(const CStringT<YCHAR>& other);

    CStringT& operator+=(const CStringT& text);
    CStringT& operator+=(PCXSTR text);
    CStringT& operator+=(PCYSTR text);
    CStringT& operator+=(CharT ch);
    CStringT& operator+=(YCHAR ch);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    PCXSTR GetString() const { return m_text.c_str(); }
    operator PCXSTR() const { return m_text.c_str(); }

    // Out-of-range positions read as 0 and are not written.
    CharT GetAt(int index) const;
    void SetAt(int index, CharT ch);
    CharT operator[](int index) const { return GetAt(index); }

    // Ordinal compares (Collate too, as in the C locale); results are -1, 0, 1.
    int Compare(PCXSTR text) const;
    int CompareNoCase(PCXSTR text) const;
    int Collate(PCXSTR text) const { return Compare(text); }
    int CollateNoCase(PCXSTR text) const { return CompareNoCase(text); }

    // Counts and positions are clamped to the text.
    CStringT Left(int count) const;
    CStringT Mid(int first) const;
    CStringT Mid(int first, int count) const;
    CStringT Right(int count) const;

    int Find(CharT ch, int start = 0) const;
    int Find(PCXSTR sub, int start = 0) const;
    int ReverseFind(CharT ch) const;
    int FindOneOf(PCXSTR set) const;

    int Replace(CharT oldChar, CharT newChar);
    int Replace(PCXSTR oldText, PCXSTR newText);
    int Remove(CharT ch);
    int Insert(int index, CharT ch);
    int Insert(int index, PCXSTR text);
    int Delete(int index, int count = 1);

    CStringT& MakeUpper();
    CStringT& MakeLower();
    CStringT& MakeReverse();

    CStringT& Trim();
    CStringT& Trim(CharT ch);
    CStringT& Trim(PCXSTR set);
    CStringT& TrimLeft();
    CStringT& TrimLeft(CharT ch);
    CStringT& TrimLeft(PCXSTR set);
    CStringT& TrimRight();
    CStringT& TrimRight(CharT ch);
    CStringT& TrimRight(PCXSTR set);

    CStringT SpanIncluding(PCXSTR set) const;
    CStringT SpanExcluding(PCXSTR set) const;
    // The next token from start, skipping leading delimiters; start moves past the delimiter
    // after it, and becomes -1 (with an empty result) when no token is left.
    CStringT Tokenize(PCXSTR delimiters, int& start) const;

    void Format(PCXSTR format, ...);
    void Format(UINT formatId, ...);
    void FormatV(PCXSTR format, va_list args);
    void AppendFormat(PCXSTR format, ...);
    void AppendFormatV(PCXSTR format, va_list args);

    // From the module that currently supplies resources; FALSE (text unchanged) when missing.
    BOOL LoadString(UINT id);
    BOOL LoadString(HINSTANCE module, UINT id);

    // GetBuffer(n) gives room for at least n characters and a terminator; ReleaseBuffer(-1)
    // takes the text up to the first NUL, ReleaseBuffer(n) the first n characters.
    PXSTR GetBuffer();
    PXSTR GetBuffer(int minLength);
    PXSTR GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength < 0 ? 0 : newLength); }
    PXSTR LockBuffer() { return m_text.data(); }
    void UnlockBuffer() {}
    void Preallocate(int length);
    void FreeExtra() { m_text.shrink_to_fit(); }
    int GetAllocLength() const { return static_cast<int>(m_text.capacity()); }
    void Truncate(int length);

    void SetString(PCXSTR text);
    void SetString(PCXSTR text, int length);
    void Append(PCXSTR text);
    void Append(PCXSTR text, int length);
    void Append(const CStringT& text) { m_text += text.m_text; }
    void AppendChar(CharT ch) { m_text.push_back(ch); }

    friend CStringT operator+(const CStringT& a, const CStringT& b) {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(const CStringT& a, PCXSTR b) {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(PCXSTR a, const CStringT& b) {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(const CStringT& a, CharT b) {
        CStringT r(a);
        r += b;
        return r;
    }
    friend CStringT operator+(CharT a, const CStringT& b) {
        CStringT r(a);
        r += b;
        return r;
    }

    friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
    friend bool operator==(const CStringT& a, CharT b) { return a.m_text.size() == 1 && a.m_text[0] == b; }
    friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
    friend bool operator!=(const CStringT& a, PCXSTR b) { return a.Compare(b) != 0; }
    friend bool operator!=(PCXSTR a, const CStringT& b) { return b.Compare(a) != 0; }
    friend bool operator!=(const CStringT& a, CharT b) { return !(a == b); }
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.m_text.compare(b.m_text) < 0; }
    friend bool operator<(const CStringT& a, PCXSTR b) { return a.Compare(b) < 0; }
    friend bool operator<(PCXSTR a, const CStringT& b) { return b.Compare(a) > 0; }
    friend bool operator>(const CStringT& a, const CStringT& b) { return a.m_text.compare(b.m_text) > 0; }
    friend bool operator>(const CStringT& a, PCXSTR b) { return a.Compare(b) > 0; }
    friend bool operator>(PCXSTR a, const CStringT& b) { return b.Compare(a) < 0; }
    friend bool operator<=(const CStringT& a, const CStringT& b) { return a.m_text.compare(b.m_text) <= 0; }
    friend bool operator<=(const CStringT& a, PCXSTR b) { return a.Compare(b) <= 0; }
    friend bool operator<=(PCXSTR a, const CStringT& b) { return b.Compare(a) >= 0; }
    friend bool operator>=(const CStringT& a, const CStringT& b) { return a.m_text.compare(b.m_text) >= 0; }
    friend bool operator>=(const CStringT& a, PCXSTR b) { return a.Compare(b) >= 0; }
    friend bool operator>=(PCXSTR a, const CStringT& b) { return b.Compare(a) <= 0; }

private:
    template <class>
    friend class CStringT;
    std::basic_string<CharT> m_text;
};

extern template class CStringT<WCHAR>;
extern template class CStringT<char>;

typedef CStringT<WCHAR> CString;
typedef CStringT<WCHAR> CStringW;
typedef CStringT<char> CStringA;
