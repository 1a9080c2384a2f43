#include "foundation/MediaExtensions.h"

#include <mutex>
#include <string>

#include "foundation/ResString.h"

namespace {

constexpr UINT kExtensionIds[10] = {17393, 17401, 17400, 17394, 17408, 17395, 17402, 17403, 17404, 17405};

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

std::u16string Folded(LPCWSTR text) {
    std::u16string out;
    if (text && *text == u'.') ++text;
    for (; text && *text; ++text) out += Lower(*text);
    return out;
}

}  // namespace

BOOL IsImportableAudioExtension(LPCWSTR extension) {
    if (!extension || !*extension) return FALSE;
    // 16 characters each, as the table holds them.
    static std::u16string table[10];
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        for (int i = 0; i < 10; ++i) table[i] = Folded(LoadResString(kExtensionIds[i])).substr(0, 15);
    });
    const std::u16string wanted = Folded(extension);
    if (wanted.empty()) return FALSE;
    for (const std::u16string& entry : table)
        if (!entry.empty() && entry == wanted) return TRUE;
    return FALSE;
}
