/*
 * Implements a string class template over a std::basic_string, for wide and narrow text alike. The
 * templated members pick the right overload of the small helpers at the top (Convert, InSet,
 * MapCase, AppendFormatted) by character type. Text of the other type goes through Convert before
 * it is stored. Lengths and positions are ints at the interface, so they are range-checked or
 * clamped before they become size_t. Code that writes through GetBuffer should finish with
 * ReleaseBuffer, which sets the length again.
 */
#include "platform/mfc/String.h"

#include <algorithm>
#include <cstdint>

#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace {

constexpr bool kWide(size_t charSize) { return charSize == sizeof(WCHAR); }

// A null pointer counts as length 0, so callers can measure an optional argument without a test of
// their own.
template <class C>
size_t Length(const C* s) {
    return s ? std::char_traits<C>::length(s) : 0;
}

// A pointer such as 0x0065 has nothing above its low 16 bits and is read as resource id 101. Null
// is excluded, so it means no text and not id 0.
template <class C>
bool IsResourceId(const C* s) {
    return s && (reinterpret_cast<uintptr_t>(s) >> 16) == 0;
}

// Text of the other character type, through the ANSI code page.
std::u16string Convert(const char* s, size_t n) { return AnsiToUtf16(std::string_view(s, n)); }
std::string Convert(const WCHAR* s, size_t n) { return Utf16ToAnsi(std::u16string_view(s, n)); }

bool IsSpace(WCHAR c) { return iswspace(c) != 0; }
// The range '\t' to '\r' covers codes 9 to 13. Comparing the char directly also gives a defined
// answer for bytes above 0x7F, which may be negative.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int CompareNoCaseText(const WCHAR* a, const WCHAR* b) { return Sign(_wcsicmp(a, b)); }
int CompareNoCaseText(const char* a, const char* b) { return Sign(_stricmp(a, b)); }

