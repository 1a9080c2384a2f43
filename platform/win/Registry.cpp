/*
 * Keeps four trees of keys and values, one text file per root in the settings folder, and serves
 * them through the Reg calls. A single process-wide Store, guarded by one mutex, holds the trees
 * and the open handles. A call on a key takes the mutex, resolves the handle and rereads the
 * root's file if its stamp has changed, then answers from the tree in memory. A change is made on
 * a copy of the tree under a lock on the folder; the copy is written as text by an atomic replace
 * and only then becomes the tree. While a write batch is open, changes stay in memory until the
 * last batch ends. Handles hold a path and an identity rather than a pointer, because trees are
 * replaced whole.
 */
#include "platform/win/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

// Name limits count UTF-16 units without a terminator: a key name part of 255 units passes and one
// of 256 is refused. They hold both for names from callers and for names read from a file, so
// nothing that was written is refused when it is read back.
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;
// Depth is counted from the root, not from the handle a call starts at. It also bounds the
// recursion in AppendKey, SameOnDisk and CarryOver, which go one call deeper for each level of
// keys.
constexpr size_t kMaxDepth = 512;
constexpr size_t kMaxStoreBytes = size_t(1) << 30;
constexpr int kRootCount = 4;
// Root handles are this base plus an index into kRootFiles, so the order of the file names is part
// of the interface: 0x80000002 gives index 2, the HKEY_LOCAL_MACHINE file.
constexpr uintptr_t kRootBase = 0x80000000u;
const char* const kRootFiles[kRootCount] = {"HKEY_CLASSES_ROOT.registry", "HKEY_CURRENT_USER.registry",
                                            "HKEY_LOCAL_MACHINE.registry", "HKEY_USERS.registry"};
// The first line of a store that is neither blank nor a comment must equal this text. A file with
// another header is treated as damaged as a whole, so changing it makes existing stores
// unreadable.
const char* const kHeader = "talvo-registry 1";

// The type is any 32-bit number and does not have to agree with the data: a REG_DWORD of three
// bytes is kept as given. AppendValue sorts out which values have a readable form.
struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::string data;  // the bytes exactly as set
};

// Copying a Key copies the whole subtree below it with identities and times. Mutate relies on
// this: handles that were open before a change still match after the copy has taken the tree's
// place.
struct Key {
    std::u16string name;
    std::u16string keyClass;
    bool isVolatile = false;
    // Identity of the key, drawn from Store::nextId. It survives copies and, through CarryOver,
    // reloads. A key deleted and created again through these calls gets a new number, so a handle
    // to the former one no longer matches although the path is the same.
    uint64_t id = 0;
    FILETIME lastWrite{};
    std::vector<Value> values;           // in creation order
    // The order of the map is also the order of enumeration and of the lines in the file, so equal
    // trees give equal text. The name inside each Key keeps the spelling it was created with.
    std::map<std::u16string, Key> subkeys;  // by folded name
};

// Cheap evidence that a file is still the one last read. An atomic replace brings in another
// inode, which shows a change even when size and time agree. A missing file equals the default
// stamp; a size of -1 matches neither a file nor a missing one, and is used to force a reading.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

struct Root {
    bool loaded = false;
    std::string file;      // full path the tree was loaded from
    // Baseline for deciding whether a change needs writing. Serialize never returns an empty text,
    // so an empty baseline always differs and the next change creates the file.
    std::string lastText;  // what the file holds, byte for byte (empty when there is no file)
    FileStamp stamp;
    bool unreadable = false;  // the file exists but cannot be read
    std::string treeFile;     // the file the tree was last read from (another once the folder moved)
    // While this is set, memory is ahead of the file, and Refresh must not reread the file or the
    // held changes would be lost.
    bool pendingWrite = false;  // changed in a write batch, not yet written
    Key tree;
};

// Names the key by its path from the root and its identity. A pointer to the Key would dangle
// after the next change or reload, so KeyOf walks the path anew for each call.
struct OpenKey {
    int root = 0;
    std::vector<std::u16string> path;  // folded names
    uint64_t id = 0;
    REGSAM access = 0;
};

struct Store {
    std::mutex mutex;
    Root roots[kRootCount];
    std::map<uintptr_t, OpenKey> handles;
    // Starts at 0x100000000, above the root handles (0x80000000 to 0x80000003), so the two kinds
    // cannot collide. NewHandle only counts upward, so a closed handle's number does not come back
    // for another key.
    uintptr_t nextHandle = uintptr_t(1) << 32;
    uint64_t nextId = 1;
    // The count is for the whole process, not for a thread: while any batch is open, changes made
    // on other threads are held back too.
    int batches = 0;  // write batches open
};

Store& TheStore() {
    static Store* store = new Store;  // outlives every static destructor that may still close keys
    return *store;
}

FILETIME Now() {
    using namespace std::chrono;
    // A FILETIME counts steps of 100 ns from 1601 and the system clock here counts from 1970, so
    // nanoseconds are divided by 100 and the distance between the two starting points is added.
    // One second after the start of 1970 gives 10000000 plus that constant.
    const int64_t since1601 =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100 + 116444736000000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(since1601);
    ft.dwHighDateTime = static_cast<DWORD>(since1601 >> 32);
    return ft;
}

// Follows symbolic links, so the stamp is that of the file a link leads to. When stat fails, the
// default stamp comes back, the same as for a missing file.
FileStamp StampOf(const std::string& file) {
    FileStamp s;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return s;
}

mode_t CurrentUmask() {
    // Read without changing it: umask() itself would race with other threads creating files.
    FILE* f = std::fopen("/proc/self/status", "r");
    // Used when the status file cannot be opened or has no Umask line. The value there is octal,
    // hence %o below.
    mode_t mask = 022;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned m;
            if (std::sscanf(line, "Umask: %o", &m) == 1) {
                mask = static_cast<mode_t>(m);
                break;
            }
        }
        std::fclose(f);
    }
    return mask;
}

// Creates the missing levels from the top down, open to the owner alone. For /a/b the search
// starts after the leading slash and makes /a, then /a/b. EEXIST is no failure, since another
// process may make the same level at the same time; the stat at the end tells whether the result
// really is a folder.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    // Every change of a setting comes here: the folder is nearly always there already.
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        part = folder.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Text form of the store -------------------------------------------------------------------

void AppendQuoted(std::string& out, std::u16string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    // A store is read line by line, so a line break inside a name or text must be escaped or it
    // would split the entry. Parser::Quoted undoes these escapes one for one, and each sequence of
    // units comes back as it was.
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c == u'"') {
            out += "\\\"";
        } else if (c == u'\\') {
            out += "\\\\";
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\r') {
            out += "\\r";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point before encoding it. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second unit is consumed here, hence
            // the extra step of i.
            talvo::win::AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
        } else {
            talvo::win::AppendUtf8(out, c);
        }
    }
    out += '"';
}

void AppendHex(std::string& out, const std::string& bytes) {
    static const char hex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
}

