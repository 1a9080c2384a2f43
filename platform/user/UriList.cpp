/*
 * Turns a drag's URI list into UTF-16 paths, in list order, for the lines that name a file on this
 * machine. UriListFilePaths cuts and trims a line and hands it to filePath, which checks scheme
 * and host and undoes the percent-encoding; the resulting bytes must then pass as strict UTF-8. A
 * line that fails at any step is dropped alone and the rest still count.
 */
#include "platform/user/UriList.h"

#include "platform/win/Text.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only s is lowered, so prefix has to be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The path of one file URI, empty when the line names no file here.
std::string filePath(std::string_view uri, std::string_view hostName) {
    if (!startsWithNoCase(uri, "file:")) return {};
    std::string_view rest = uri.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return {};
        const std::string_view host = rest.substr(0, slash);
        // An empty host and localhost stand for this machine, as does an exact match with
        // hostName; with hostName empty, any other host is refused.
        if (!host.empty() && host != "localhost" && (hostName.empty() || host != hostName)) return {};
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '?' || c == '#') break;  // a query or fragment is no part of a file's name
        if (c == '%') {
            // Both digits must lie inside the text: in "/a%20b" the '%' is at 2, hi is 2 and lo is
            // 0, giving 2 * 16 + 0 = 32, a space. A cut or malformed escape drops the whole URI.
            const int hi = i + 2 < rest.size() ? hexDigit(rest[i + 1]) : -1;
            const int lo = hi >= 0 ? hexDigit(rest[i + 2]) : -1;
            if (lo < 0) return {};
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
            if (c == '\0') return {};
        }
        path.push_back(c);
    }
    return path;
}

}  // namespace

std::vector<std::u16string> UriListFilePaths(std::string_view list, std::string_view hostName) {
    std::vector<std::u16string> paths;
    while (!list.empty()) {
        size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        const std::string path = filePath(line, hostName);
        std::u16string wide;
        if (!path.empty() && talvo::win::Utf8ToUtf16Strict(path, &wide)) paths.push_back(std::move(wide));
    }
    return paths;
}