void AppendFormatted(std::u16string& out, const WCHAR* format, va_list args) { AppendFormatWideV(out, format, args); }
void AppendFormatted(std::string& out, const char* format, va_list args) { AppendFormatNarrowV(out, format, args); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// wcschr also finds the set's terminator, so without the test for 0 an embedded NUL would count as
// a member of every set.
bool InSet(WCHAR c, const WCHAR* set) { return c != 0 && wcschr(set, c) != nullptr; }
bool InSet(char c, const char* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

void MapCase(std::u16string& s, bool upper) {
    for (auto& c : s) c = upper ? towupper(c) : towlower(c);
}

// Double-byte characters are left whole: their trail bytes may look like ASCII letters.
void MapCase(std::string& s, bool upper) {
    for (size_t i = 0; i < s.size(); ++i) {
        // The extra step skips the trail byte. If the lead byte is the last one, i reaches the
        // size and the loop ends.
        if (IsDBCSLeadByte(static_cast<BYTE>(s[i]))) ++i;
        else s[i] = upper ? AnsiToUpper(s[i]) : AnsiToLower(s[i]);
    }
}

}  // namespace

template <class CharT>
CStringT<CharT>::CStringT(PCXSTR text) {
    // The id test has to come first, because assigning from such a pointer would read memory at
    // that address. If the string can't be loaded, the new object stays empty.
    if (IsResourceId(text))
        LoadString(static_cast<UINT>(reinterpret_cast<uintptr_t>(text)));
    else if (text)
        m_text.assign(text);
}

template <class CharT>
CStringT<CharT>::CStringT(PCYSTR text) {
    if (IsResourceId(text))
        LoadString(static_cast<UINT>(reinterpret_cast<uintptr_t>(text)));
    else if (text)
        m_text = Convert(text, Length(text));
}

template <class CharT>
CStringT<CharT>::CStringT(PCXSTR text, int length) {
    // Takes exactly length characters, so the source needs no terminator and NULs inside it are
    // kept. Null text or a length below 1 gives an empty string.
    if (text && length > 0) m_text.assign(text, static_cast<size_t>(length));
}

template <class CharT>
CStringT<CharT>::CStringT(PCYSTR text, int length) {
    if (text && length > 0) m_text = Convert(text, static_cast<size_t>(length));
}

template <class CharT>
CStringT<CharT>::CStringT(CharT ch, int repeat) {
    if (repeat > 0) m_text.assign(static_cast<size_t>(repeat), ch);
}

template <class CharT>
CStringT<CharT>::CStringT(YCHAR ch, int repeat) {
    if (repeat <= 0) return;
    // One character may convert to more than one unit, so it is converted once and the whole
    // result is appended repeat times.
    std::basic_string<CharT> one = Convert(&ch, 1);
    for (int i = 0; i < repeat; ++i) m_text += one;
}

template <class CharT>
CStringT<CharT>::CStringT(const CStringT<YCHAR>& other) : m_text(Convert(other.m_text.data(), other.m_text.size())) {}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(PCXSTR text) {
    // Assignment reads text as a real pointer, unlike the constructor. A resource id has to go
    // through LoadString instead.
    SetString(text);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(PCYSTR text) {
    if (text) m_text = Convert(text, Length(text));
    else m_text.clear();
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(CharT ch) {
    m_text.assign(1, ch);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(YCHAR ch) {
    m_text = Convert(&ch, 1);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator=(const CStringT<YCHAR>& other) {
    m_text = Convert(other.m_text.data(), other.m_text.size());
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(const CStringT& text) {
    m_text += text.m_text;
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(PCXSTR text) {
    Append(text);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(PCYSTR text) {
    if (text) m_text += Convert(text, Length(text));
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(CharT ch) {
    m_text.push_back(ch);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::operator+=(YCHAR ch) {
    // The character is converted on its own, as a string of length 1, so two halves of one
    // character appended separately are not joined before conversion.
    m_text += Convert(&ch, 1);
    return *this;
}

template <class CharT>
CharT CStringT<CharT>::GetAt(int index) const {
    return index >= 0 && index < GetLength() ? m_text[static_cast<size_t>(index)] : CharT(0);
}

template <class CharT>
void CStringT<CharT>::SetAt(int index, CharT ch) {
    if (index >= 0 && index < GetLength()) m_text[static_cast<size_t>(index)] = ch;
}

template <class CharT>
int CStringT<CharT>::Compare(PCXSTR text) const {
    // The view starts empty, so null compares like an empty string. Sign reduces the result: "ab"
    // against "abc" gives -1.
    std::basic_string_view<CharT> other;
    if (text) other = text;
    return Sign(std::basic_string_view<CharT>(m_text).compare(other));
}

template <class CharT>
int CStringT<CharT>::CompareNoCase(PCXSTR text) const {
    // Stands in for null, since the C comparison needs a terminated string. That comparison stops
    // at the first NUL, whereas Compare uses the whole stored text.
    static const CharT empty[1] = {0};
    return CompareNoCaseText(m_text.c_str(), text ? text : empty);
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::Left(int count) const {
    return CStringT(m_text.data(), Clamp(count, 0, GetLength()));
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::Mid(int first) const {
    // The full length is more than can follow first, and the other overload cuts it to what
    // remains.
    return Mid(first, GetLength());
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::Mid(int first, int count) const {
    int len = GetLength();
    // first is clamped before count because the limit of count depends on it. For "hello", Mid(3,
    // 10) keeps first at 3 and cuts count to 2, giving "lo"; Mid(9, 1) moves first to 5 and count
    // to 0.
    first = Clamp(first, 0, len);
    count = Clamp(count, 0, len - first);
    return CStringT(m_text.data() + first, count);
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::Right(int count) const {
    int len = GetLength();
    count = Clamp(count, 0, len);
    // For "hello" and a count of 2 the copy starts at 5 - 2 = 3 and gives "lo".
    return CStringT(m_text.data() + (len - count), count);
}

template <class CharT>
int CStringT<CharT>::Find(CharT ch, int start) const {
    if (start < 0 || start >= GetLength()) return -1;
    size_t at = m_text.find(ch, static_cast<size_t>(start));
    return at == std::basic_string<CharT>::npos ? -1 : static_cast<int>(at);
}

template <class CharT>
int CStringT<CharT>::Find(PCXSTR sub, int start) const {
    // start may equal the length here, unlike in the single-character search, so an empty sub is
    // found at the end of the text.
    if (!sub || start < 0 || start > GetLength()) return -1;
    size_t at = m_text.find(sub, static_cast<size_t>(start));
    return at == std::basic_string<CharT>::npos ? -1 : static_cast<int>(at);
}

template <class CharT>
int CStringT<CharT>::ReverseFind(CharT ch) const {
    size_t at = m_text.rfind(ch);
    return at == std::basic_string<CharT>::npos ? -1 : static_cast<int>(at);
}

template <class CharT>
int CStringT<CharT>::FindOneOf(PCXSTR set) const {
    if (!set) return -1;
    for (size_t i = 0; i < m_text.size(); ++i)
        if (InSet(m_text[i], set)) return static_cast<int>(i);
    return -1;
}

template <class CharT>
int CStringT<CharT>::Replace(CharT oldChar, CharT newChar) {
    int count = 0;
    for (auto& c : m_text) {
        // Matches are counted even when oldChar and newChar are equal, so the result is the number
        // of matches, not of visible changes.
        if (c == oldChar) {
            c = newChar;
            ++count;
        }
    }
    return count;
}

template <class CharT>
int CStringT<CharT>::Replace(PCXSTR oldText, PCXSTR newText) {
    size_t oldLen = Length(oldText);
    // An empty pattern matches everywhere without moving pos forward, so the loop below would not
    // end.
    if (oldLen == 0) return 0;
    std::basic_string_view<CharT> from(oldText, oldLen);
    // A null newText becomes an empty view, so each match is deleted. The view points at oldText's
    // terminator just to have a valid address.
    std::basic_string_view<CharT> to(newText ? newText : oldText + oldLen, Length(newText));
    std::basic_string<CharT> out;
    int count = 0;
    size_t pos = 0;
    // Matches are taken from left to right without overlap, and inserted text is not searched
    // again. Replacing "aa" by "b" in "aaa" matches at 0, continues at 2 and gives "ba" with a
    // count of 1.
    for (size_t at; (at = m_text.find(from, pos)) != std::basic_string<CharT>::npos; pos = at + oldLen) {
        out.append(m_text, pos, at - pos);
        out.append(to);
        ++count;
    }
    // The tail after the last match is still missing from out. With no match out is empty, and the
    // text must stay as it was. Swapping this late also keeps oldText and newText readable if they
    // point into this string.
    if (count) {
        out.append(m_text, pos, std::basic_string<CharT>::npos);
        m_text.swap(out);
    }
    return count;
}

template <class CharT>
int CStringT<CharT>::Remove(CharT ch) {
    size_t before = m_text.size();
    m_text.erase(std::remove(m_text.begin(), m_text.end(), ch), m_text.end());
    return static_cast<int>(before - m_text.size());
}

template <class CharT>
int CStringT<CharT>::Insert(int index, CharT ch) {
    // A negative index inserts at the front and one past the end appends.
    m_text.insert(m_text.begin() + Clamp(index, 0, GetLength()), ch);
    return GetLength();
}

template <class CharT>
int CStringT<CharT>::Insert(int index, PCXSTR text) {
    if (text) m_text.insert(static_cast<size_t>(Clamp(index, 0, GetLength())), text);
    return GetLength();
}

template <class CharT>
int CStringT<CharT>::Delete(int index, int count) {
    int len = GetLength();
    if (index < 0) index = 0;
    // index < len is tested first, so len - index is positive and a count that is too large just
    // deletes to the end.
    if (count > 0 && index < len) m_text.erase(static_cast<size_t>(index), static_cast<size_t>(Clamp(count, 0, len - index)));
    return GetLength();
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::MakeUpper() {
    MapCase(m_text, true);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::MakeLower() {
    MapCase(m_text, false);
    return *this;
}

// Surrogate pairs (and double-byte characters) stay in order.
template <class CharT>
CStringT<CharT>& CStringT<CharT>::MakeReverse() {
    // The result is allocated at full size because each character is written straight to its
    // mirrored place.
    std::basic_string<CharT> out(m_text.size(), CharT(0));
    size_t n = m_text.size();
    for (size_t i = 0; i < n;) {
        size_t len = 1;
        if constexpr (kWide(sizeof(CharT))) {
            // A high surrogate moves together with the low surrogate after it. An unpaired one
            // moves as a single unit.
            if (m_text[i] >= 0xD800 && m_text[i] < 0xDC00 && i + 1 < n && m_text[i + 1] >= 0xDC00 && m_text[i + 1] < 0xE000)
                len = 2;
        } else {
            if (IsDBCSLeadByte(static_cast<BYTE>(m_text[i])) && i + 1 < n) len = 2;
        }
        // For the units A, high, low (n = 3), A goes to 3 - 0 - 1 = 2 and the pair to 3 - 1 - 2 =
        // 0, giving high, low, A.
        std::copy(m_text.begin() + static_cast<ptrdiff_t>(i), m_text.begin() + static_cast<ptrdiff_t>(i + len),
                  out.begin() + static_cast<ptrdiff_t>(n - i - len));
        i += len;
    }
    m_text.swap(out);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::Trim() {
    // Trimming the right end first leaves less text to shift when the front is erased.
    return TrimRight().TrimLeft();
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::Trim(CharT ch) {
    return TrimRight(ch).TrimLeft(ch);
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::Trim(PCXSTR set) {
    return TrimRight(set).TrimLeft(set);
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimLeft() {
    // The characters are counted first and erased in one go, so the remaining text is moved just
    // once.
    size_t i = 0;
    while (i < m_text.size() && IsSpace(m_text[i])) ++i;
    m_text.erase(0, i);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimLeft(CharT ch) {
    size_t i = 0;
    while (i < m_text.size() && m_text[i] == ch) ++i;
    m_text.erase(0, i);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimLeft(PCXSTR set) {
    if (!set) return *this;
    size_t i = 0;
    while (i < m_text.size() && InSet(m_text[i], set)) ++i;
    m_text.erase(0, i);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimRight() {
    size_t n = m_text.size();
    while (n > 0 && IsSpace(m_text[n - 1])) --n;
    m_text.resize(n);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimRight(CharT ch) {
    size_t n = m_text.size();
    while (n > 0 && m_text[n - 1] == ch) --n;
    m_text.resize(n);
    return *this;
}

template <class CharT>
CStringT<CharT>& CStringT<CharT>::TrimRight(PCXSTR set) {
    if (!set) return *this;
    size_t n = m_text.size();
    while (n > 0 && InSet(m_text[n - 1], set)) --n;
    m_text.resize(n);
    return *this;
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::SpanIncluding(PCXSTR set) const {
    size_t i = 0;
    // A null set contains nothing, so the result is empty.
    if (set)
        while (i < m_text.size() && InSet(m_text[i], set)) ++i;
    return CStringT(m_text.data(), static_cast<int>(i));
}

template <class CharT>
CStringT<CharT> CStringT<CharT>::SpanExcluding(PCXSTR set) const {
    // A NUL in the text ends the span as well. With a null set the result is everything up to that
    // NUL.
    size_t i = 0;
    while (i < m_text.size() && m_text[i] != 0 && !(set && InSet(m_text[i], set))) ++i;
    return CStringT(m_text.data(), static_cast<int>(i));
}

// Successive calls walk the text through start. For "a,b" with ",": start 0 gives "a" and becomes
// 2, then gives "b" and becomes 4, and the third call gives an empty string and -1. Runs of
// delimiters yield no empty tokens.
template <class CharT>
CStringT<CharT> CStringT<CharT>::Tokenize(PCXSTR delimiters, int& start) const {
    int len = GetLength();
    if (start < 0 || start >= len) {
        start = -1;
        return CStringT();
    }
    if (!delimiters || !*delimiters) {
        // The rest is one token; the next call ends the walk.
        CStringT rest = Mid(start);
        start = len;
        return rest;
    }
    int i = start;
    while (i < len && InSet(m_text[static_cast<size_t>(i)], delimiters)) ++i;
    if (i >= len) {
        start = -1;
        return CStringT();
    }
    int end = i;
    while (end < len && !InSet(m_text[static_cast<size_t>(end)], delimiters)) ++end;
    // This can be one more than the length when the token ends the text; the range check at the
    // top of the next call handles that.
    start = end + 1;
    return Mid(i, end - i);
}

template <class CharT>
void CStringT<CharT>::FormatV(PCXSTR format, va_list args) {
    // The result is built aside and swapped in afterwards, so format and the arguments may point
    // into this string's own text. A null format leaves the string empty.
    std::basic_string<CharT> out;
    if (format) AppendFormatted(out, format, args);
    m_text.swap(out);
}

template <class CharT>
void CStringT<CharT>::Format(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

template <class CharT>
void CStringT<CharT>::Format(UINT formatId, ...) {
    // The format is loaded into a separate string, which keeps the present text readable as an
    // argument. If the id can't be loaded, the text is cleared.
    CStringT format;
    if (!format.LoadString(formatId)) {
        m_text.clear();
        return;
    }
    va_list args;
    va_start(args, formatId);
    FormatV(format.GetString(), args);
    va_end(args);
}

template <class CharT>
void CStringT<CharT>::AppendFormatV(PCXSTR format, va_list args) {
    // A null format leaves the text unchanged, whereas FormatV empties it.
    if (format) AppendFormatted(m_text, format, args);
}

template <class CharT>
void CStringT<CharT>::AppendFormat(PCXSTR format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

template <class CharT>
BOOL CStringT<CharT>::LoadString(UINT id) {
    return LoadString(AfxGetResourceHandle(), id);
}

template <class CharT>
BOOL CStringT<CharT>::LoadString(HINSTANCE module, UINT id) {
    LPCWSTR text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource's own characters in
    // text and returns their count. They need not be terminated, so n must be used as the length.
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || !text) return FALSE;
    // The choice must be made at compile time, since neither branch compiles for the other
    // character type.
    if constexpr (kWide(sizeof(CharT)))
        m_text.assign(text, static_cast<size_t>(n));
    else
        m_text = Convert(text, static_cast<size_t>(n));
    return TRUE;
}

template <class CharT>
typename CStringT<CharT>::PXSTR CStringT<CharT>::GetBuffer() {
    return m_text.data();
}

template <class CharT>
typename CStringT<CharT>::PXSTR CStringT<CharT>::GetBuffer(int minLength) {
    // This really lengthens the string, padding it with NULs, until ReleaseBuffer cuts it. After
    // GetBuffer(10) on "abc" the length is 10; if the caller writes "hello" with its NUL,
    // ReleaseBuffer(-1) sets it to 5.
    if (minLength > GetLength()) m_text.resize(static_cast<size_t>(minLength), CharT(0));
    return m_text.data();
}

template <class CharT>
typename CStringT<CharT>::PXSTR CStringT<CharT>::GetBufferSetLength(int length) {
    // Sets the length exactly, so a smaller value cuts the text and a negative one empties it.
    m_text.resize(static_cast<size_t>(length < 0 ? 0 : length), CharT(0));
    return m_text.data();
}

template <class CharT>
void CStringT<CharT>::ReleaseBuffer(int newLength) {
    size_t n = m_text.size();
    if (newLength < 0) {
        // The search stays within the current length. If it finds no NUL, the whole text is kept.
        if (const CharT* nul = std::char_traits<CharT>::find(m_text.data(), m_text.size(), CharT(0)))
            n = static_cast<size_t>(nul - m_text.data());
    } else if (static_cast<size_t>(newLength) < n) {
        n = static_cast<size_t>(newLength);
    }
    m_text.resize(n);
}

template <class CharT>
void CStringT<CharT>::Preallocate(int length) {
    if (length > 0) m_text.reserve(static_cast<size_t>(length));
}

template <class CharT>
void CStringT<CharT>::Truncate(int length) {
    // Can only shorten: a negative length or one beyond the end changes nothing.
    if (length >= 0 && length < GetLength()) m_text.resize(static_cast<size_t>(length));
}

template <class CharT>
void CStringT<CharT>::SetString(PCXSTR text) {
    if (text) m_text.assign(text);
    else m_text.clear();
}

template <class CharT>
void CStringT<CharT>::SetString(PCXSTR text, int length) {
    if (text && length > 0) m_text.assign(text, static_cast<size_t>(length));
    else m_text.clear();
}

template <class CharT>
void CStringT<CharT>::Append(PCXSTR text) {
    if (text) m_text.append(text);
}

template <class CharT>
void CStringT<CharT>::Append(PCXSTR text, int length) {
    if (text && length > 0) m_text.append(text, static_cast<size_t>(length));
}

// The header declares both instantiations extern, so other files link to the code generated here.
// These lines must follow the member definitions, as only members defined by this point are
// instantiated.
template class CStringT<WCHAR>;
template class CStringT<char>;