// Takes the low byte first: 41 00 gives the unit 0x0041. An odd last byte is dropped by the
// division, so callers that must not lose data test for an even size before.
std::u16string BytesToUnits(const std::string& data) {
    std::u16string s(data.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = char16_t(uint8_t(data[2 * i]) | (uint8_t(data[2 * i + 1]) << 8));
    return s;
}

std::string UnitsToBytes(std::u16string_view s) {
    std::string data(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        data[2 * i] = char(s[i] & 0xFF);
        data[2 * i + 1] = char(s[i] >> 8);
    }
    return data;
}

// A string value written with exactly one terminator and no NUL inside can be shown as text.
bool IsPlainString(const std::string& data) {
    if (data.size() < 2 || data.size() % 2) return false;
    std::u16string u = BytesToUnits(data);
    // The first NUL has to be the last unit. Bytes 41 00 00 00 pass; 41 00 has no terminator and
    // 41 00 00 00 00 00 has two, so those go out as hex and keep their exact length.
    return u.back() == 0 && u.find(u'\0') == u.size() - 1;
}

// s1 NUL s2 NUL ... NUL, no empty string inside; no strings is a lone NUL.
bool SplitMultiString(const std::string& data, std::vector<std::u16string>& parts) {
    if (data.size() < 2 || data.size() % 2) return false;
    std::u16string u = BytesToUnits(data);
    if (u.back() != 0) return false;
    // Takes off the NUL that ends the list; each string must still have its own. The units a 0 b 0
    // 0 become a 0 b 0 and give two parts, while a lone NUL leaves nothing and gives none. On
    // failure parts may hold some strings already, so it counts only when the result is true.
    u.pop_back();
    size_t start = 0;
    while (start < u.size()) {
        size_t end = u.find(u'\0', start);
        if (end == std::u16string::npos || end == start) return false;
        parts.emplace_back(u.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// A readable form is used only where ParseValue rebuilds exactly the same bytes from it; the rest
// is written as hex with its type. So a REG_SZ holding 41 00 without a terminator becomes hex(1)
// 4100 and does not gain a terminator on the way back.
void AppendValue(std::string& out, const Value& v) {
    out += "  ";
    AppendQuoted(out, v.name);
    char buf[32];
    std::vector<std::u16string> parts;
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && IsPlainString(v.data)) {
        out += v.type == REG_SZ ? " sz " : " expand_sz ";
        std::u16string u = BytesToUnits(v.data);
        u.pop_back();
        AppendQuoted(out, u);
    } else if (v.type == REG_MULTI_SZ && SplitMultiString(v.data, parts)) {
        out += " multi_sz";
        for (const auto& p : parts) {
            out += ' ';
            AppendQuoted(out, p);
        }
    } else if (v.type == REG_DWORD && v.data.size() == 4) {
        uint32_t x = 0;
        // Goes from the last byte to the first because the data has its low byte first: 2a 00 00
        // 00 is shown as 0x0000002a.
        for (int i = 3; i >= 0; --i) x = (x << 8) | uint8_t(v.data[i]);
        std::snprintf(buf, sizeof buf, " dword 0x%08x", x);
        out += buf;
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        uint64_t x = 0;
        for (int i = 7; i >= 0; --i) x = (x << 8) | uint8_t(v.data[i]);
        std::snprintf(buf, sizeof buf, " qword 0x%016llx", static_cast<unsigned long long>(x));
        out += buf;
    } else {
        if (v.type == REG_BINARY) {
            out += " binary ";
        } else if (v.type == REG_NONE) {
            out += " none ";
        } else {
            std::snprintf(buf, sizeof buf, " hex(%u) ", v.type);
            out += buf;
        }
        // Empty data writes no digits, only the type word and a blank. HexBytes then reads an
        // empty word and returns empty data, so a value of no bytes survives.
        AppendHex(out, v.data);
    }
    out += '\n';
}

// Writes a key before its subkeys, each on a line with its full path from the root, so that a key
// without values is still recorded and a damaged line costs only its own values. A volatile key is
// left out with all that lies below it. The path holds pointers into the tree, which must not
// change meanwhile.
void AppendKey(std::string& out, const Key& key, std::vector<const std::u16string*>& path) {
    if (key.isVolatile) return;
    out += "key";
    for (const auto* name : path) {
        out += ' ';
        AppendQuoted(out, *name);
    }
    if (!key.keyClass.empty()) {
        out += " class ";
        AppendQuoted(out, key.keyClass);
    }
    out += '\n';
    for (const auto& v : key.values) AppendValue(out, v);
    for (const auto& [folded, sub] : key.subkeys) {
        path.push_back(&sub.name);
        AppendKey(out, sub, path);
        path.pop_back();
    }
}

// Whether two trees write the same text: what Serialize reads, and nothing else (identities and
// times are not written). Far cheaper than writing both out, so an unchanged tree is seen as such.
bool SameOnDisk(const Key& a, const Key& b) {
    // Two volatile keys count as equal whatever they hold, since neither is written. A volatile
    // subkey added on one side alone changes the count below and gives false although the text is
    // the same; callers compare the texts after a false, so this costs time but no write.
    if (a.isVolatile || b.isVolatile) return a.isVolatile == b.isVolatile;
    if (a.name != b.name || a.keyClass != b.keyClass || a.values.size() != b.values.size() ||
        a.subkeys.size() != b.subkeys.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const Value &x = a.values[i], &y = b.values[i];
        if (x.type != y.type || x.name != y.name || x.data != y.data) return false;
    }
    for (auto i = a.subkeys.begin(), j = b.subkeys.begin(); i != a.subkeys.end(); ++i, ++j) {
        if (i->first != j->first || !SameOnDisk(i->second, j->second)) return false;
    }
    return true;
}

// The root itself gives a bare key line, so even an empty tree has two lines: the header and key.
std::string Serialize(const Key& tree) {
    std::string out = kHeader;
    out += '\n';
    std::vector<const std::u16string*> path;
    AppendKey(out, tree, path);
    return out;
}

// Strict reader: a file without the header is no store; a line we would not have written is
// damage, left out with the values of a key line left out (Skipped counts them, the first one's
// reason in Parse's error), so that the rest of the store stays in use.
class Parser {
public:
    Parser(const std::string& text, uint64_t& nextId, FILETIME stamp)
        : m_text(text), m_nextId(nextId), m_stamp(stamp) {}

    // False means only that the header is missing or wrong; damaged lines are left out and the
    // result is still true, with Skipped telling how many. A file of zero bytes is an empty store,
    // but one with nothing besides blanks or comments has no header and fails.
    bool Parse(Key& tree, std::string& error) {
        tree = Key{};
        tree.id = m_nextId++;
        tree.lastWrite = m_stamp;
        bool sawHeader = false, skippingKey = false;
        Key* current = nullptr;
        size_t lineStart = 0;
        while (lineStart < m_text.size()) {
            size_t lineEnd = m_text.find('\n', lineStart);
            if (lineEnd == std::string::npos) lineEnd = m_text.size();
            ++m_lineNo;
            m_line = std::string_view(m_text).substr(lineStart, lineEnd - lineStart);
            m_pos = 0;
            lineStart = lineEnd + 1;
            // Accepts a store saved with CR LF line ends by an editor.
            if (!m_line.empty() && m_line.back() == '\r') m_line.remove_suffix(1);
            std::string_view trimmed = m_line;
            while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
            if (trimmed.empty() || trimmed.front() == '#') continue;
            if (!sawHeader) {
                if (trimmed != kHeader) return Fail(error, "not a settings store");
                sawHeader = true;
                continue;
            }
            // Indentation alone tells the kinds of line apart: a value starts with a blank or tab
            // and belongs to the last key line, anything else has to be a key line.
            if (m_line.front() == ' ' || m_line.front() == '\t') {
                if (!current) {
                    if (!skippingKey) Skip(error, "value outside a key");
                    else ++m_skipped;
                } else if (!ParseValue(*current)) {
                    Skip(error, m_why);
                }
            } else {
                current = ParseKeyLine(tree);
                // Values under a refused key line must not land in the key before it, so current
                // is null until the next good key line. They are counted without a reason of their
                // own.
                skippingKey = !current;
                if (!current) Skip(error, m_why);
            }
        }
        if (!sawHeader && !m_text.empty()) return Fail(error, "not a settings store");
        return true;
    }
    int Skipped() const { return m_skipped; }

private:
    void Skip(std::string& error, const std::string& why) {
        // Fail is used here only to build the message, with the line number in front; its false
        // result is not needed. Later skips raise the count but leave the first message standing.
        if (m_skipped++ == 0) Fail(error, why);
    }
    bool Fail(std::string& error, const std::string& why) {
        error = "line " + std::to_string(m_lineNo) + ": " + why;
        return false;
    }
    void SkipBlanks() {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
    }
    bool AtEnd() {
        SkipBlanks();
        return m_pos >= m_line.size();
    }
    // Ends at a blank or tab, and gives an empty word at the end of the line. The result is a view
    // into the text being parsed.
    std::string_view Word() {
        SkipBlanks();
        size_t start = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t') ++m_pos;
        return m_line.substr(start, m_pos - start);
    }
    bool PeekQuote() {
        SkipBlanks();
        return m_pos < m_line.size() && m_line[m_pos] == '"';
    }
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool Quoted(std::u16string& out) {
        out.clear();
        if (!PeekQuote()) return Why("a quoted text was expected");
        ++m_pos;
        while (m_pos < m_line.size()) {
            unsigned char c = static_cast<unsigned char>(m_line[m_pos++]);
            if (c == '"') return true;
            if (c == '\\') {
                if (m_pos >= m_line.size()) break;
                char e = m_line[m_pos++];
                switch (e) {
                case '"': out += u'"'; break;
                case '\\': out += u'\\'; break;
                case 'n': out += u'\n'; break;
                case 'r': out += u'\r'; break;
                case 't': out += u'\t'; break;
                case 'u': {
                    if (m_pos + 4 > m_line.size()) return Why("bad escape");
                    uint32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        int d = HexDigit(m_line[m_pos++]);
                        if (d < 0) return Why("bad escape");
                        v = (v << 4) | uint32_t(d);
                    }
                    // The unit is appended without any check of pairing, which is how half a
                    // surrogate pair written by AppendQuoted comes back.
                    out += char16_t(v);
                    break;
                }
                default: return Why("bad escape");
                }
                continue;
            }
            if (c < 0x80) {
                if (c < 0x20 || c == 0x7F) return Why("control character in text");
                out += char16_t(c);
                continue;
            }
            char32_t cp = 0;
            // The position is already past the first byte, so decoding starts one back and the
            // position then moves on by one less than the length. For C3 A9, used is 2 and one
            // more byte is skipped.
            const size_t used = talvo::win::DecodeUtf8At(m_line, m_pos - 1, &cp);
            if (!used) return Why("invalid UTF-8");
            talvo::win::AppendUtf16(out, cp);
            m_pos += used - 1;
        }
        return Why("unterminated text");
    }
    bool Why(const char* why) {
        m_why = why;
        return false;
    }
    bool ValidKeyName(const std::u16string& name) {
        // A backslash separates the parts of a caller's path and SplitPath refuses empty parts, so
        // a key with such a name could never be reached.
        if (name.empty() || name.size() > kMaxKeyNameChars || name.find(u'\\') != std::u16string::npos)
            return Why("bad key name");
        return true;
    }
    Key* ParseKeyLine(Key& tree) {
        if (Word() != "key") {
            Why("unknown line");
            return nullptr;
        }
        Key* key = &tree;
        size_t depth = 0;
        std::u16string name;
        while (PeekQuote()) {
            if (!Quoted(name) || !ValidKeyName(name)) return nullptr;
            // Must be tested while reading, before the recursive functions see the tree: a store
            // file may be edited by hand and hold a path of any length.
            if (++depth > kMaxDepth) {
                Why("keys nested too deep");
                return nullptr;
            }
            std::u16string folded = talvo::FoldNameCase(name);
            auto it = key->subkeys.find(folded);
            // Creates missing levels on the way, so a parent needs no line of its own. A path that
            // occurs again, in whatever case, leads to the same key, which keeps the spelling
            // first seen.
            if (it == key->subkeys.end()) {
                Key sub;
                sub.name = name;
                sub.id = m_nextId++;
                // Times are not stored in the text, so a key new to this process takes the time
                // passed in, which is the file's modification time.
                sub.lastWrite = m_stamp;
                it = key->subkeys.emplace(folded, std::move(sub)).first;
            }
            key = &it->second;
        }
        if (!AtEnd()) {
            if (Word() != "class" || !Quoted(key->keyClass)) {
                Why("bad key line");
                return nullptr;
            }
            if (!AtEnd()) {
                Why("bad key line");
                return nullptr;
            }
        }
        return key;
    }
    bool HexBytes(std::string& out) {
        std::string_view w = Word();
        if (w.size() % 2) return Why("bad hex data");
        out.clear();
        for (size_t i = 0; i < w.size(); i += 2) {
            int hi = HexDigit(w[i]), lo = HexDigit(w[i + 1]);
            if (hi < 0 || lo < 0) return Why("bad hex data");
            out += char((hi << 4) | lo);
        }
        return true;
    }
    bool Number(int bytes, std::string& out) {
        std::string_view w = Word();
        // The width is fixed: a dword has exactly ten characters, a qword eighteen. 0x0000002a
        // becomes the bytes 2a 00 00 00, low byte first, as AppendValue read them.
        if (w.size() != size_t(2 + 2 * bytes) || w[0] != '0' || w[1] != 'x') return Why("bad number");
        uint64_t v = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            int d = HexDigit(w[i]);
            if (d < 0) return Why("bad number");
            v = (v << 4) | uint64_t(d);
        }
        out.clear();
        for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
        return true;
    }
    // The value is built apart and joins the key only at the end, after the rest of the line and
    // the name have been checked, so a refused line leaves the key as it was.
    bool ParseValue(Key& key) {
        Value v;
        if (!Quoted(v.name)) return false;
        if (v.name.size() > kMaxValueNameChars) return Why("value name too long");
        std::string_view type = Word();
        std::u16string text;
        if (type == "sz" || type == "expand_sz") {
            v.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
            if (!Quoted(text)) return false;
            // Puts back the one terminator that AppendValue took off.
            text += u'\0';
            v.data = UnitsToBytes(text);
        } else if (type == "multi_sz") {
            v.type = REG_MULTI_SZ;
            std::u16string all;
            while (PeekQuote()) {
                if (!Quoted(text)) return false;
                // An empty string would look like the end of the list to whoever reads the value,
                // so it cannot stand in this form; SplitMultiString sends such data to hex
                // instead.
                if (text.empty()) return Why("empty string in a list");
                all += text;
                all += u'\0';
            }
            // The NUL that ends the list. With no strings it is the whole value, the lone NUL that
            // SplitMultiString accepts.
            all += u'\0';
            v.data = UnitsToBytes(all);
        } else if (type == "dword") {
            v.type = REG_DWORD;
            if (!Number(4, v.data)) return false;
        } else if (type == "qword") {
            v.type = REG_QWORD;
            if (!Number(8, v.data)) return false;
        } else if (type == "binary" || type == "none") {
            v.type = type == "binary" ? REG_BINARY : REG_NONE;
            if (!HexBytes(v.data)) return false;
        } else if (type.size() > 5 && type.substr(0, 4) == "hex(" && type.back() == ')') {
            uint64_t t = 0;
            for (char c : type.substr(4, type.size() - 5)) {
                // The limit is tested before each multiplication, so t stays below about 43
                // thousand million and cannot overflow 64 bits. The last digit can still carry it
                // over the limit, which the test after the loop catches: hex(4294967296) is
                // refused.
                if (c < '0' || c > '9' || t > 0xFFFFFFFFull) return Why("bad type");
                t = t * 10 + uint64_t(c - '0');
            }
            if (t > 0xFFFFFFFFull) return Why("bad type");
            v.type = static_cast<DWORD>(t);
            if (!HexBytes(v.data)) return false;
        } else {
            return Why("unknown value type");
        }
        if (!AtEnd()) return Why("text after the value");
        std::u16string folded = talvo::FoldNameCase(v.name);
        for (auto& old : key.values) {
            // Names that differ only in case are one value, and of two such lines the first one
            // stands.
            if (talvo::FoldNameCase(old.name) == folded) return Why("value listed twice");
        }
        key.values.push_back(std::move(v));
        return true;
    }

    const std::string& m_text;
    uint64_t& m_nextId;
    FILETIME m_stamp;
    std::string_view m_line;
    size_t m_pos = 0;
    size_t m_lineNo = 0;
    int m_skipped = 0;
    std::string m_why;
};

// ---- Loading and saving ----------------------------------------------------------------------

// Keys that exist both before and after a reload keep their identity (so open handles stay
// valid); volatile keys, which are never on disk, are carried over.
void CarryOver(Key& fresh, const Key& old) {
    fresh.id = old.id;
    fresh.lastWrite = old.lastWrite;
    for (const auto& [folded, oldSub] : old.subkeys) {
        auto it = fresh.subkeys.find(folded);
        if (it != fresh.subkeys.end()) {
            CarryOver(it->second, oldSub);
        } else if (oldSub.isVolatile) {
            // Copied with everything below it, identities included, so open handles go on working.
            // A volatile key whose stored parent is gone from the file is dropped along with that
            // parent.
            fresh.subkeys.emplace(folded, oldSub);
        }
    }
}

std::string TimestampSuffix() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

void SetAsideDamaged(Root& root, const std::string& why, const char* after = "starting empty") {
    std::string aside = root.file + ".damaged-" + TimestampSuffix();
    // rename would replace an earlier file of the same name without a word, so a free one is
    // sought: damage found twice in one second gives a second name ending in -2. The search is
    // bounded so that it ends.
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0 && n < 1000; ++n)
        aside = root.file + ".damaged-" + TimestampSuffix() + "-" + std::to_string(n);
    if (::rename(root.file.c_str(), aside.c_str()) == 0) {
        std::fprintf(stderr, "talvo: settings store %s is damaged (%s); set aside as %s, %s\n",
                     root.file.c_str(), why.c_str(), aside.c_str(), after);
    } else {
        std::fprintf(stderr, "talvo: settings store %s is damaged (%s) and could not be set aside (%s)\n",
                     root.file.c_str(), why.c_str(), std::strerror(errno));
    }
}

