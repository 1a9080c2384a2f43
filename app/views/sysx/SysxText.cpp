/*
 * Turns the text of a dump-request macro into the bytes to send, measures a bank's hexadecimal
 * text, and appends what remains of an open file to a bank. The parser takes one blank-separated
 * token at a time, reads its number with ReadLong and then drops it, asks the user for a value or
 * emits a byte. The file append checks the size before the bank reads anything.
 */
#include "app/views/sysx/SysxText.h"

#include <cstdint>

#include "platform/mfc/File.h"
#include "seqengine/SysxBank.h"

namespace {

bool IsBlank(WCHAR c) { return c == u' '; }

int HexDigit(WCHAR c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The C library's string-to-long reading of a 32-bit long: an optional sign, in base 16 an
// optional 0x, then digits; no digits read nothing. Out of range gives the limit of its sign.
int32_t ReadLong(const WCHAR* s, int* at, int base) {
    int i = *at;
    bool negative = false;
    if (s[i] == u'+' || s[i] == u'-') negative = s[i++] == u'-';
    if (base == 16 && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') && HexDigit(s[i + 2]) >= 0) i += 2;
    const int first = i;
    uint64_t value = 0;
    bool over = false;
    for (int d; (d = HexDigit(s[i])) >= 0 && d < base; ++i) {
        value = value * uint64_t(base) + uint64_t(d);
        // Held at this limit, a longer run of digits cannot overflow the 64-bit value, and over
        // stays set.
        if (value > 0x80000000ull) over = true, value = 0x80000000ull;
    }
    if (i == first) return 0;  // nothing read: the position stays
    *at = i;
    // Negating an int32_t of 0x80000000 would overflow, so that magnitude is answered directly.
    if (negative) return over || value == 0x80000000ull ? INT32_MIN : -int32_t(value);
    return over || value > 0x7FFFFFFFull ? INT32_MAX : int32_t(value);
}

}  // namespace

SysxMacroStatus ParseDumpRequestMacro(const CString& text, std::vector<BYTE>* bytes, const SysxMacroAsk& ask,
                                      int* errorPos) {
    bytes->clear();
    const WCHAR* s = text.GetString();
    int end = text.GetLength();
    for (int i = 0; i < end; ++i)
        if (s[i] == u';') end = i;
    enum { kHold, kCombine, kEmit } state = kEmit;
    BYTE held = 0;
    int i = 0;
    for (;;) {
        while (i < end && IsBlank(s[i])) ++i;
        if (i >= end) return SysxMacroStatus::Ok;
        const BYTE value = BYTE(ReadLong(s, &i, 16) & 0xFF);
        // A token without digits, such as "Z", leaves i where it was, so its first character is
        // judged here.
        if (i < end && !IsBlank(s[i])) {
            const WCHAR c = s[i];
            if (c != u'N' && c != u'S' && c != u'n' && c != u's') {
                if (errorPos) *errorPos = i;
                return SysxMacroStatus::BadChar;
            }
            ++i;
            // The number belongs to the dropped token; past the comment it is not read.
            CString rest(s + i, end - i);
            int j = 0;
            ReadLong(rest.GetString(), &j, 10);
            i += j;
            continue;
        }
        BYTE out = value;
        if (value == 0xFC) {
            state = kHold;
            continue;
        }
        if (value == 0xFD || value == 0xFE) {
            LONG number = 0;
            if (!ask || !ask(value, &number)) return SysxMacroStatus::Cancelled;
            out = BYTE(value == 0xFD ? number - 1 : number);
        }
        // In "FC 40 05" the 40 is held here, then 05 is OR-ed with it and 45 goes out; an FD or FE
        // answer can be either operand.
        if (state == kHold) {
            held = out;
            state = kCombine;
            continue;
        }
        if (state == kCombine) {
            out = BYTE(out | held);
            state = kEmit;
        }
        bytes->push_back(out);
    }
}

// Three characters a byte, two more for each full line of 18, and the terminator: 10531 bytes give
// 32764, which still fits, and 10532 give 32767, which does not.
ULONGLONG SysxEditTextChars(ULONGLONG bytes) { return 3 * bytes + 1 + (bytes / 18) * 2; }

LONG AppendSysxFile(CSysxBank* bank, CFile* file) {
    if (!bank || !file) return SYSX_APPEND_SHORT;
    const ULONGLONG length = file->GetLength(), position = file->GetPosition();
    // Without this check the unsigned subtraction below would wrap to a huge count.
    if (position > length) return SYSX_APPEND_SHORT;
    const ULONGLONG count = length - position;
    if (count > kMaxSysxFileBytes) return kSysxFileTooLarge;
    return bank->AppendFromFile(file, DWORD(count));
}
