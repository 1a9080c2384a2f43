#include "app/ServerRegistration.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/RegKeyBase.h"
#include "platform/mfc/String.h"
#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Registry.h"
#include "resources/Resources.h"

// Inside a namespace of their own: the unity build puts other files' helpers beside these.
namespace {
namespace records {

// What a registration looked like when it was made: the file, the program that made it, and
// the classes that name the file as their server.
struct ServerRecord {
    std::u16string path;
    std::u16string stamp;
    std::vector<std::u16string> classes;
};

std::u16string RecordKey(LPCWSTR name) { return std::u16string(kBundledServerRecords) + u"\\" + name; }

// The program's version and the file's identity: a rebuilt, replaced or moved file differs in one
// of them. Empty when the file cannot be seen.
std::u16string StampOf(const std::string& file) {
    struct stat st;
    if (file.find('/') == std::string::npos || ::stat(file.c_str(), &st) != 0) return std::u16string();
    const std::string text = std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                             std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino) + ":" +
                             std::to_string(st.st_dev);
    return std::u16string(TALVO_FILE_VERSION) + u":" + std::u16string(text.begin(), text.end());
}

// A value of a key under HKEY_CLASSES_ROOT (empty when either is missing).
std::u16string ReadText(const std::u16string& keyPath, LPCWSTR name) {
    CRegKeyBase key(keyPath.c_str(), 0, HKEY_CLASSES_ROOT, TRUE);
    CString text;
    key.ReadString(name, u"", &text);
    return std::u16string(text.GetString());
}

// The server a class names, read from HKEY_CLASSES_ROOT (empty when it names none).
std::u16string ServerOfClass(const std::u16string& clsid) {
    return ReadText(u"CLSID\\" + clsid + u"\\InprocServer32", nullptr);
}

// Every class whose server is the file at path.
std::vector<std::u16string> ClassesServedBy(const std::u16string& path) {
    std::vector<std::u16string> classes;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &root) != ERROR_SUCCESS) return classes;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        DWORD chars = 256;
        if (RegEnumKeyExW(root, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (ServerOfClass(name) == path) classes.emplace_back(name);
    }
    RegCloseKey(root);
    return classes;
}

std::u16string Join(const std::vector<std::u16string>& parts) {
    std::u16string out;
    for (const std::u16string& p : parts) out += (out.empty() ? u"" : u";") + p;
    return out;
}

std::vector<std::u16string> Split(const std::u16string& text) {
    std::vector<std::u16string> parts;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find(u';', from);
        if (end == std::u16string::npos) end = text.size();
        if (end > from) parts.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

ServerRecord ReadRecord(LPCWSTR name) {
    const std::u16string key = RecordKey(name);
    return {ReadText(key, u"Path"), ReadText(key, u"Stamp"), Split(ReadText(key, u"Classes"))};
}

void WriteRecord(LPCWSTR name, const ServerRecord& record) {
    // One write of the store for the whole record.
    talvo::RegistryWriteBatch batch;
    CRegKeyBase key(RecordKey(name).c_str(), 1, HKEY_CLASSES_ROOT, TRUE);
    key.WriteString(u"Path", record.path.c_str());
    key.WriteString(u"Stamp", record.stamp.c_str());
    key.WriteString(u"Classes", Join(record.classes).c_str());
}

// The registration still stands as it was made from this very file: the record names the file,
// its stamp is the file's, and each class it listed still names the file as its server.
bool StillRegistered(LPCWSTR name, const std::u16string& path, const std::u16string& stamp) {
    if (stamp.empty()) return false;
    const ServerRecord record = ReadRecord(name);
    if (record.path != path || record.stamp != stamp || record.classes.empty()) return false;
    for (const std::u16string& clsid : record.classes)
        if (ServerOfClass(clsid) != path) return false;
    return true;
}

HRESULT Register(LPCWSTR name) {
    HMODULE module = LoadLibraryW(name);
    if (!module) {
        const DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    auto* entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = entry ? entry() : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
    return hr;
}

}  // namespace records
}  // namespace

HRESULT RegisterBundledServers() {
    HRESULT first = S_OK;
    for (LPCWSTR name : kBundledServers) {
        const std::string file = TalvoLibraryFile(name);
        const std::u16string path = file.empty() ? std::u16string() : TalvoWidePath(file);
        const std::u16string stamp = records::StampOf(file);
        if (!path.empty() && records::StillRegistered(name, path, stamp)) continue;
        // A record that no longer holds is dropped first, so a failed registration leaves none.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, records::RecordKey(name).c_str());
        const HRESULT hr = records::Register(name);
        if (SUCCEEDED(hr) && !path.empty() && !stamp.empty()) {
            // Recorded only when the file is the one registered: it did not change meanwhile.
            records::ServerRecord record{path, stamp, records::ClassesServedBy(path)};
            if (!record.classes.empty() && records::StampOf(file) == stamp) records::WriteRecord(name, record);
        }
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}
