#include "platform/win/Module.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/FloatControl.h"
#include "platform/win/ModuleFile.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace {

struct DataModule {
    int loads = 0;
};

struct Modules {
    std::mutex lock;
    std::map<void*, int> loads;  // our LoadLibrary references
    std::set<void*> seen;        // handles given out for libraries loaded by others
    // Libraries read as data files, by handle (the object's address with the low bits of the
    // data-file kind set, as Windows marks such handles). The objects are kept after
    // FreeLibrary, so a handle is never given out twice.
    std::map<void*, DataModule*> data;
    std::vector<std::unique_ptr<DataModule>> dataObjects;
};

Modules& Table() {
    static Modules* modules = new Modules;
    return *modules;
}

void* ProgramHandle() {
    static void* handle = dlopen(nullptr, RTLD_LAZY);
    return handle;
}

std::string ProgramPath() {
    std::string path(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) return std::string();
    path.resize(static_cast<size_t>(n));
    return path;
}

std::string ProgramFolder() {
    std::string path = ProgramPath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

HMODULE ToModule(void* handle) { return reinterpret_cast<HMODULE>(handle); }
void* FromModule(HMODULE module) { return reinterpret_cast<void*>(module); }

// A handle is the loader's own object, valid in every copy of this table (a plug-in linked
// statically carries one): one another copy gave out is found among the loaded objects.
bool LoadedObject(void* handle) {
    link_map* map = nullptr;
    if (!handle || dlinfo(ProgramHandle(), RTLD_DI_LINKMAP, &map) != 0) return false;
    while (map && map->l_prev) map = map->l_prev;
    for (; map; map = map->l_next)
        if (map == handle) return true;
    return false;
}

bool Known(void* handle) {
    if (handle == ProgramHandle()) return true;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        if (Table().loads.count(handle) || Table().seen.count(handle)) return true;
    }
    return LoadedObject(handle);
}

std::string PathOf(void* handle) {
    if (handle == ProgramHandle()) return ProgramPath();
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) return ProgramPath();
    char resolved[PATH_MAX];
    return realpath(map->l_name, resolved) ? std::string(resolved) : std::string(map->l_name);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && EqualNoCase(s.substr(s.size() - tail.size()), tail);
}

// The file a module name stands for, or empty when there is none.
std::string Resolve(const std::u16string& name) {
    bool hasFolder = name.find_first_of(u"\\/") != std::u16string::npos || (name.size() >= 2 && name[1] == u':');
    if (hasFolder) return TalvoNativePath(name);
    std::string utf8 = Utf16ToUtf8(name);
    if (EndsWithNoCase(utf8, ".so") || utf8.find(".so.") != std::string::npos) return utf8;
    std::string stem = utf8;
    if (!stem.empty() && stem.back() == '.')
        stem.pop_back();  // "name." asks for no extension
    else if (EndsWithNoCase(stem, ".dll"))
        stem.resize(stem.size() - 4);
    if (stem.empty()) return std::string();
    std::string folder = ProgramFolder();
    std::string wanted = "lib" + stem + ".so";
    std::string exact = folder + "/" + wanted;
    struct stat st;
    if (stat(exact.c_str(), &st) == 0) return exact;
    std::string found;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (EqualNoCase(entry->d_name, wanted)) {
                found = folder + "/" + entry->d_name;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    void* handle = module ? FromModule(module) : ProgramHandle();
    if (!Known(handle)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::u16string path = TalvoWidePath(PathOf(handle));
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.size() + 1 > size) {
        std::copy(path.begin(), path.begin() + (size - 1), fileName);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), fileName);
    fileName[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (!moduleName) return ToModule(ProgramHandle());
    std::string file = Resolve(moduleName);
    void* handle = file.empty() ? nullptr : dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    dlclose(handle);  // balance the lookup; the library stays loaded by whoever loaded it
    std::lock_guard<std::mutex> guard(Table().lock);
    Table().seen.insert(handle);
    return ToModule(handle);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
        HMODULE found = GetModuleHandleW(moduleName);
        if (!found) return FALSE;
        if (moduleName && !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
            std::string file = PathOf(FromModule(found));
            if (void* h = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
                std::lock_guard<std::mutex> guard(Table().lock);
                ++Table().loads[h];
            }
        }
        *module = found;
        return TRUE;
    }
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<const void*>(moduleName), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) ||
        !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (!map->l_name || !*map->l_name) {
        *module = ToModule(ProgramHandle());
        return TRUE;
    }
    void* handle = dlopen(map->l_name, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(Table().lock);
    if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) {
        dlclose(handle);
        Table().seen.insert(handle);
    } else {
        ++Table().loads[handle];
    }
    *module = ToModule(handle);
    return TRUE;
}

