// Feeds arbitrary text (the bytes taken as UTF-16 code units) to the note inspector's amount
// readers: whatever the text, they answer, and what they accept lies in the field's range and reads
// back the same from its own plain form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/views/pianoroll/NoteAmountText.h"

namespace {

std::u16string PlainForm(const noteamount::Amount& a, char16_t suffix) {
    std::u16string s;
    if (a.form == noteamount::Form::kRelative) s += a.value < 0 ? u'-' : u'+';
    const std::string digits = std::to_string(a.value < 0 ? -static_cast<long long>(a.value) : a.value);
    for (char c : digits) s += static_cast<char16_t>(c);
    if (a.form == noteamount::Form::kPercent || a.diatonic) s += suffix;
    return s;
}

void Same(BOOL (*parse)(std::u16string_view, noteamount::Amount*), const noteamount::Amount& a, char16_t suffix) {
    noteamount::Amount back;
    if (!parse(PlainForm(a, suffix), &back) || back.form != a.form || back.value != a.value ||
        back.diatonic != a.diatonic)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    noteamount::Amount a;
    if (noteamount::ParsePitchAmount(text, &a)) {
        if (a.form == noteamount::Form::kAbsolute ? (a.value < 0 || a.value > 127) : (a.value <= -128 || a.value >= 128))
            __builtin_trap();
        Same(noteamount::ParsePitchAmount, a, u'D');
    }
    if (noteamount::ParseVelocityAmount(text, &a)) {
        if ((a.form == noteamount::Form::kAbsolute && (a.value < 1 || a.value > 127)) ||
            (a.form == noteamount::Form::kRelative && (a.value <= -128 || a.value >= 128)) ||
            (a.form == noteamount::Form::kPercent && a.value < 0))
            __builtin_trap();
        Same(noteamount::ParseVelocityAmount, a, u'%');
    }
    if (noteamount::ParseDurationAmount(text, &a)) {
        if (a.form != noteamount::Form::kRelative && a.value < 0) __builtin_trap();
        Same(noteamount::ParseDurationAmount, a, u'%');
    }
    return 0;
}
