#include "platform/win/Profile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
#ifndef ERROR_BAD_LENGTH
#define ERROR_BAD_LENGTH 24L
#endif

constexpr size_t kMaxFileBytes = 64 * 1024 * 1024;

std::mutex& ProfileMutex() {
    static std::mutex m;
    return m;
}

enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

struct IniText {
    Encoding encoding = Encoding::Utf8;
    std::u16string eol = u"\n";
    std::vector<std::u16string> lines;
    bool exists = false;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && talvo::FoldNameCase(a) == talvo::FoldNameCase(b);
}

enum class LineKind { Other, Blank, Comment, Section, Entry };

struct Line {
    LineKind kind = LineKind::Other;
    std::u16string_view name;   // section or key
    std::u16string_view value;  // entry value, trimmed
    size_t valueStart = 0;      // where the value's text begins in the line
};

// The first character after the blanks, or 0: it alone tells a section header, a comment and a
// blank line, which the scans below ask of every line.
char16_t Lead(const std::u16string& text) {
    for (char16_t c : text)
        if (!IsBlank(c)) return c;
    return 0;
}

Line Classify(const std::u16string& text) {
    Line line;
    std::u16string_view t = Trim(text);
    if (t.empty()) {
        line.kind = LineKind::Blank;
    } else if (t.front() == u';') {
        line.kind = LineKind::Comment;
    } else if (t.front() == u'[') {
        line.kind = LineKind::Section;
        std::u16string_view inner = t.substr(1);
        size_t close = inner.find(u']');
        line.name = Trim(inner.substr(0, close));
    } else {
        size_t eq = text.find(u'=');
        if (eq != std::u16string::npos) {
            line.name = Trim(std::u16string_view(text).substr(0, eq));
            if (!line.name.empty()) {
                line.kind = LineKind::Entry;
                size_t v = eq + 1;
                while (v < text.size() && IsBlank(text[v])) ++v;
                line.valueStart = v;
                line.value = Trim(std::u16string_view(text).substr(v));
            }
        }
    }
    return line;
}

// ---- Decoding and encoding ---------------------------------------------------------------------

char16_t Cp1252(unsigned char b) {
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b);
}

// UTF-8, where a byte that does not start a valid sequence is taken as Windows-1252.
std::u16string DecodeUtf8OrAnsi(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t used = talvo::win::DecodeUtf8At(s, i, &cp);
        if (used) {
            talvo::win::AppendUtf16(out, cp);
            i += used;
        } else {
            out += Cp1252(static_cast<unsigned char>(s[i++]));
        }
    }
    return out;
}

void SplitLines(const std::u16string& text, IniText& ini) {
    bool eolSeen = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r') continue;
        ini.lines.push_back(text.substr(start, i - start));
        bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (!eolSeen) {
            ini.eol = crlf ? u"\r\n" : text[i] == u'\r' ? u"\r" : u"\n";
            eolSeen = true;
        }
        if (crlf) ++i;
        start = i + 1;
    }
    if (start < text.size()) ini.lines.push_back(text.substr(start));
}

// Reads the file; false (with the last error set) when it exists but cannot be read.
// The lines of the files read last, by path, with the bytes they came from: a program reads one
// file key by key (tens of reads at each start), and decoding and splitting it each time was most
// of a read. The file is still read at every call; the cache only stands for bytes that match.
struct ParsedFile {
    std::string path;
    std::string bytes;
    IniText ini;
};
constexpr size_t kParsedFiles = 8;

std::vector<ParsedFile>& ParsedFiles() {  // under ProfileMutex
    static auto* files = new std::vector<ParsedFile>;
    return *files;
}

void Parse(const std::string& bytes, IniText& ini) {
    ini.exists = true;
    std::u16string text;
    auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
        const bool le = b(0) == 0xFF;
        ini.encoding = le ? Encoding::Utf16Le : Encoding::Utf16Be;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += le ? char16_t(b(i) | (b(i + 1) << 8)) : char16_t((b(i) << 8) | b(i + 1));
    } else if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        ini.encoding = Encoding::Utf8Bom;
        text = DecodeUtf8OrAnsi(std::string_view(bytes).substr(3));
    } else {
        text = DecodeUtf8OrAnsi(bytes);
    }
    SplitLines(text, ini);
}

