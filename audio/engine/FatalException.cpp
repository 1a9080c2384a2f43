/*
 * Builds the text for an unhandled exception and writes it to standard error as UTF-8.
 * InstallFatalExceptionReport caches the strings 27027 to 27050 and then registers
 * ReportFatalException, so a later fault finds its texts in memory. The filter calls
 * FormatFatalExceptionReport, which joins the headline, the module path, the address line and two
 * closing texts. Installation belongs early in the process, before other threads could read the
 * cache while it is filled.
 */
#include "audio/engine/FatalException.h"

#include <unistd.h>

#include <cstdio>

#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"

namespace {

// The report's texts, read once before any fault (a signal handler must not take the resource
// table's lock).
struct FatalTexts {
    // While this is false, FatalText loads strings directly, so a report can also be formatted
    // before installation.
    bool loaded = false;
    // 24 slots, indexed by id - 27027; a new last id means changing this size, the check in
    // FatalText and the loop in InstallFatalExceptionReport together.
    std::u16string text[27051 - 27027];
};
FatalTexts g_fatalTexts;

std::u16string FatalLoad(UINT id) {
    WCHAR text[256] = {};
    int n = LoadStringW(AfxGetResourceHandle(), id, text, 256);
    return std::u16string(text, n > 0 ? size_t(n) : 0);
}

std::u16string FatalText(UINT id) {
    if (g_fatalTexts.loaded && id >= 27027 && id <= 27050) return g_fatalTexts.text[id - 27027];
    return FatalLoad(id);
}

std::u16string FatalAscii(const char* s) {
    std::u16string out;
    // Going through unsigned char keeps bytes from 0x80 up at 0x80 to 0xFF instead of
    // sign-extending them.
    for (; *s; ++s) out += char16_t(static_cast<unsigned char>(*s));
    return out;
}

// Replaces the text's conversions (%d, %s, %p, %X and the like) by the arguments in order.
std::u16string FatalFormat(const std::u16string& format, std::initializer_list<std::u16string> args) {
    std::u16string out;
    auto arg = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            // A conversion ends at its first letter, so "%08X" is swallowed whole, but a length
            // modifier would end it early and leave the next letter in the text. The type letter
            // is ignored because the arguments are already strings; with none left, the conversion
            // vanishes.
            size_t j = i + 1;
            while (j < format.size() && !((format[j] >= u'a' && format[j] <= u'z') || (format[j] >= u'A' && format[j] <= u'Z')))
                ++j;
            if (arg != args.end()) out += *arg++;
            i = j;
            continue;
        }
        out += format[i];
    }
    return out;
}

}  // namespace

UINT FatalExceptionStringId(DWORD code) {
    static const struct {
        DWORD code;
        UINT id;
    } table[] = {{0xC0000005, 27030}, {0xC0000006, 27031}, {0xC0000017, 27032}, {0xC000001D, 27033},
                 {0xC0000025, 27034}, {0xC0000026, 27035}, {0xC000008C, 27036}, {0xC000008D, 27037},
                 {0xC000008E, 27038}, {0xC000008F, 27039}, {0xC0000090, 27040}, {0xC0000091, 27041},
                 {0xC0000092, 27042}, {0xC0000093, 27043}, {0xC0000094, 27044}, {0xC0000095, 27045},
                 {0xC0000096, 27046}, {0xC00000FD, 27047}, {0xC000013A, 27048}};
    for (const auto& e : table)
        if (e.code == code) return e.id;
    return 27049;
}

std::u16string FormatFatalExceptionReport(const EXCEPTION_POINTERS* info) {
    // Missing exception data counts as code 0, which gets the general description 27049.
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    const void* address = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr;
    char buf[64];
    // The code is printed in decimal: 0xC0000005 appears as 3221225477.
    std::snprintf(buf, sizeof buf, "%u", code);
    std::u16string text = FatalFormat(FatalText(27027), {FatalAscii(buf), FatalText(FatalExceptionStringId(code))});
    char module[4096] = {};
    int section = 0;
    ULONG_PTR offset = 0;
    text += u"\n";
    // When no section is found the path is left out, but both line breaks stay and keep the
    // layout.
    if (FindAddressSection(address, module, sizeof module, &section, &offset)) text += TalvoWidePath(module);
    text += u"\n";
    char at[32], sec[16], off[32];
    std::snprintf(at, sizeof at, "%p", address);
    std::snprintf(sec, sizeof sec, "%d", section);
    std::snprintf(off, sizeof off, "%lX", static_cast<unsigned long>(offset));
    text += FatalFormat(FatalText(27028), {FatalAscii(at), FatalAscii(sec), FatalAscii(off)});
    for (const std::u16string& line : {FatalText(27029), FatalText(27050)}) {
        text += u'\n';
        text += line;
    }
    text += u'\n';
    return text;
}

void InstallFatalExceptionReport() {
    for (UINT id = 27027; id <= 27050; ++id) g_fatalTexts.text[id - 27027] = FatalLoad(id);
    // Set after the loop, so FatalText never takes a half-filled cache for a complete one.
    g_fatalTexts.loaded = true;
    SetUnhandledExceptionFilter(&ReportFatalException);
}

LONG WINAPI ReportFatalException(PEXCEPTION_POINTERS info) {
    const std::u16string text = FormatFatalExceptionReport(info);
    std::string utf8;
    for (char16_t c : text) {
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            // Two bytes for 0x80 to 0x7FF: 0xE9 becomes C3 A9. The last branch makes three: 0x20AC
            // becomes E2 82 AC.
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    const std::string head = "Fatal Exception\n";
    // Writes to descriptor 2 directly, passing by the stdio buffers and their locks. A failed
    // write is ignored, as nothing is left to report it to.
    ssize_t ignored = write(2, head.data(), head.size());
    ignored = write(2, utf8.data(), utf8.size());
    (void)ignored;
    return EXCEPTION_EXECUTE_HANDLER;
}
