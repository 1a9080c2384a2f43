#include "app/views/pianoroll/NoteAmountText.h"

namespace noteamount {
namespace {

constexpr LONG kMostDigitsValue = 0x7FFFFFFF;

struct Parsed {
    bool signedText = false, negative = false;
    char16_t suffix = 0;  // upper case, 0 for none
    LONG value = 0;
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0; }

// Sign, ASCII digits, at most one suffix letter of the allowed one; false for anything else or
// for a number past the 32-bit range.
bool Split(std::u16string_view text, char16_t allowedSuffix, Parsed* out) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    Parsed p;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        p.signedText = true;
        p.negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (!text.empty()) {
        char16_t last = text.back();
        if (last >= u'a' && last <= u'z') last = static_cast<char16_t>(last - u'a' + u'A');
        if (allowedSuffix && last == allowedSuffix) {
            p.suffix = last;
            text.remove_suffix(1);
        }
    }
    if (text.empty()) return false;
    LONGLONG v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        if (v > kMostDigitsValue) return false;
    }
    p.value = static_cast<LONG>(v);
    *out = p;
    return true;
}

// A suffix makes a percentage (a minus sign then refuses it), a sign an offset, else a value.
bool FormOf(const Parsed& p, Amount* out) {
    if (p.suffix == u'%') {
        if (p.negative) return false;
        *out = Amount{Form::kPercent, p.value, FALSE};
    } else if (p.signedText) {
        *out = Amount{Form::kRelative, p.negative ? -p.value : p.value, p.suffix == u'D'};
    } else {
        *out = Amount{Form::kAbsolute, p.value, FALSE};
    }
    return true;
}

}  // namespace

BOOL ParsePitchAmount(std::u16string_view text, Amount* out) {
    Parsed p;
    return out && Split(text, u'D', &p) && p.value < 128 && FormOf(p, out);
}

BOOL ParseVelocityAmount(std::u16string_view text, Amount* out) {
    Parsed p;
    Amount a;
    if (!out || !Split(text, u'%', &p) || !FormOf(p, &a)) return FALSE;
    // A note's velocity byte holds 1..127; an offset may reach as far either way.
    if (a.form != Form::kPercent && (p.value >= 128 || (a.form == Form::kAbsolute && a.value < 1))) return FALSE;
    *out = a;
    return TRUE;
}

BOOL ParseDurationAmount(std::u16string_view text, Amount* out) {
    Parsed p;
    return out && Split(text, u'%', &p) && FormOf(p, out);
}

}  // namespace noteamount
