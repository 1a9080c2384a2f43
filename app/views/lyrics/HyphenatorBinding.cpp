/*
 * Binds a hyphenation library at run time and passes lyrics through it. LoadHyphenator resolves
 * the setting to a real path, loads the module, checks its version, opens it if asked and hands
 * out the binding once all of that has succeeded; FreeHyphenator undoes it. HyphenateText cuts
 * text into pieces, sends them through the bound function and copies the separators across
 * unchanged. The function pointer lives in the module, so it must not be called after
 * FreeHyphenator.
 */
#include "app/views/lyrics/HyphenatorBinding.h"

#include <climits>
#include <cstdlib>
#include <tuple>

#include "platform/win/Text.h"

namespace {

using VersionProc = int (*)(int*, int*, int*);
using PlainProc = int (*)();

// Symbolic links are followed, and a path that does not exist gives an empty string. With a null
// buffer realpath allocates the result, which has to be freed here.
std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out(real);
    std::free(real);
    return out;
}

// The first call measures, the second converts. The length is passed explicitly, so no terminator
// is counted into the string.
std::u16string Wide(const std::string& s) {
    std::u16string out;
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), int(s.size()), nullptr, 0);
    out.resize(size_t(n > 0 ? n : 0));
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), int(s.size()), out.data(), n);
    return out;
}

bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'.' || c == u','; }

// One piece of a word through the library: in through one buffer, out through another.
bool HyphenatePiece(HyphenateWordProc hyphenate, const std::u16string& piece, std::u16string* out) {
    char in[256] = {}, result[256] = {};
    // One byte is held back for the terminator written below.
    const int n = WideCharToMultiByte(1252, 0, piece.c_str(), int(piece.size()), in, int(sizeof in) - 1, nullptr, nullptr);
    if (n <= 0) return false;
    in[n] = 0;
    std::copy(in, in + n + 1, result);  // what a word the library leaves alone reads as
    hyphenate(in, result, int(sizeof result));
    // Ends the string even if the library filled the whole buffer.
    result[sizeof result - 1] = 0;
    WCHAR back[128] = {};
    int length = 0;
    while (length < 255 && result[length]) ++length;
    // Code page 1252 gives one character a byte, so a result over 128 bytes does not fit and
    // fails, as does an empty one. HyphenateText then keeps the original piece.
    const int m = MultiByteToWideChar(1252, 0, result, length, back, 128);
    if (m <= 0) return false;
    out->assign(back, back + m);
    return true;
}

}  // namespace

std::string ResolveHyphenatorFile(LPCWSTR setting, const std::string& folder) {
    if (!setting || !setting[0]) return std::string();
    const std::string file = TalvoLibraryFile(setting);
    if (file.empty() || file[0] != '/') return std::string();  // the system's search is not ours
    const std::string real = RealPath(file), home = RealPath(folder);
    if (real.empty() || home.empty()) return std::string();
    // The parent folder must equal home exactly: with home /a/lib, /a/lib/x.so passes while
    // /a/lib/sub/x.so and /a/lib2/x.so do not.
    const size_t slash = real.rfind('/');
    return slash != std::string::npos && real.substr(0, slash) == home ? real : std::string();
}

BOOL LoadHyphenator(LPCWSTR setting, const std::string& folder, BOOL open, HyphenatorBinding* out) {
    if (!out) return FALSE;
    *out = HyphenatorBinding{};
    const std::string file = ResolveHyphenatorFile(setting, folder);
    if (file.empty()) return FALSE;
    HMODULE module = LoadLibraryW(Wide(file).c_str());
    if (!module) return FALSE;
    // The module goes into the binding before any check, so that the failure path can release it
    // through FreeHyphenator.
    HyphenatorBinding binding{module, nullptr};
    auto version = reinterpret_cast<VersionProc>(GetProcAddress(module, "_HyphenGetVersion@12"));
    int major = 0, minor = 0, build = 0;
    // Compared part by part from the left: 1.0.9 is refused, 1.1.0 and 2.0.0 pass.
    bool ok = version && version(&major, &minor, &build) == 0 &&
              std::make_tuple(major, minor, build) >= std::make_tuple(1, 1, 0);
    if (ok && open) {
        auto opener = reinterpret_cast<PlainProc>(GetProcAddress(module, "_HyphenOpen@0"));
        ok = opener && opener() == 0;
    }
    if (ok) binding.hyphenate = reinterpret_cast<HyphenateWordProc>(GetProcAddress(module, "_HyphenateWord@12"));
    if (!ok || !binding.hyphenate) {
        FreeHyphenator(&binding);
        return FALSE;
    }
    *out = binding;
    return TRUE;
}

void FreeHyphenator(HyphenatorBinding* binding) {
    if (!binding || !binding->module) return;
    // Closing comes before FreeLibrary, since the function's code goes with the module. The reset
    // afterwards makes a second call do nothing.
    if (auto close = reinterpret_cast<PlainProc>(GetProcAddress(binding->module, "_HyphenClose@0"))) close();
    FreeLibrary(binding->module);
    *binding = HyphenatorBinding{};
}

BOOL HyphenateText(HyphenateWordProc hyphenate, const std::u16string& text, size_t limit, std::u16string* out) {
    if (!hyphenate || !out) return FALSE;
    std::u16string result;
    size_t i = 0;
    // Each round takes up to 64 word characters and then the separators that follow, so it always
    // advances. A 150-letter word goes through as 64, 64 and 22.
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && !IsSeparator(text[end]) && end - i < 64) ++end;
        if (end > i) {
            std::u16string piece;
            if (!HyphenatePiece(hyphenate, text.substr(i, end - i), &piece)) piece = text.substr(i, end - i);
            result += piece;
        }
        while (end < text.size() && IsSeparator(text[end])) result += text[end++];
        // Reaching the limit is already too long: with a limit of 100, 99 characters pass and 100
        // do not.
        if (result.size() >= limit) return FALSE;
        i = end;
    }
    *out = std::move(result);
    return TRUE;
}
