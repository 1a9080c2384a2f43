/*
 * Fits a text into a fixed number of characters by dropping the lowest classes first.
 * AbbreviateText classes each character twice with ClassifyAbbrevChar, first to count the classes
 * and find the one that only partly fits, then to copy in source order. Both passes must hand it
 * the same previous source character, or the counts would not match the copy.
 */
#include "foundation/Abbreviate.h"

#include "platform/win/Text.h"

namespace {

bool IsLetter(WCHAR c) { return iswalpha(c) != 0; }
bool IsDigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

bool InSet(WCHAR c, const char16_t* set) {
    for (; *set; ++set)
        if (*set == c) return true;
    return false;
}

}  // namespace

int ClassifyAbbrevChar(WCHAR c, WCHAR previous) {
    if (IsDigit(c)) return 4;
    if (!IsLetter(c)) return 0;
    if (!IsLetter(previous) && !IsDigit(previous)) return 3;
    if (InSet(c, u"BCDFGHJKLMNPQRSTVWXYZbcdfghjklmnpqrstvwxyz")) return 2;
    if (InSet(c, u"AEIOUaeiou")) return 1;
    return 0;
}

WCHAR CapitalizeWordInitial(WCHAR c, WCHAR previous) {
    if (iswlower(c) && !IsLetter(previous) && !IsDigit(previous)) return towupper(c);
    return c;
}

void AbbreviateText(const WCHAR* text, int length, WCHAR* out, int maxLength, WCHAR pad) {
    if (!out || maxLength <= 0) return;
    if (!text || length < 0) length = 0;
    if (length <= maxLength) {
        for (int i = 0; i < maxLength; ++i) out[i] = pad;
        for (int i = 0; i < length; ++i) out[i] = text[i];
        return;
    }
    int count[5] = {0, 0, 0, 0, 0};
    WCHAR previous = 0;
    for (int i = 0; i < length; ++i) {
        ++count[ClassifyAbbrevChar(text[i], previous)];
        previous = text[i];
    }
    int budget = maxLength;
    int cut = 0;
    // With "Kick Drum" and 4 places, the two initials leave 2 for the four consonants, so cut is 2
    // and the result is "KckD".
    for (int c = 4; c >= 0; --c) {
        if (count[c] > budget) {
            cut = c;
            break;
        }
        budget -= count[c];
    }
    int written = 0;
    previous = 0;
    for (int i = 0; i < length && written < maxLength; ++i) {
        int c = ClassifyAbbrevChar(text[i], previous);
        if (c > cut) {
            // Classes above the cut were already taken off the budget.
            out[written++] = CapitalizeWordInitial(text[i], previous);
        } else if (c == cut && budget >= 1) {
            out[written++] = text[i];
            --budget;
        }
        previous = text[i];
    }
}