// Brings the root up to date with its file; the store mutex is held, and the folder lock when
// folderLocked (flock would wait on our own lock otherwise).
void Refresh(Store& store, int index, bool folderLocked = false) {
    // Builds the new tree in fresh, beside the one in use, and swaps it in only at the end
    // together with its text and stamp. Until then an early return leaves the old tree whole.
    // Every call on a key passes through here, so the usual case is one stat and a return.
    Root& root = store.roots[index];
    if (!root.loaded) {
        root.file = talvo::SettingsFolder() + "/" + kRootFiles[index];
        root.tree = Key{};
        root.tree.id = store.nextId++;
        root.tree.lastWrite = Now();
    } else if (std::string file = talvo::SettingsFolder() + "/" + kRootFiles[index]; file != root.file) {
        // The settings folder moved (tests give each case its own): read the new one. A server
        // library carries its own copy of this store, which no reload call reaches.
        root.file = std::move(file);
        // The stamp belongs to the former file; a size of -1 matches nothing, so the new file is
        // read even if it happens to be missing.
        root.stamp = FileStamp{};
        root.stamp.size = -1;
    }
    // Changes a write batch has not written yet are the tree to keep.
    if (root.loaded && root.pendingWrite) return;
    // Taken before the file is read. If the file is replaced between the two steps, the older
    // stamp is the one kept and the next call reads again; taken afterwards, it could hide the
    // change.
    FileStamp stamp = StampOf(root.file);
    if (root.loaded && stamp == root.stamp) return;
    Key fresh;
    std::string text;
    bool ok = false;
    int readError = 0;
    if (!stamp.exists) {
        // No file is an empty store, not an error. CarryOver below still brings over the volatile
        // keys and the root's identity.
        fresh.id = store.nextId++;
        ok = true;
    } else if ((readError = talvo::ReadFileBytes(root.file, text, kMaxStoreBytes)) == 0) {
        FILETIME ft;
        const int64_t t = stamp.mtimeNs / 100 + 116444736000000000LL;
        ft.dwLowDateTime = static_cast<DWORD>(t);
        ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
        std::string error;
        Parser parser(text, store.nextId, ft);
        ok = parser.Parse(fresh, error);
        if (ok && parser.Skipped() > 0) {
            // The lines that could not be read go aside with the whole file; what was read stays in
            // use and becomes the store at once, so the next start reads it cleanly.
            std::string folder = root.file.substr(0, root.file.rfind('/'));
            std::optional<talvo::FolderLock> lock;
            if (!folderLocked) lock.emplace(folder);
            // Another process may have mended or replaced the store while this one waited for the
            // lock; only a file that is still the one just parsed may be renamed.
            if (StampOf(root.file) == stamp) {
                const int more = parser.Skipped() - 1;
                SetAsideDamaged(root, more ? error + " and " + std::to_string(more) + " more lines" : error,
                                "the lines it could not read are kept there, the rest stays in use");
                text = Serialize(fresh);
                if (talvo::ReplaceFileAtomically(root.file, text) != ERROR_SUCCESS) text.clear();
            }
            stamp = StampOf(root.file);
        }
        if (!ok) {
            std::string folder = root.file.substr(0, root.file.rfind('/'));
            std::optional<talvo::FolderLock> lock;
            if (!folderLocked) lock.emplace(folder);
            if (StampOf(root.file) == stamp) SetAsideDamaged(root, error);
            stamp = StampOf(root.file);
            fresh = Key{};
            fresh.id = store.nextId++;
            fresh.lastWrite = Now();
            ok = true;
            if (stamp.exists) {  // replaced meanwhile by another writer: take that one next time
                // The default stamp stands for a missing file, so it differs from the file that is
                // there now and the next call reads that one. It also leaves lastText empty.
                stamp = FileStamp{};
            }
        }
    } else {
        // There but unreadable (permissions): reads give defaults, and no write may replace it.
        if (!root.unreadable) {
            std::fprintf(stderr, "talvo: settings store %s cannot be read (%s); its settings are not changed\n",
                         root.file.c_str(), readError == EISDIR ? "it is not a regular file" : std::strerror(readError));
        }
        // Mutate refuses changes while this is set. The message above appears only on entering the
        // state, not at each call.
        root.unreadable = true;
        // What this file held before stays; a store elsewhere (a moved folder) is not this one.
        if (root.loaded && root.treeFile == root.file) return;
        fresh.id = store.nextId++;
        stamp = FileStamp{};
        stamp.size = -1;  // matches no file: look again next time
        ok = true;
    }
    if (ok) {
        // A file that can be read again, or that is gone, ends the unreadable state and lets
        // changes through.
        if (readError == 0) root.unreadable = false;
        CarryOver(fresh, root.tree);
        root.tree = std::move(fresh);
        root.lastText = stamp.exists ? std::move(text) : std::string();
        root.stamp = stamp;
        root.treeFile = root.file;
        root.loaded = true;
    }
}

