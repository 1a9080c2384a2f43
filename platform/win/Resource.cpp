#include "platform/win/Resource.h"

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

struct Store {
    std::mutex lock;
    std::map<HINSTANCE, ModuleStrings> strings;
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

}  // namespace

namespace {

// The first look-up in a loaded library registers the tables it exports (once per handle).
void RegisterLibraryTables(HMODULE module) {
    if (!module) return;
    {
        Store& s = store();
        std::lock_guard<std::mutex> guard(s.lock);
        for (auto& m : s.named)
            if (reinterpret_cast<HMODULE>(m.get()) == module) return;  // an in-process module, no library
    }
    static std::mutex lock;
    static std::set<HMODULE> seen;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!seen.insert(module).second) return;
    }
    DWORD error = GetLastError();
    auto table = reinterpret_cast<ResourceModuleTableProc>(GetProcAddress(module, "TalvoModuleResources"));
    auto texts = reinterpret_cast<ResourceModuleStringsProc>(GetProcAddress(module, "TalvoModuleStrings"));
    SetLastError(error);
    if (table) {
        size_t n = 0;
        const ResourceModuleEntry* e = table(&n);
        for (size_t i = 0; e && i < n; ++i)
            ResourceRegisterData(module, MAKEINTRESOURCEW(e[i].type), MAKEINTRESOURCEW(e[i].id), e[i].data, e[i].size);
    }
    if (texts) {
        size_t n = 0;
        const ResourceString* t = texts(&n);
        if (t && n) ResourceRegisterStrings(module, t, n);
    }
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
    auto module = s.strings.find(instance);
    if (module == s.strings.end()) {
        if (bufferMax > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    auto entry = module->second.byId.find(id);
    if (entry == module->second.byId.end() || entry->second->empty()) {
        if (bufferMax > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    const std::u16string& text = *entry->second;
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
    if (!s.anyStringModule) {
        s.anyStringModule = true;
        s.firstStringModule = module;
    }
    for (size_t i = 0; i < count; ++i) {
        std::u16string text(strings[i].text ? strings[i].text : u"", wideLength(strings[i].text));
        auto found = table.byId.find(strings[i].id);
        if (found != table.byId.end() && *found->second == text) continue;  // registering again is harmless
        s.texts.push_back(std::make_unique<std::u16string>(std::move(text)));
        table.byId[strings[i].id] = s.texts.back().get();
    }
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

BOOL ResourceRegisterData(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, DWORD size) {
    if (!ValidName(type) || !ValidName(name) || (!data && size)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    module = ModuleKey(module);
    auto entry = std::make_unique<DataResource>();
    entry->module = module;
    const BYTE* p = static_cast<const BYTE*>(data);
    entry->bytes.assign(p, p + size);
    DataStore& s = dataStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.byModule[module][ResourceKey(type)][ResourceKey(name)] = entry.get();
    s.all.push_back(std::move(entry));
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
    auto m = s.byModule.find(module);
    if (m == s.byModule.end()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto t = m->second.find(ResourceKey(type));
    if (t == m->second.end()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    auto n = t->second.find(ResourceKey(name));
    if (n == t->second.end()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(n->second);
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
    }
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.strings.erase(module);
}
