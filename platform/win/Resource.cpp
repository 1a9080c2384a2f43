#include "platform/win/Resource.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/LittleEndian.h"
#include "platform/win/Module.h"
#include "platform/win/Text.h"

namespace {

struct ModuleStrings {
    std::map<UINT, const std::u16string*> byId;
};

struct NamedModule {
    std::u16string name;
};

// A loaded library's own table, in id order: its texts are copied one by one as they are first
// asked for, so a start does not copy the whole table for the few it shows.
struct LibraryStrings {
    const ResourceString* table = nullptr;
    size_t count = 0;
};

struct Store {
    std::mutex lock;
    std::map<HINSTANCE, ModuleStrings> strings;
    std::map<HINSTANCE, LibraryStrings> libraries;
    // Every text ever registered; replaced texts stay alive for pointers already handed out.
    std::vector<std::unique_ptr<std::u16string>> texts;
    std::map<std::u16string, std::vector<BYTE>> versions;  // by normalised path
    std::vector<std::unique_ptr<NamedModule>> named;
    HINSTANCE resourceHandle = nullptr;
    bool resourceHandleSet = false;
    HINSTANCE firstStringModule = nullptr;
    bool anyStringModule = false;
};

// Never destroyed: texts handed out stay valid until the process has ended.
Store& store() {
    static Store* s = new Store;
    return *s;
}

// A null module is the program, as it is for the system's resource functions.
HINSTANCE ModuleKey(HINSTANCE module) { return module ? module : GetModuleHandleW(nullptr); }

size_t wideLength(LPCWSTR text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}


// Both separators name the same file.
std::u16string normalisePath(LPCWSTR path) {
    std::u16string p(path, wideLength(path));
    for (auto& c : p)
        if (c == u'/') c = u'\\';
    return p;
}

// Version block in the layout of a version resource: nodes of {WORD length, WORD value length,
// WORD type (1 text, 0 binary), key, padding, value, padding, children}, each on a 4-byte boundary.
class BlockWriter {
public:
    size_t begin(const char16_t* key, const void* value, size_t valueBytes, WORD valueLengthField, WORD type) {
        align();
        size_t start = m_bytes.size();
        putWord(0);
        putWord(valueLengthField);
        putWord(type);
        for (size_t i = 0; key[i]; ++i) putWord(key[i]);
        putWord(0);
        align();
        const BYTE* v = static_cast<const BYTE*>(value);
        m_bytes.insert(m_bytes.end(), v, v + valueBytes);
        return start;
    }
    void end(size_t start) {
        size_t length = m_bytes.size() - start;
        littleendian::PutU16(m_bytes.data() + start, static_cast<WORD>(length));
    }
    std::vector<BYTE> take() {
        align();
        return std::move(m_bytes);
    }

private:
    void putWord(WORD w) { littleendian::AppendU16(m_bytes, w); }
    void align() {
        while (m_bytes.size() % 4) m_bytes.push_back(0);
    }
    std::vector<BYTE> m_bytes;
};

std::vector<BYTE> buildVersionBlock(const ResourceVersionBlock& b) {
    std::vector<BYTE> fixed;
    const DWORD fields[13] = {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, b.fileVersionMS, b.fileVersionLS,
                              b.productVersionMS, b.productVersionLS, VS_FFI_FILEFLAGSMASK, 0,
                              VOS_NT_WINDOWS32, b.fileType, 0, 0, 0};
    for (DWORD f : fields) littleendian::AppendU32(fixed, f);

    BlockWriter w;
    size_t root = w.begin(u"VS_VERSION_INFO", fixed.data(), fixed.size(), static_cast<WORD>(fixed.size()), 0);
    size_t sfi = w.begin(u"StringFileInfo", nullptr, 0, 0, 1);
    size_t table = w.begin(u"040904b0", nullptr, 0, 0, 1);
    for (size_t i = 0; i < b.valueCount; ++i) {
        std::vector<BYTE> text;
        size_t n = wideLength(b.values[i].value);
        for (size_t k = 0; k <= n; ++k) {
            char16_t c = k < n ? b.values[i].value[k] : 0;
            littleendian::AppendU16(text, c);
        }
        size_t s = w.begin(b.values[i].key, text.data(), text.size(), static_cast<WORD>(n + 1), 1);
        w.end(s);
    }
    w.end(table);
    w.end(sfi);
    size_t vfi = w.begin(u"VarFileInfo", nullptr, 0, 0, 1);
    std::vector<BYTE> translation;
    littleendian::AppendU32(translation, 0x04B00409u);  // US English, Unicode
    size_t var = w.begin(u"Translation", translation.data(), translation.size(), 4, 0);
    w.end(var);
    w.end(vfi);
    w.end(root);
    return w.take();
}

struct Node {
    size_t start = 0, end = 0;           // the node's bytes
    size_t keyBytes = 0;                 // offset of the key, compared word by word
    size_t keyLength = 0;
    size_t value = 0, valueBytes = 0;
    WORD valueLengthField = 0, type = 0;
    size_t children = 0;
};

size_t alignUp(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Reads the node at offset within [0, limit); false when it does not fit.
bool readNode(const BYTE* base, size_t offset, size_t limit, Node* node) {
    if (offset + 6 > limit) return false;
    WORD length = littleendian::GetU16(base + offset);
    if (length < 6 || offset + length > limit) return false;
    node->start = offset;
    node->end = offset + length;
    node->valueLengthField = littleendian::GetU16(base + offset + 2);
    node->type = littleendian::GetU16(base + offset + 4);
    size_t k = offset + 6;
    node->keyBytes = k;
    size_t n = 0;
    for (;;) {
        if (k + 2 > node->end) return false;
        if (littleendian::GetU16(base + k) == 0) break;
        k += 2;
        ++n;
    }
    node->keyLength = n;
    node->value = alignUp(k + 2);
    node->valueBytes = node->type == 1 ? static_cast<size_t>(node->valueLengthField) * 2 : node->valueLengthField;
    if (node->value + node->valueBytes > node->end) {
        if (node->valueBytes != 0) return false;
        node->value = node->end;
    }
    node->children = alignUp(node->value + node->valueBytes);
    return true;
}

bool keyMatches(const BYTE* base, const Node& node, const char16_t* part, size_t partLength) {
    if (node.keyLength != partLength) return false;
    for (size_t i = 0; i < partLength; ++i)
        if (towlower(static_cast<WCHAR>(littleendian::GetU16(base + node.keyBytes + 2 * i))) != towlower(part[i])) return false;
    return true;
}

// Adds or replaces one text of a table; the store's lock is held.
void PutString(Store& s, ModuleStrings& table, UINT id, LPCWSTR text) {
    std::u16string copy(text ? text : u"", wideLength(text));
    auto found = table.byId.find(id);
    if (found != table.byId.end() && *found->second == copy) return;  // registering again is harmless
    s.texts.push_back(std::make_unique<std::u16string>(std::move(copy)));
    table.byId[id] = s.texts.back().get();
}

void NoteStringModule(Store& s, HINSTANCE module) {
    if (!s.anyStringModule) {
        s.anyStringModule = true;
        s.firstStringModule = module;
    }
}

// The text registered for id, copied in from the module's library table on its first look-up;
// null when neither has it. The store's lock is held.
const std::u16string* FindString(Store& s, HINSTANCE module, UINT id) {
    auto strings = s.strings.find(module);
    if (strings != s.strings.end()) {
        auto entry = strings->second.byId.find(id);
        if (entry != strings->second.byId.end()) return entry->second;
    }
    auto library = s.libraries.find(module);
    if (library == s.libraries.end()) return nullptr;
    const ResourceString* first = library->second.table;
    const ResourceString* last = first + library->second.count;
    const ResourceString* at =
        std::lower_bound(first, last, id, [](const ResourceString& r, UINT wanted) { return r.id < wanted; });
    if (at == last || at->id != id) return nullptr;
    ModuleStrings& table = s.strings[module];
    PutString(s, table, id, at->text);
    return table.byId[id];
}

}  // namespace

namespace {

void ReferLibraryStrings(HMODULE module, const ResourceString* table, size_t count);
void ReferLibraryData(HMODULE module, const ResourceModuleEntry* table, size_t count);
void ForgetLibraryData(HMODULE module);

// The loaded libraries whose tables have been looked for.
struct LibrariesSeen {
    std::mutex lock;
    std::set<HMODULE> modules;
};

LibrariesSeen& librariesSeen() {
    static LibrariesSeen* seen = new LibrariesSeen;
    return *seen;
}

// The first look-up in a loaded library registers the tables it exports (once per handle).
void RegisterLibraryTables(HMODULE module) {
    if (!module) return;
    {
        Store& s = store();
        std::lock_guard<std::mutex> guard(s.lock);
        for (auto& m : s.named)
            if (reinterpret_cast<HMODULE>(m.get()) == module) return;  // an in-process module, no library
    }
    {
        LibrariesSeen& seen = librariesSeen();
        std::lock_guard<std::mutex> guard(seen.lock);
        if (!seen.modules.insert(module).second) return;
    }
    DWORD error = GetLastError();
    auto table = reinterpret_cast<ResourceModuleTableProc>(GetProcAddress(module, "TalvoModuleResources"));
    auto texts = reinterpret_cast<ResourceModuleStringsProc>(GetProcAddress(module, "TalvoModuleStrings"));
    SetLastError(error);
    if (table) {
        size_t n = 0;
        const ResourceModuleEntry* e = table(&n);
        if (e && n) ReferLibraryData(module, e, n);
    }
    if (texts) {
        size_t n = 0;
        const ResourceString* t = texts(&n);
        if (t && n) ReferLibraryStrings(module, t, n);
    }
}

}  // namespace

void ResourceForgetLibraryTables(HMODULE module) {
    if (!module) return;
    {
        LibrariesSeen& seen = librariesSeen();
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.modules.erase(module);
    }
    ForgetLibraryData(module);
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.libraries.erase(module);
}

namespace {

void ReferLibraryStrings(HMODULE module, const ResourceString* table, size_t count) {
    const bool ordered =
        std::adjacent_find(table, table + count, [](const ResourceString& a, const ResourceString& b) {
            return a.id >= b.id;
        }) == table + count;
    if (!ordered) {
        ResourceRegisterStrings(module, table, count);  // not searchable in place: copied whole
        return;
    }
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    NoteStringModule(s, module);
    s.libraries[module] = LibraryStrings{table, count};
}

}  // namespace

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
    if (!buffer || bufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RegisterLibraryTables(instance);
    instance = ModuleKey(instance);
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.strings.count(instance) && !s.libraries.count(instance)) {
        if (bufferMax > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    const std::u16string* entry = FindString(s, instance, id);
    if (!entry || entry->empty()) {
        if (bufferMax > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    const std::u16string& text = *entry;
    if (bufferMax == 0) {
        LPCWSTR pointer = text.c_str();
        std::memcpy(buffer, &pointer, sizeof pointer);
        return static_cast<int>(text.size());
    }
    size_t n = text.size() < static_cast<size_t>(bufferMax - 1) ? text.size() : static_cast<size_t>(bufferMax - 1);
    std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
}

HINSTANCE AfxGetResourceHandle() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.resourceHandleSet ? s.resourceHandle : s.firstStringModule;
}

void AfxSetResourceHandle(HINSTANCE instance) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.resourceHandle = instance;
    s.resourceHandleSet = true;
}

BOOL ResourceRegisterStrings(HINSTANCE module, const ResourceString* strings, size_t count) {
    if (!strings && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    module = ModuleKey(module);
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    ModuleStrings& table = s.strings[module];
    NoteStringModule(s, module);
    for (size_t i = 0; i < count; ++i) PutString(s, table, strings[i].id, strings[i].text);
    return TRUE;
}

BOOL ResourceRegisterVersion(LPCWSTR modulePath, const ResourceVersionBlock& block) {
    if (!modulePath || !*modulePath || (!block.values && block.valueCount)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (size_t i = 0; i < block.valueCount; ++i)
        if (!block.values[i].key || !*block.values[i].key) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    std::vector<BYTE> bytes = buildVersionBlock(block);
    if (bytes.size() > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.versions[normalisePath(modulePath)] = std::move(bytes);
    return TRUE;
}

HINSTANCE ResourceModuleHandle(LPCWSTR name) {
    std::u16string key(name ? name : u"", wideLength(name));
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto& m : s.named)
        if (_wcsicmp(m->name.c_str(), key.c_str()) == 0)
            return reinterpret_cast<HINSTANCE>(m.get());
    s.named.push_back(std::make_unique<NamedModule>(NamedModule{key}));
    return reinterpret_cast<HINSTANCE>(s.named.back().get());
}

namespace {

// The registered block for a path, or the error a file without one gives.
bool findVersion(LPCWSTR fileName, std::vector<BYTE>* out) {
    if (!fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    {
        Store& s = store();
        std::lock_guard<std::mutex> guard(s.lock);
        auto found = s.versions.find(normalisePath(fileName));
        if (found != s.versions.end()) {
            *out = found->second;
            return true;
        }
    }
    // Any other file has no version block; a missing one keeps the error the file system gave.
    if (GetFileAttributesW(fileName) != INVALID_FILE_ATTRIBUTES) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    std::vector<BYTE> block;
    if (!findVersion(fileName, &block)) return 0;
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> block;
    if (!findVersion(fileName, &block)) return FALSE;
    if (length < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
    if (!block || !subBlock || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BYTE* base = static_cast<const BYTE*>(block);
    size_t limit = littleendian::GetU16(base);
    Node node;
    if (!readNode(base, 0, limit, &node)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    const char16_t* p = subBlock;
    for (;;) {
        while (*p == u'\\') ++p;
        if (!*p) break;
        const char16_t* part = p;
        while (*p && *p != u'\\') ++p;
        size_t partLength = static_cast<size_t>(p - part);
        bool found = false;
        Node child;
        for (size_t at = node.children; at + 6 <= node.end; at = alignUp(child.end)) {
            if (!readNode(base, at, node.end, &child)) break;
            if (keyMatches(base, child, part, partLength)) {
                found = true;
                break;
            }
        }
        if (!found) {
            SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
            return FALSE;
        }
        node = child;
    }
    if (node.valueBytes == 0) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<BYTE*>(base + node.value);
    if (length) *length = node.valueLengthField;  // characters for text, bytes for binary
    return TRUE;
}

// ---- Binary resources ------------------------------------------------------------------

namespace {

struct DataResource {
    HMODULE module;
    std::vector<BYTE> bytes;
};

struct DataStore {
    std::mutex lock;
    // module -> type key -> name key -> the latest registration; older ones stay alive.
    std::map<HMODULE, std::map<std::u16string, std::map<std::u16string, DataResource*>>> byModule;
    std::vector<std::unique_ptr<DataResource>> all;
    // A loaded library's own table: an entry is copied in when it is first found.
    std::map<HMODULE, std::pair<const ResourceModuleEntry*, size_t>> libraries;
};

DataStore& dataStore() {
    static DataStore* s = new DataStore;
    return *s;
}

// "#id" for an integer id, the upper-cased text otherwise.
std::u16string ResourceKey(LPCWSTR name) {
    const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(name);
    if ((value >> 16) == 0) {
        std::string digits = std::to_string(static_cast<unsigned>(value));
        return u"#" + std::u16string(digits.begin(), digits.end());
    }
    std::u16string key(name, wideLength(name));
    for (auto& c : key)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return key;
}

bool ValidName(LPCWSTR name) {
    const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(name);
    return name && ((value >> 16) != 0 ? *name != 0 : value != 0);
}

}  // namespace

namespace {

// Files the bytes under the keys; the store's lock is held.
DataResource* PutData(DataStore& s, HMODULE module, const std::u16string& type, const std::u16string& name,
                      const void* data, DWORD size) {
    auto entry = std::make_unique<DataResource>();
    entry->module = module;
    const BYTE* p = static_cast<const BYTE*>(data);
    entry->bytes.assign(p, p + size);
    DataResource* put = entry.get();
    s.all.push_back(std::move(entry));
    s.byModule[module][type][name] = put;
    return put;
}

// The number a key of ResourceKey stands for ("#12" is 12, as an integer id is); -1 for a name.
long KeyNumber(const std::u16string& key) {
    if (key.size() < 2 || key.size() > 6 || key[0] != u'#') return -1;
    long n = 0;
    for (size_t i = 1; i < key.size(); ++i) {
        if (key[i] < u'0' || key[i] > u'9') return -1;
        n = n * 10 + (key[i] - u'0');
    }
    return n <= 0xFFFF ? n : -1;
}

// The entry of the module's library table under the keys, copied in; null when it has none.
DataResource* FindLibraryData(DataStore& s, HMODULE module, const std::u16string& type, const std::u16string& name) {
    auto library = s.libraries.find(module);
    if (library == s.libraries.end()) return nullptr;
    const long t = KeyNumber(type), n = KeyNumber(name);
    if (t < 0 || n < 0) return nullptr;
    const ResourceModuleEntry* e = library->second.first;
    for (size_t i = library->second.second; i-- > 0;)  // the last of equal ids, as registering all would keep
        if (e[i].type == t && e[i].id == n) return PutData(s, module, type, name, e[i].data, e[i].size);
    return nullptr;
}

void ReferLibraryData(HMODULE module, const ResourceModuleEntry* table, size_t count) {
    DataStore& s = dataStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.libraries[module] = {table, count};
}

void ForgetLibraryData(HMODULE module) {
    DataStore& s = dataStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.libraries.erase(module);
}

}  // namespace

BOOL ResourceRegisterData(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, DWORD size) {
    if (!ValidName(type) || !ValidName(name) || (!data && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    module = ModuleKey(module);
    DataStore& s = dataStore();
    std::lock_guard<std::mutex> guard(s.lock);
    PutData(s, module, ResourceKey(type), ResourceKey(name), data, size);
    return TRUE;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!ValidName(type) || !ValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RegisterLibraryTables(module);
    module = ModuleKey(module);
    DataStore& s = dataStore();
    std::lock_guard<std::mutex> guard(s.lock);
    const std::u16string typeKey = ResourceKey(type), nameKey = ResourceKey(name);
    auto m = s.byModule.find(module);
    if (m != s.byModule.end()) {
        auto t = m->second.find(typeKey);
        if (t != m->second.end()) {
            auto n = t->second.find(nameKey);
            if (n != t->second.end()) return reinterpret_cast<HRSRC>(n->second);
        }
    }
    if (DataResource* found = FindLibraryData(s, module, typeKey, nameKey)) return reinterpret_cast<HRSRC>(found);
    // The error says how far the look-up came, counting the library's table as registered.
    bool anyModule = m != s.byModule.end(), anyType = anyModule && m->second.count(typeKey);
    auto library = s.libraries.find(module);
    if (library != s.libraries.end()) {
        anyModule = true;
        const long t = KeyNumber(typeKey);
        for (size_t i = 0; !anyType && t >= 0 && i < library->second.second; ++i)
            anyType = library->second.first[i].type == t;
    }
    SetLastError(!anyModule ? ERROR_RESOURCE_DATA_NOT_FOUND
                            : !anyType ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<HGLOBAL>(resource);
}

LPVOID LockResource(HGLOBAL data) {
    if (!data) return nullptr;
    auto* entry = reinterpret_cast<DataResource*>(data);
    return entry->bytes.empty() ? nullptr : entry->bytes.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(reinterpret_cast<DataResource*>(resource)->bytes.size());
}

BOOL FreeResource(HGLOBAL) { return FALSE; }  // nothing to free, as on Windows

void ResourceForgetModule(HMODULE module) {
    if (!module) return;
    {
        DataStore& s = dataStore();
        std::lock_guard<std::mutex> guard(s.lock);
        s.byModule.erase(module);
        s.libraries.erase(module);
    }
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.strings.erase(module);
    s.libraries.erase(module);
}