// ---- Handles and paths -----------------------------------------------------------------------

bool IsRoot(HKEY key, int& index) {
    uintptr_t v = reinterpret_cast<uintptr_t>(key);
    if (v >= kRootBase && v < kRootBase + kRootCount) {
        index = int(v - kRootBase);
        return true;
    }
    return false;
}

// Turns generic rights into registry ones once, when a handle is made, so that Access needs only a
// bit test later. A request for 0 gives a handle that exists but is denied any call needing a
// right.
REGSAM Normalize(REGSAM desired) {
    REGSAM access = desired & (KEY_ALL_ACCESS | KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (desired & (MAXIMUM_ALLOWED | GENERIC_ALL)) access |= KEY_ALL_ACCESS;
    if (desired & GENERIC_READ) access |= KEY_READ;
    if (desired & GENERIC_WRITE) access |= KEY_WRITE;
    if (desired & GENERIC_EXECUTE) access |= KEY_EXECUTE;
    return access;
}

// A null or empty path gives no parts and success, meaning the key itself. The folded and spelled
// lists stay in step, index by index, which RegCreateKeyExW needs. Software\Run gives two parts,
// with or without one backslash at the end; a doubled or leading backslash is ERROR_BAD_PATHNAME.
LONG SplitPath(LPCWSTR subKey, std::vector<std::u16string>& folded, std::vector<std::u16string>* spelled) {
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    if (*subKey == u'\\') return ERROR_BAD_PATHNAME;
    std::u16string_view rest(subKey);
    while (!rest.empty()) {
        size_t cut = rest.find(u'\\');
        std::u16string_view part = rest.substr(0, cut);
        if (part.empty()) return ERROR_BAD_PATHNAME;
        if (part.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
        folded.push_back(talvo::FoldNameCase(part));
        if (spelled) spelled->emplace_back(part);
        if (cut == std::u16string_view::npos) break;
        rest.remove_prefix(cut + 1);  // a single trailing backslash is allowed
    }
    if (folded.size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// What a handle stands for; the store mutex is held and the root is refreshed.
LONG Resolve(Store& store, HKEY key, OpenKey& out) {
    int index;
    if (IsRoot(key, index)) {
        // Must come first: the root's identity is set at the first load, and the line below copies
        // it. A root handle thus always matches its tree and has every right.
        Refresh(store, index);
        out = OpenKey{index, {}, store.roots[index].tree.id, KEY_ALL_ACCESS};
        return ERROR_SUCCESS;
    }
    auto it = store.handles.find(reinterpret_cast<uintptr_t>(key));
    if (!key || it == store.handles.end()) return ERROR_INVALID_HANDLE;
    out = it->second;
    Refresh(store, out.root);
    return ERROR_SUCCESS;
}

// The count lets a caller stop early: DeleteKey passes one less than the length to get the parent.
// A count of 0 gives the tree itself.
Key* Walk(Key& tree, const std::vector<std::u16string>& path, size_t count) {
    Key* key = &tree;
    for (size_t i = 0; i < count && key; ++i) {
        auto it = key->subkeys.find(path[i]);
        key = it == key->subkeys.end() ? nullptr : &it->second;
    }
    return key;
}

// The key an open handle refers to, or null when it was deleted.
Key* KeyOf(Store& store, const OpenKey& open, Key* tree = nullptr) {
    // Inside a change the key must be looked up in the copy being edited, which is what the tree
    // argument is for. The identity test catches a key that was deleted and made again at the same
    // path.
    Key* key = Walk(tree ? *tree : store.roots[open.root].tree, open.path, open.path.size());
    return key && key->id == open.id ? key : nullptr;
}

LONG Access(const OpenKey& open, REGSAM needed) {
    return (open.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

HKEY NewHandle(Store& store, OpenKey open) {
    uintptr_t h = store.nextHandle;
    store.nextHandle += 16;
    store.handles.emplace(h, std::move(open));
    return reinterpret_cast<HKEY>(h);
}

// Applies a change to a copy of the root's tree and saves it; only a saved change is kept.
template <class Change>
LONG Mutate(Store& store, int index, Change&& change) {
    Root& root = store.roots[index];
    if (store.batches > 0) {
        // Written when the batch ends.
        Refresh(store, index);
        if (root.unreadable) return ERROR_ACCESS_DENIED;
        Key copy = root.tree;
        LONG result = change(copy);
        // The copy is dropped, so a change that fails halfway leaves no trace in the tree.
        if (result != ERROR_SUCCESS) return result;
        // Only a change that alters the text needs writing when the batch ends.
        if (!root.pendingWrite && !root.lastText.empty() && SameOnDisk(copy, root.tree)) {
            // The copy is still taken although nothing needs writing, since times may differ and
            // these live only in memory.
            root.tree = std::move(copy);
            return ERROR_SUCCESS;
        }
        root.tree = std::move(copy);
        root.pendingWrite = true;
        return ERROR_SUCCESS;
    }
    std::string folder = root.file.substr(0, root.file.rfind('/'));
    if (!MakeFolders(folder)) return ERROR_CANTWRITE;
    // Held from the reading to the replace. Without it, another process could save its change in
    // between and this write would undo it.
    talvo::FolderLock lock(folder);
    Refresh(store, index, true);
    if (root.unreadable) return ERROR_ACCESS_DENIED;
    Key copy = root.tree;
    LONG result = change(copy);
    if (result != ERROR_SUCCESS) return result;
    // The text is made only for a change that alters it: most calls set what is already there.
    std::string text;
    // Two tests, the cheap one first. Setting an equal value stops at SameOnDisk; adding a
    // volatile key passes it, but the texts turn out equal and no file is written. With no
    // baseline the text is always made.
    if ((root.lastText.empty() || !SameOnDisk(copy, root.tree)) && (text = Serialize(copy)) != root.lastText) {
        LONG saved = talvo::ReplaceFileAtomically(root.file, text);
        if (saved != ERROR_SUCCESS) return ERROR_CANTWRITE;  // the change is not kept
        root.lastText = std::move(text);
        // Taken after the replace and still under the folder lock, so that the next Refresh knows
        // the file as this process's own and does not parse it again.
        root.stamp = StampOf(root.file);
    }
    // Destroys the old nodes: KeyCall::target for a key below the root, and iterators from
    // FindValue, must not be used after this.
    root.tree = std::move(copy);
    return ERROR_SUCCESS;
}

void Touch(Key& key) { key.lastWrite = Now(); }

std::vector<Value>::iterator FindValue(Key& key, LPCWSTR name) {
    // A null name and an empty one both mean the key's default value, which is stored under the
    // empty name.
    std::u16string folded = talvo::FoldNameCase(name ? std::u16string_view(name) : std::u16string_view());
    for (auto it = key.values.begin(); it != key.values.end(); ++it) {
        // Folding maps unit to unit and keeps the length, so names of another length are passed
        // over without being folded.
        if (it->name.size() == folded.size() && talvo::FoldNameCase(it->name) == folded) return it;
    }
    return key.values.end();
}

void CopyOut(const std::u16string& s, LPWSTR out) {
    std::memcpy(out, s.data(), s.size() * sizeof(WCHAR));
    out[s.size()] = 0;
}

// A call on an open key: the store locked, the handle resolved, the access checked and the key
// found (result tells which step failed).
class KeyCall {
public:
    // The mutex is held for as long as the object lives and is not recursive, so a thread must not
    // start a second KeyCall or close a handle while one exists. The steps run in order and stop
    // at the first failure; target is set only when result is ERROR_SUCCESS.
    KeyCall(HKEY key, REGSAM needed) : store(TheStore()), m_guard(store.mutex) {
        result = Resolve(store, key, open);
        if (result == ERROR_SUCCESS) result = Access(open, needed);
        if (result == ERROR_SUCCESS && !(target = KeyOf(store, open))) result = ERROR_KEY_DELETED;
    }
    // The key open (relative to this one) at subKey, for opening or creating it.
    LONG Below(LPCWSTR subKey, REGSAM desired, OpenKey& child, std::vector<std::u16string>& path,
               std::vector<std::u16string>* spelled) const {
        LONG r = SplitPath(subKey, path, spelled);
        if (r != ERROR_SUCCESS) return r;
        // Gives the child's full path from the root while path keeps just the part below this key.
        // The identity is 0 until the caller has found or created the key.
        child = OpenKey{open.root, open.path, 0, Normalize(desired)};
        child.path.insert(child.path.end(), path.begin(), path.end());
        return child.path.size() > kMaxDepth ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    }
    template <class Change>
    LONG Apply(Change&& change) {
        return Mutate(store, open.root, [&](Key& tree) -> LONG {
            // Mutate may have reread the file since the constructor ran, and works on a copy in
            // any case, so target cannot be used. If another process deleted the key meanwhile,
            // the lookup fails here.
            Key* k = KeyOf(store, open, &tree);
            if (!k) return ERROR_KEY_DELETED;
            LONG r = change(*k);
            if (r == ERROR_SUCCESS) Touch(*k);
            return r;
        });
    }

    Store& store;
    OpenKey open;
    Key* target = nullptr;
    LONG result = ERROR_SUCCESS;

private:
    std::lock_guard<std::mutex> m_guard;
};

// The data out of a value as RegQueryValueExW and RegEnumValueW give it.
LONG CopyData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    // Without dataBytes only the type is given; without data the size is reported as well. A
    // buffer too small gets no bytes, only the size needed: 8 bytes of data for a buffer of 4 sets
    // dataBytes to 8 and returns ERROR_MORE_DATA.
    if (type) *type = v.type;
    if (!dataBytes) return ERROR_SUCCESS;
    const DWORD size = static_cast<DWORD>(v.data.size());
    if (data) {
        if (*dataBytes < size) {
            *dataBytes = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, v.data.data(), size);
    }
    *dataBytes = size;
    return ERROR_SUCCESS;
}

}  // namespace

// ---- Public functions -----------------------------------------------------------------------------

namespace talvo {

// The first setting that is present wins: TALVO_HOME as it stands, XDG_CONFIG_HOME only when
// absolute, then the home folder from HOME or the user database. Refresh asks at each call, so a
// change of the environment moves the store while the program runs.
std::string SettingsFolder() {
    const char* home = std::getenv("TALVO_HOME");
    if (home && *home) return home;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return std::string(xdg) + "/talvo";
    const char* user = std::getenv("HOME");
    if (!user || !*user) {
        struct passwd* pw = ::getpwuid(::getuid());
        user = pw ? pw->pw_dir : "/tmp";
    }
    return std::string(user) + "/.config/talvo";
}

RegistryWriteBatch::RegistryWriteBatch() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    ++store.batches;
}

RegistryWriteBatch::~RegistryWriteBatch() { End(); }

LONG RegistryWriteBatch::End() {
    // Makes the destructor harmless after an explicit End, and lets each batch lower the count
    // just once.
    if (m_ended) return ERROR_SUCCESS;
    m_ended = true;
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    // With batches nested or overlapping, only the last one to end writes. An earlier End returns
    // success although nothing has reached the file yet.
    if (--store.batches > 0) return ERROR_SUCCESS;
    LONG result = ERROR_SUCCESS;
    for (Root& root : store.roots) {
        if (!root.pendingWrite) continue;
        // Cleared before the outcome is known: if the write fails, the next Refresh has to be free
        // to return to what the file holds.
        root.pendingWrite = false;
        const std::string folder = root.file.substr(0, root.file.rfind('/'));
        LONG saved = ERROR_CANTWRITE;
        std::string text = Serialize(root.tree);
        // Back to what was last read or written: nothing to write, and the stamp of that reading
        // stays, so that a change another writer made meanwhile is read at the next call.
        if (text == root.lastText) continue;
        if (MakeFolders(folder)) {
            talvo::FolderLock lock(folder);
            saved = talvo::ReplaceFileAtomically(root.file, text);
        }
        if (saved == ERROR_SUCCESS) {
            root.lastText = std::move(text);
            root.stamp = StampOf(root.file);
        } else {
            // Not kept: the next call reads what the file holds.
            root.stamp = FileStamp{};
            root.stamp.size = -1;
            result = ERROR_CANTWRITE;
        }
    }
    return result;
}

void RegistryReloadFromDisk() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    for (auto& root : store.roots) {
        // Keep the tree so that identities carry over, but make the next access read the file.
        root.stamp = FileStamp{};
        root.stamp.size = -1;
        root.file = SettingsFolder() + "/" + kRootFiles[&root - store.roots];
    }
}

// Folds to upper case one unit at a time, so the length stays the same, which FindValue depends
// on. Run and RUN both give RUN. Surrogates are left alone, so characters outside the basic plane
// compare exactly.
std::u16string FoldNameCase(std::u16string_view name) {
    std::u16string out(name);
    for (auto& c : out) {
        if (c < 0x80) {
            if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        } else if (c < 0xD800 || c > 0xDFFF) {
            c = towupper(c);
        }
    }
    return out;
}

FolderLock::FolderLock(const std::string& folder) {
    // Locks the folder itself rather than the store file, since each save puts another file under
    // that name and a lock on the old one would protect nothing. The lock is advisory: it holds
    // back only those who take it too. If the folder cannot be opened, no lock is held.
    m_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno == ENOENT || errno == ENOTDIR ? errno : 0;
        return;
    }
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);  // releases the lock
}

int ReadFileBytes(const std::string& path, std::string& out, size_t maxBytes) {
    return TalvoReadRegularFile(path, out, maxBytes);
}

LONG ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
    if (path.empty()) return ERROR_INVALID_PARAMETER;
    std::string target = path;
    struct stat st;
    // A store that is a symbolic link is replaced where the link leads, so the link survives. If
    // the link cannot be resolved, the link itself is replaced.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) {
            target = real;
            std::free(real);
        }
    }
    size_t slash = target.rfind('/');
    // Without a slash the folder is the current one, and for a file directly under the root it is
    // "/", where cutting at the slash would leave nothing.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // mkostemp makes a file for its owner alone, so the wanted mode is set by hand: that of the
    // file being replaced, or for a new one what the umask leaves, such as 0644 for 022.
    mode_t mode = (::stat(target.c_str(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    // In the same folder as the target, because rename is atomic only within one file system.
    std::string temp = folder + "/." + base + ".tmp-XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return static_cast<LONG>(talvo::win::ErrorFromErrno(errno, temp));
    int err = 0;
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop continues from what is done and
        // repeats a call broken off by a signal.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += size_t(n);
    }
    if (!err && ::fchmod(fd, mode) != 0) err = errno;
    // The contents must be on disk before the rename, or a crash could leave the final name on a
    // file without its data.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temp.c_str());
        return static_cast<LONG>(talvo::win::ErrorFromErrno(err, target));
    }
    // Makes the rename itself lasting. The new file is already in place by now, so a failure here
    // is not reported.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ERROR_SUCCESS;
}

}  // namespace talvo