// The file's lines as they stand now (a missing file reads as empty), held until the next call
// under the mutex; null with the error set when it cannot be read.
const IniText* LoadShared(const std::string& path) {
    static const IniText* const kMissing = new IniText;
    std::string bytes;
    if (int err = talvo::ReadFileBytes(path, bytes, kMaxFileBytes)) {
        if (err == ENOENT || err == ENOTDIR) return kMissing;  // reads as empty
        SetLastError(err == EISDIR || err == EFBIG ? ERROR_ACCESS_DENIED : talvo::win::ErrorFromErrno(err, path));
        return nullptr;
    }
    std::vector<ParsedFile>& files = ParsedFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].path != path) continue;
        if (files[i].bytes != bytes) {
            files[i].ini = IniText{};
            Parse(bytes, files[i].ini);
            files[i].bytes = std::move(bytes);
        }
        return &files[i].ini;
    }
    if (files.size() >= kParsedFiles) files.erase(files.begin());  // the one read longest ago
    ParsedFile& added = files.emplace_back();
    added.path = path;
    Parse(bytes, added.ini);
    added.bytes = std::move(bytes);
    return &added.ini;
}

bool Load(const std::string& path, IniText& ini) {
    const IniText* shared = LoadShared(path);
    if (!shared) {
        ini = IniText{};
        return false;
    }
    ini = *shared;
    return true;
}

std::string Encode(const IniText& ini) {
    std::u16string text;
    for (const auto& line : ini.lines) {
        text += line;
        text += ini.eol;
    }
    std::string out;
    switch (ini.encoding) {
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: {
        const bool le = ini.encoding == Encoding::Utf16Le;
        out += le ? "\xFF\xFE" : "\xFE\xFF";
        for (char16_t c : text) {
            char lo = char(c & 0xFF), hi = char(c >> 8);
            out += le ? lo : hi;
            out += le ? hi : lo;
        }
        break;
    }
    case Encoding::Utf8Bom: out = "\xEF\xBB\xBF" + Utf16ToUtf8(text); break;
    case Encoding::Utf8: out = Utf16ToUtf8(text); break;
    }
    return out;
}

// A bare name is a file of the settings folder; anything else goes through the file-system
// boundary. False (with the last error set) for a name that has no file.
bool ResolvePath(LPCWSTR fileName, std::string* path) {
    std::u16string_view name = fileName ? std::u16string_view(fileName) : std::u16string_view(u"win.ini");
    bool bare = !(name.size() >= 2 && name[1] == u':');
    for (char16_t c : name) bare = bare && !talvo::win::IsPathSeparator(c);
    if (!bare) return talvo::win::ResolveNativePath(std::u16string(name).c_str(), path);
    std::string utf8;
    if (name.empty() || name == u"." || name == u".." || !talvo::win::Utf16ToUtf8Strict(name, &utf8)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    *path = talvo::SettingsFolder() + "/" + utf8;
    return true;
}

// ---- Lookups ----------------------------------------------------------------------------------

// Index of the first header of the section, or npos. Names are looked up trimmed, as they are
// stored, so " S" finds the "[S]" a write of it made.
size_t FindSection(const IniText& ini, std::u16string_view section) {
    section = Trim(section);
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        if (Lead(ini.lines[i]) != u'[') continue;
        Line l = Classify(ini.lines[i]);
        if (SameName(l.name, section)) return i;
    }
    return std::u16string::npos;
}

// One past the last line of the section that starts at header.
size_t SectionEnd(const IniText& ini, size_t header) {
    size_t i = header + 1;
    while (i < ini.lines.size() && Lead(ini.lines[i]) != u'[') ++i;
    return i;
}