namespace {

typedef BOOL(WINAPI* EntryPoint)(HINSTANCE, DWORD, LPVOID);

// A library's exported DllMain, when it has one; libraries without one count as initialised.
BOOL CallEntryPoint(void* handle, DWORD reason) {
    void* symbol = dlsym(handle, "DllMain");
    if (!symbol) return TRUE;
    EntryPoint entry;
    static_assert(sizeof(entry) == sizeof(symbol));
    std::memcpy(&entry, &symbol, sizeof(entry));
    return entry(ToModule(handle), reason, nullptr);
}

constexpr DWORD kDataFileFlags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                                 LOAD_LIBRARY_AS_IMAGE_RESOURCE;

// A library as a data file: its resource section is read from the file and registered under a
// handle of its own; nothing of the library is loaded, so none of its code runs.
HMODULE LoadAsData(const std::string& file, DWORD flags) {
    std::vector<BYTE> section;
    bool found = false;
    DWORD error = 0;
    if (!talvo::win::ReadElfSectionOfFile(file, talvo::win::kResourceSectionName, &section, &found, &error)) {
        SetLastError(error);
        return nullptr;
    }
    std::vector<talvo::win::ModuleResourceRecord> resources;
    std::vector<talvo::win::ModuleStringRecord> strings;
    if (found && !talvo::win::ParseResourceSection(section.data(), section.size(), &resources, &strings)) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto* object = new DataModule;
    uintptr_t mark = (flags & LOAD_LIBRARY_AS_IMAGE_RESOURCE) ? 2 : 1;
    HMODULE handle = reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(object) | mark);
    for (const auto& r : resources)
        ResourceRegisterData(handle, MAKEINTRESOURCEW(r.type), MAKEINTRESOURCEW(r.id), section.data() + r.offset,
                             static_cast<DWORD>(r.size));
    std::vector<ResourceString> table;
    for (const auto& s : strings) table.push_back({s.id, s.text.c_str()});
    if (!table.empty()) ResourceRegisterStrings(handle, table.data(), table.size());
    std::lock_guard<std::mutex> guard(Table().lock);
    object->loads = 1;
    Table().dataObjects.emplace_back(object);
    Table().data[FromModule(handle)] = object;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

}  // namespace

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD flags) {
    if (!fileName || !*fileName) {
        SetLastError(fileName ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string file = Resolve(fileName);
    if (file.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (flags & kDataFileFlags) {
        if (file.find('/') == std::string::npos) {
            // A bare system name: the loader's search path is not ours to walk without loading.
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return LoadAsData(file, flags);
    }
    // A library's start-up code (and its entry point) leaves the caller's floating-point modes
    // as they were: some set flush-to-zero and denormals-are-zero for the whole thread.
    CFloatModesKeeper keepFloatModes;
    int mode = (flags & DONT_RESOLVE_DLL_REFERENCES) ? RTLD_LAZY : RTLD_NOW;
    void* handle = dlopen(file.c_str(), mode | RTLD_LOCAL);
    if (!handle) {
        struct stat st;
        bool exists = file.find('/') != std::string::npos && stat(file.c_str(), &st) == 0;
        SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    bool first;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        first = ++Table().loads[handle] == 1;
    }
    // Outside the table's lock: the entry point may load libraries of its own.
    if (first && !(flags & DONT_RESOLVE_DLL_REFERENCES) && !CallEntryPoint(handle, DLL_PROCESS_ATTACH)) {
        {
            std::lock_guard<std::mutex> guard(Table().lock);
            auto it = Table().loads.find(handle);
            if (it != Table().loads.end() && --it->second == 0) Table().loads.erase(it);
        }
        dlclose(handle);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return ToModule(handle);
}

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

std::string TalvoLibraryFile(LPCWSTR fileName) { return fileName && *fileName ? Resolve(fileName) : std::string(); }

BOOL FreeLibrary(HMODULE module) {
    void* handle = FromModule(module);
    if (handle && handle == ProgramHandle()) return TRUE;
    {
        std::unique_lock<std::mutex> guard(Table().lock);
        auto data = Table().data.find(handle);
        if (data != Table().data.end()) {
            if (--data->second->loads == 0) {
                Table().data.erase(data);
                guard.unlock();
                ResourceForgetModule(module);
            }
            return TRUE;
        }
    }
    bool last;
    {
        std::lock_guard<std::mutex> guard(Table().lock);
        auto it = Table().loads.find(handle);
        if (!handle || it == Table().loads.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        last = --it->second == 0;
        if (last) Table().loads.erase(it);
    }
    if (last) {
        CallEntryPoint(handle, DLL_PROCESS_DETACH);
        ResourceForgetLibraryTables(module);
    }
    dlclose(handle);
    return TRUE;
}

namespace {

// A standard-call name as a Windows linker decorates it ("_Name@12") names the plain export:
// ELF reads "@" as a symbol version, so our libraries export the plain name only.
void* FindUndecorated(void* handle, const char* name) {
    if (name[0] != '_') return nullptr;
    const char* at = std::strrchr(name, '@');
    if (!at || at == name + 1 || !at[1]) return nullptr;
    for (const char* d = at + 1; *d; ++d) {
        if (*d < '0' || *d > '9') return nullptr;
    }
    const std::string plain(name + 1, at);
    return dlsym(handle, plain.c_str());
}

}  // namespace

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    void* handle = module ? FromModule(module) : ProgramHandle();
    if (!Known(handle)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle, procName);
    if (!symbol) symbol = FindUndecorated(handle, procName);
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC result;
    static_assert(sizeof(result) == sizeof(symbol));
    std::memcpy(&result, &symbol, sizeof(result));
    return result;
}

namespace {

// One argument quoted so that the Windows command-line rules give it back unchanged.
std::u16string Quote(const std::u16string& arg) {
    if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string::npos) return arg;
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') out.append(backslashes * 2 + 1, u'\\');
        else out.append(backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

}  // namespace

LPWSTR GetCommandLineW() {
    static std::u16string* line = [] {
        auto* text = new std::u16string;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\0', start);
            if (end == std::string::npos) end = all.size();
            if (!text->empty()) *text += u' ';
            *text += Quote(Utf8ToUtf16(all.substr(start, end - start)));
            start = end + 1;
        }
        return text;
    }();
    return line->data();
}