// Needs no right on the parent handle; the wanted rights are recorded on the new one and checked
// by later calls. An empty subKey gives a second, independent handle to the same key.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyCall call(key, 0);
    if (call.result != ERROR_SUCCESS) return call.result;
    OpenKey open;
    std::vector<std::u16string> path;
    LONG r = call.Below(subKey, desired, open, path, nullptr);
    if (r != ERROR_SUCCESS) return r;
    Key* target = Walk(*call.target, path, path.size());
    if (!target) return ERROR_FILE_NOT_FOUND;
    open.id = target->id;
    *result = NewHandle(call.store, std::move(open));
    return ERROR_SUCCESS;
}

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    if (!subKey || !*subKey) {
        KeyCall call(key, 0);
        // No new handle is made, so closing the result also closes the one passed in.
        if (call.result == ERROR_SUCCESS) *result = key;  // the same handle, as the system does
        return call.result;
    }
    return RegOpenKeyExW(key, subKey, 0, MAXIMUM_ALLOWED, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                     const _SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
    if (!result || !subKey) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options & REG_OPTION_CREATE_LINK) return ERROR_NOT_SUPPORTED;  // no symbolic keys here
    KeyCall call(key, 0);
    if (call.result != ERROR_SUCCESS) return call.result;
    OpenKey open;
    std::vector<std::u16string> path, spelled;
    LONG r = call.Below(subKey, desired, open, path, &spelled);
    if (r != ERROR_SUCCESS) return r;
    // An existing key is opened as it is: its class and its volatile state do not change.
    if (Key* existing = Walk(*call.target, path, path.size())) {
        open.id = existing->id;
        if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    } else {
        if ((r = Access(call.open, KEY_CREATE_SUB_KEY)) != ERROR_SUCCESS) return r;
        const bool isVolatile = (options & REG_OPTION_VOLATILE) != 0;
        r = call.Apply([&](Key& parent) -> LONG {
            Key* k = &parent;
            // For A\B\C where only A exists, the first pass finds A, the next two create B and C,
            // and the class goes to C alone. If a step is refused, Mutate drops the copy, so no
            // half of the path remains.
            for (size_t i = 0; i < path.size(); ++i) {
                auto it = k->subkeys.find(path[i]);
                if (it == k->subkeys.end()) {
                    // A stored key cannot lie below a volatile one, since AppendKey leaves out the
                    // whole subtree and the key would be lost.
                    if (k->isVolatile && !isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
                    Key sub;
                    sub.name = spelled[i];
                    sub.isVolatile = isVolatile;
                    sub.id = call.store.nextId++;
                    sub.lastWrite = Now();
                    if (i + 1 == path.size() && keyClass) sub.keyClass = keyClass;
                    Touch(*k);
                    it = k->subkeys.emplace(path[i], std::move(sub)).first;
                }
                k = &it->second;
            }
            // Read from the copy that is about to become the tree, so the handle made below
            // matches it.
            open.id = k->id;
            return ERROR_SUCCESS;
        });
        if (r != ERROR_SUCCESS) return r;
        if (disposition) *disposition = REG_CREATED_NEW_KEY;
    }
    *result = NewHandle(call.store, std::move(open));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result) {
    if (!subKey || !*subKey) return RegOpenKeyW(key, subKey, result);
    return RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, nullptr, result,
                           nullptr);
}