size_t FindEntry(const IniText& ini, size_t header, std::u16string_view key) {
    key = Trim(key);
    const size_t end = SectionEnd(ini, header);
    for (size_t i = header + 1; i < end; ++i) {
        const char16_t lead = Lead(ini.lines[i]);
        if (lead == 0 || lead == u';') continue;
        Line l = Classify(ini.lines[i]);
        if (l.kind == LineKind::Entry && SameName(l.name, key)) return i;
    }
    return std::u16string::npos;
}

std::u16string Unquote(std::u16string_view v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::u16string(v);
}

void AddUnique(std::vector<std::u16string>& names, std::u16string_view name) {
    for (const auto& n : names)
        if (SameName(n, name)) return;
    names.emplace_back(name);
}

// What a read gives before it is copied out: one string, or a list of strings.
struct ReadResult {
    bool isList = false;
    bool found = false;
    std::u16string text;                // single value
    std::vector<std::u16string> items;  // list
};

}  // namespace

// Named, as the batch object's state holds them.
namespace profilebatch {
// The writes a batch holds back for its file, in order, and the file they go to.
struct PendingWrite {
    std::u16string section;
    bool hasKey;
    std::u16string key;
    bool hasValue;
    std::u16string value;
};
struct ProfileBatch {
    std::string path;
    std::u16string fileName;
    std::vector<PendingWrite> writes;
};
}  // namespace profilebatch

namespace {

using profilebatch::PendingWrite;
using profilebatch::ProfileBatch;

thread_local ProfileBatch* t_batch = nullptr;

// The name's file, the batch's own without resolving the name again when the batch was opened by
// that name (a batch's tens of calls name its file each time).
bool ResolvePathInBatch(LPCWSTR fileName, std::string* path) {
    if (t_batch && t_batch->fileName == (fileName ? fileName : u"win.ini")) {
        *path = t_batch->path;
        return true;
    }
    return ResolvePath(fileName, path);
}

// This thread's batch when it is for the file of that name.
ProfileBatch* BatchFor(LPCWSTR fileName) {
    if (!t_batch) return nullptr;
    std::string path;
    return ResolvePathInBatch(fileName, &path) && path == t_batch->path ? t_batch : nullptr;
}

void ApplyWrite(IniText& ini, std::u16string_view section, const char16_t* key, const std::u16string* value);

void ApplyPending(IniText& ini, const std::vector<PendingWrite>& writes) {
    for (const PendingWrite& w : writes)
        ApplyWrite(ini, w.section, w.hasKey ? w.key.c_str() : nullptr, w.hasValue ? &w.value : nullptr);
}

ReadResult ReadProfile(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPCWSTR fileName, bool sectionLines) {
    ReadResult r;
    std::lock_guard<std::mutex> guard(ProfileMutex());
    std::string path;
    const IniText* shared = ResolvePathInBatch(fileName, &path) ? LoadShared(path) : nullptr;  // a name without a file reads as missing
    // A batch's writes to the file are read as if they were in it.
    IniText pending;
    if (shared && t_batch && t_batch->path == path && !t_batch->writes.empty()) {
        pending = *shared;
        ApplyPending(pending, t_batch->writes);
        shared = &pending;
    }
    const bool loaded = shared != nullptr;
    static const IniText kUnread;
    const IniText& ini = loaded ? *shared : kUnread;
    if (!section || (!key && !sectionLines) || sectionLines) r.isList = true;
    if (loaded) {
        if (!section) {
            for (const auto& text : ini.lines) {
                Line l = Classify(text);
                if (l.kind == LineKind::Section) AddUnique(r.items, l.name);
            }
            r.found = true;
        } else {
            size_t header = FindSection(ini, section);
            if (header != std::u16string::npos) {
                const size_t end = SectionEnd(ini, header);
                if (r.isList) {
                    r.found = true;
                    for (size_t i = header + 1; i < end; ++i) {
                        Line l = Classify(ini.lines[i]);
                        if (l.kind != LineKind::Entry) continue;
                        if (sectionLines) {
                            r.items.push_back(std::u16string(l.name) + u"=" + std::u16string(l.value));
                        } else {
                            AddUnique(r.items, l.name);
                        }
                    }
                } else {
                    size_t at = FindEntry(ini, header, key);
                    if (at != std::u16string::npos) {
                        r.found = true;
                        r.text = Unquote(Classify(ini.lines[at]).value);
                    }
                }
            }
        }
    }
    if (!r.found && !r.isList) {
        std::u16string_view d = defaultValue ? std::u16string_view(defaultValue) : std::u16string_view();
        while (!d.empty() && IsBlank(d.back())) d.remove_suffix(1);
        r.text = d;
    }
    SetLastError(r.found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return r;
}

// Copies a result out by the system's truncation rules; Char is WCHAR or char.
template <class Char>
DWORD CopyResult(const std::basic_string<Char>& text, bool isList, Char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    if (!isList) {
        if (text.size() < size) {
            std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
            buffer[text.size()] = 0;
            return static_cast<DWORD>(text.size());
        }
        std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
        buffer[size - 1] = 0;
        SetLastError(ERROR_MORE_DATA);
        return size - 1;
    }
    // text holds every item with its terminator; one more NUL ends the list.
    if (text.size() + 1 <= size) {
        std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
        buffer[text.size()] = 0;
        if (text.empty() && size >= 2) buffer[1] = 0;
        return static_cast<DWORD>(text.size());
    }
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    std::memcpy(buffer, text.data(), (size - 2) * sizeof(Char));
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    SetLastError(ERROR_MORE_DATA);
    return size - 2;
}

std::u16string Flatten(const ReadResult& r) {
    if (!r.isList) return r.text;
    std::u16string all;
    for (const auto& item : r.items) {
        all += item;
        all += u'\0';
    }
    return all;
}

// ---- Writing ----------------------------------------------------------------------------------

bool HasLineBreak(std::u16string_view s) { return s.find_first_of(u"\r\n") != std::u16string_view::npos; }

// Loads the file, lets edit change the lines, and writes it back when anything changed. A batch's
// writes to the file held back so far go first.
template <class Edit>
BOOL ModifyProfile(LPCWSTR fileName, Edit&& edit) {
    std::string path;
    if (!ResolvePathInBatch(fileName, &path)) return FALSE;
    std::lock_guard<std::mutex> guard(ProfileMutex());
    const size_t slash = path.rfind('/');
    talvo::FolderLock lock(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    if (lock.Error()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    IniText ini;
    if (!Load(path, ini)) return FALSE;
    const std::vector<std::u16string> before = ini.lines;
    if (t_batch && t_batch->path == path) {
        ApplyPending(ini, t_batch->writes);
        t_batch->writes.clear();
    }
    edit(ini);
    if (ini.lines == before && ini.exists) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!ini.exists && ini.lines.empty()) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;  // nothing to delete in a file that is not there
    }
    LONG r = talvo::ReplaceFileAtomically(path, Encode(ini));
    SetLastError(static_cast<DWORD>(r));
    return r == ERROR_SUCCESS;
}

// Appends a new section at the end, after a blank line.
size_t AppendSection(IniText& ini, std::u16string_view section) {
    while (!ini.lines.empty() && Trim(ini.lines.back()).empty()) ini.lines.pop_back();
    if (!ini.lines.empty()) ini.lines.emplace_back();
    ini.lines.push_back(u"[" + std::u16string(section) + u"]");
    return ini.lines.size() - 1;
}

// Where a new entry goes: after the section's last entry (or its header).
size_t InsertPoint(const IniText& ini, size_t header) {
    const size_t end = SectionEnd(ini, header);
    size_t at = header + 1;
    for (size_t i = header + 1; i < end; ++i) {
        const char16_t lead = Lead(ini.lines[i]);
        if (lead != 0 && lead != u';') at = i + 1;
    }
    return at;
}

bool BadSection(std::u16string_view s) { return HasLineBreak(s) || s.find(u']') != std::u16string_view::npos; }
bool BadKey(std::u16string_view k) {
    std::u16string_view t = Trim(k);
    return t.empty() || HasLineBreak(k) || k.find(u'=') != std::u16string_view::npos || t.front() == u'[' ||
           t.front() == u';';
}

// One write's edit of the lines: a null key deletes the section, a null value the key.
void ApplyWrite(IniText& ini, std::u16string_view section, const char16_t* key, const std::u16string* value) {
    size_t header = FindSection(ini, section);
    if (!key) {  // delete every section of that name
        while (header != std::u16string::npos) {
            ini.lines.erase(ini.lines.begin() + std::ptrdiff_t(header),
                            ini.lines.begin() + std::ptrdiff_t(SectionEnd(ini, header)));
            header = FindSection(ini, section);
        }
        return;
    }
    if (!value) {
        if (header == std::u16string::npos) return;
        for (size_t at; (at = FindEntry(ini, header, key)) != std::u16string::npos;)
            ini.lines.erase(ini.lines.begin() + std::ptrdiff_t(at));
        return;
    }
    if (header == std::u16string::npos) header = AppendSection(ini, Trim(section));
    size_t at = FindEntry(ini, header, key);
    if (at != std::u16string::npos) {
        // Keep the line's own spelling up to the value.
        std::u16string& line = ini.lines[at];
        line = line.substr(0, Classify(line).valueStart) + *value;
    } else {
        ini.lines.insert(ini.lines.begin() + std::ptrdiff_t(InsertPoint(ini, header)),
                         std::u16string(Trim(key)) + u"=" + *value);
    }
}

BOOL WriteValue(LPCWSTR section, LPCWSTR key, const std::u16string* value, LPCWSTR fileName) {
    if (!section && !key && !value) return TRUE;  // "flush the cache": there is none
    if (!section || BadSection(section) || (key && BadKey(key)) || (value && HasLineBreak(*value))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (ProfileBatch* batch = BatchFor(fileName)) {
        batch->writes.push_back(PendingWrite{section, key != nullptr, key ? key : u"", value != nullptr,
                                             value ? *value : std::u16string()});
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    return ModifyProfile(fileName, [&](IniText& ini) { ApplyWrite(ini, section, key, value); });
}

UINT ParseProfileInt(const std::u16string& text, INT defaultValue) {
    if (text.empty()) return static_cast<UINT>(defaultValue);
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    uint32_t base = 10;
    if (i + 1 < text.size() && text[i] == u'0') {
        const char16_t p = char16_t(text[i + 1] | 0x20);
        base = p == u'x' ? 16 : p == u'o' ? 8 : p == u'b' ? 2 : 10;
        if (base != 10) i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        const uint32_t d = c >= u'0' && c <= u'9' ? uint32_t(c - u'0')
                           : (c | 0x20) >= u'a' && (c | 0x20) <= u'f' ? uint32_t((c | 0x20) - u'a' + 10)
                                                                       : 99;
        if (d >= base) break;
        value = value * base + d;  // wraps as a 32-bit number
    }
    return negative ? 0u - value : value;
}

std::u16string FromAnsi(LPCSTR s) { return AnsiToUtf16(s ? std::string_view(s) : std::string_view()); }

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName) {
    ReadResult r = ReadProfile(section, key, defaultValue, fileName, false);
    return CopyResult(Flatten(r), r.isList, buffer, size);
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
    std::u16string s = FromAnsi(section), k = FromAnsi(key), d = FromAnsi(defaultValue), f = FromAnsi(fileName);
    ReadResult r = ReadProfile(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr,
                               defaultValue ? d.c_str() : nullptr, fileName ? f.c_str() : nullptr, false);
    return CopyResult(Utf16ToAnsi(Flatten(r)), r.isList, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    ReadResult r = ReadProfile(section, key, u"", fileName, false);
    return ParseProfileInt(r.text, defaultValue);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    std::u16string s = FromAnsi(section), k = FromAnsi(key), f = FromAnsi(fileName);
    return GetPrivateProfileIntW(s.c_str(), k.c_str(), defaultValue, fileName ? f.c_str() : nullptr);
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ReadResult r = ReadProfile(section, nullptr, nullptr, fileName, true);
    return CopyResult(Flatten(r), true, buffer, size);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    return GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, size, fileName);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    std::u16string v = value ? value : u"";
    return WriteValue(section, key, value ? &v : nullptr, fileName);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    std::u16string s = FromAnsi(section), k = FromAnsi(key), v = FromAnsi(value), f = FromAnsi(fileName);
    return WriteValue(section ? s.c_str() : nullptr, key ? k.c_str() : nullptr, value ? &v : nullptr,
                      fileName ? f.c_str() : nullptr);
}

BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR entries, LPCWSTR fileName) {
    if (!section || !entries || BadSection(section)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::u16string> lines;
    for (LPCWSTR p = entries; *p; p += std::char_traits<char16_t>::length(p) + 1) {
        if (HasLineBreak(p)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        lines.emplace_back(p);
    }
    return ModifyProfile(fileName, [&](IniText& ini) {
        size_t header = FindSection(ini, section);
        if (header == std::u16string::npos) header = AppendSection(ini, Trim(section));
        const size_t end = SectionEnd(ini, header);
        const bool more = end < ini.lines.size();
        ini.lines.erase(ini.lines.begin() + std::ptrdiff_t(header + 1), ini.lines.begin() + std::ptrdiff_t(end));
        std::vector<std::u16string> body = lines;
        if (more) body.emplace_back();  // keep the next section apart
        ini.lines.insert(ini.lines.begin() + std::ptrdiff_t(header + 1), body.begin(), body.end());
    });
}

BOOL GetPrivateProfileStructW(LPCWSTR section, LPCWSTR key, LPVOID data, UINT size, LPCWSTR fileName) {
    if (!section || !key || (!data && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ReadResult r = ReadProfile(section, key, u"", fileName, false);
    if (!r.found) return FALSE;
    if (r.text.size() != (size_t(size) + 1) * 2) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    auto digit = [](char16_t c) {
        return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                                        : -1;
    };
    std::vector<BYTE> bytes(size_t(size) + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        int hi = digit(r.text[2 * i]), lo = digit(r.text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        bytes[i] = BYTE((hi << 4) | lo);
    }
    BYTE sum = 0;
    for (UINT i = 0; i < size; ++i) sum = BYTE(sum + bytes[i]);
    if (sum != bytes[size]) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (size) std::memcpy(data, bytes.data(), size);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WritePrivateProfileStructW(LPCWSTR section, LPCWSTR key, LPCVOID data, UINT size, LPCWSTR fileName) {
    if (!key) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!data) return WriteValue(section, key, nullptr, fileName);
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string text;
    BYTE sum = 0;
    const BYTE* p = static_cast<const BYTE*>(data);
    for (UINT i = 0; i <= size; ++i) {
        BYTE b = i < size ? p[i] : sum;
        sum = BYTE(sum + b);
        text += hex[b >> 4];
        text += hex[b & 0xF];
    }
    return WriteValue(section, key, &text, fileName);
}

struct ProfileWriteBatch::State {
    ProfileBatch batch;
    ProfileBatch* previous = nullptr;
    bool active = false;
};

ProfileWriteBatch::ProfileWriteBatch(LPCWSTR fileName) : m_state(std::make_unique<State>()) {
    // A batch on a batch, or for a name that has no file, holds nothing back.
    if (t_batch || !ResolvePath(fileName, &m_state->batch.path)) return;
    m_state->batch.fileName = fileName ? fileName : u"win.ini";
    m_state->previous = t_batch;
    m_state->active = true;
    t_batch = &m_state->batch;
}

ProfileWriteBatch::~ProfileWriteBatch() {
    if (!m_state->active) return;
    Commit();
    t_batch = m_state->previous;
}

BOOL ProfileWriteBatch::Commit() {
    if (!m_state->active || m_state->batch.writes.empty()) return TRUE;
    return ModifyProfile(m_state->batch.fileName.c_str(), [](IniText&) {});
}