LONG RegCloseKey(HKEY key) {
    int index;
    if (IsRoot(key, index)) return ERROR_SUCCESS;
    Store& store = TheStore();
    std::lock_guard<std::mutex> guard(store.mutex);
    // A closed number stays unknown, so closing a handle twice gives ERROR_INVALID_HANDLE and
    // cannot close someone else's key.
    return store.handles.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes) {
    if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
    KeyCall call(key, KEY_QUERY_VALUE);
    if (call.result != ERROR_SUCCESS) return call.result;
    auto it = FindValue(*call.target, valueName);
    if (it == call.target->values.end()) return ERROR_FILE_NOT_FOUND;
    return CopyData(*it, type, data, dataBytes);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes) {
    if (!data && dataBytes) return ERROR_NOACCESS;
    if (valueName && std::u16string_view(valueName).size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
    KeyCall call(key, KEY_SET_VALUE);
    if (call.result != ERROR_SUCCESS) return call.result;
    std::string bytes(reinterpret_cast<const char*>(data), data ? dataBytes : 0);
    // A value set to what it holds changes no byte of the store: its key is touched where it
    // lies, and the tree is neither copied nor written out (servers register their keys again at
    // every start, value by value).
    if (!call.store.roots[call.open.root].unreadable) {
        auto it = FindValue(*call.target, valueName);
        if (it != call.target->values.end() && it->type == type && it->data == bytes) {
            Touch(*call.target);
            return ERROR_SUCCESS;
        }
    }
    return call.Apply([&](Key& k) -> LONG {
        // Looked up again because the iterator above belongs to the tree, not to the copy. A
        // replaced value keeps its place and the spelling of its name; a new one goes to the end,
        // which fixes its index for enumeration.
        auto it = FindValue(k, valueName);
        if (it == k.values.end()) {
            Value v;
            v.name = valueName ? valueName : u"";
            k.values.push_back(std::move(v));
            it = k.values.end() - 1;
        }
        it->type = type;
        it->data = std::move(bytes);
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    KeyCall call(key, KEY_SET_VALUE);
    if (call.result != ERROR_SUCCESS) return call.result;
    // Answers the common miss without touching the folder or copying the tree. The same test
    // inside the change is still needed, as the file may have been reread by then.
    if (FindValue(*call.target, valueName) == call.target->values.end()) return ERROR_FILE_NOT_FOUND;
    return call.Apply([&](Key& k) -> LONG {
        auto it = FindValue(k, valueName);
        if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
        k.values.erase(it);
        return ERROR_SUCCESS;
    });
}

namespace {

// A tree deletion without a subkey empties the key but keeps it, and so works on a root too. All
// other cases remove the named key from its parent, with everything below. Handles to removed keys
// remain in the table until closed and answer ERROR_KEY_DELETED.
LONG DeleteKey(HKEY key, LPCWSTR subKey, bool withSubkeys) {
    const bool self = !subKey || !*subKey;
    if (self && withSubkeys) {  // empty the key itself
        KeyCall call(key, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE);
        if (call.result != ERROR_SUCCESS) return call.result;
        LONG r;
        if (!call.target->values.empty() && (r = Access(call.open, KEY_SET_VALUE)) != ERROR_SUCCESS) return r;
        return call.Apply([&](Key& k) -> LONG {
            k.values.clear();
            k.subkeys.clear();
            return ERROR_SUCCESS;
        });
    }
    KeyCall call(key, 0);
    if (call.result != ERROR_SUCCESS) return call.result;
    OpenKey open;
    std::vector<std::u16string> path;
    LONG r = call.Below(subKey, 0, open, path, nullptr);
    if (r != ERROR_SUCCESS) return r;
    if (open.path.empty()) return ERROR_ACCESS_DENIED;  // a root cannot be deleted
    Key* target = Walk(call.store.roots[open.root].tree, open.path, open.path.size());
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!withSubkeys && !target->subkeys.empty()) return ERROR_ACCESS_DENIED;
    // Goes to Mutate directly, as the parent is the key that changes, and with an empty subKey
    // that parent lies above the handle's own key, out of reach of Apply.
    return Mutate(call.store, open.root, [&](Key& tree) -> LONG {
        Key* owner = Walk(tree, open.path, open.path.size() - 1);
        if (!owner || !owner->subkeys.erase(open.path.back())) return ERROR_FILE_NOT_FOUND;
        Touch(*owner);
        return ERROR_SUCCESS;
    });
}

}  // namespace

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey) return ERROR_INVALID_PARAMETER;
    return DeleteKey(key, subKey, false);
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, true); }

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classChars, LPFILETIME lastWriteTime) {
    if (!name || !nameChars || reserved || (keyClass && !classChars)) return ERROR_INVALID_PARAMETER;
    KeyCall call(key, KEY_ENUMERATE_SUB_KEYS);
    if (call.result != ERROR_SUCCESS) return call.result;
    // The index is a place in the order of folded names, so deleting a key moves the later ones
    // down by one. A caller deleting as it goes should repeat index 0 or count down from the end.
    if (index >= call.target->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const Key& sub = std::next(call.target->subkeys.begin(), index)->second;
    // The size passed in counts the terminator and the one given back does not: Run needs room for
    // 4 and reports 3. Both sizes are tested before anything is copied, so ERROR_MORE_DATA leaves
    // the buffers untouched.
    if (sub.name.size() + 1 > *nameChars) return ERROR_MORE_DATA;
    if (keyClass && sub.keyClass.size() + 1 > *classChars) return ERROR_MORE_DATA;
    CopyOut(sub.name, name);
    *nameChars = static_cast<DWORD>(sub.name.size());
    if (keyClass) CopyOut(sub.keyClass, keyClass);
    if (classChars) *classChars = static_cast<DWORD>(sub.keyClass.size());
    if (lastWriteTime) *lastWriteTime = sub.lastWrite;
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataBytes) {
    if (!valueName || !valueNameChars || reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
    KeyCall call(key, KEY_QUERY_VALUE);
    if (call.result != ERROR_SUCCESS) return call.result;
    if (index >= call.target->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = call.target->values[index];
    if (v.name.size() + 1 > *valueNameChars) return ERROR_MORE_DATA;
    // The name goes out before the data is looked at, so when CopyData reports ERROR_MORE_DATA the
    // name and its length are already set.
    CopyOut(v.name, valueName);
    *valueNameChars = static_cast<DWORD>(v.name.size());
    return CopyData(v, type, data, dataBytes);
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                      LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes, LPFILETIME lastWriteTime) {
    if (reserved || (keyClass && !classChars)) return ERROR_INVALID_PARAMETER;
    KeyCall call(key, KEY_QUERY_VALUE);
    if (call.result != ERROR_SUCCESS) return call.result;
    const Key& k = *call.target;
    if (keyClass) {
        if (k.keyClass.size() + 1 > *classChars) {
            *classChars = static_cast<DWORD>(k.keyClass.size());
            return ERROR_MORE_DATA;
        }
        CopyOut(k.keyClass, keyClass);
    }
    if (classChars) *classChars = static_cast<DWORD>(k.keyClass.size());
    // The longest names are given without a terminator, so a buffer needs one unit more: subkeys
    // Run and Setup report 5 and need 6. The largest value is in bytes and already includes
    // whatever terminators its data holds. An empty key reports 0 throughout.
    size_t maxName = 0, maxClass = 0, maxValueName = 0, maxData = 0;
    for (const auto& [folded, sub] : k.subkeys) {
        maxName = std::max(maxName, sub.name.size());
        maxClass = std::max(maxClass, sub.keyClass.size());
    }
    for (const auto& v : k.values) {
        maxValueName = std::max(maxValueName, v.name.size());
        maxData = std::max(maxData, v.data.size());
    }
    if (subKeys) *subKeys = static_cast<DWORD>(k.subkeys.size());
    if (maxSubKeyChars) *maxSubKeyChars = static_cast<DWORD>(maxName);
    if (maxClassChars) *maxClassChars = static_cast<DWORD>(maxClass);
    if (values) *values = static_cast<DWORD>(k.values.size());
    if (maxValueNameChars) *maxValueNameChars = static_cast<DWORD>(maxValueName);
    if (maxValueBytes) *maxValueBytes = static_cast<DWORD>(maxData);
    if (securityDescriptorBytes) *securityDescriptorBytes = 0;  // no security descriptors here
    if (lastWriteTime) *lastWriteTime = k.lastWrite;
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
    // Every change is already on disk when its call returns; only the handle is checked.
    return KeyCall(key, 0).result;
}
