/*
 * Answers the engine's questions about paths, folders and volumes, and hands file opening to the
 * factory it was given. CDosFileSys keeps a current folder of its own, which seeds each
 * CAudEnumFiles it creates; the enumerator then walks that folder through a search handle it owns.
 * Paths may use either separator and may start with a drive, a share or a plain root. Results go
 * into caller buffers whose lengths count the terminating zero.
 */
#include "audio/files/DosFileSys.h"

#include <new>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "platform/win/DiskSpace.h"
#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"

namespace {

bool DfsIsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// The separator a path already uses (the last one in it), '\' for a bare drive.
char16_t DfsSeparatorOf(const std::u16string& path) {
    // The index is tested before it is decremented, so the loop visits size - 1 down to 0 and an
    // empty path skips it.
    for (size_t i = path.size(); i-- > 0;)
        if (DfsIsSeparator(path[i])) return path[i];
    return path.size() >= 2 && path[1] == u':' ? u'\\' : u'/';
}

}  // namespace

// ---- CAudEnumFiles ------------------------------------------------------------------------

CAudEnumFiles::CAudEnumFiles(LPCWSTR folder) {
    m_pattern = folder ? folder : u"";
    if (m_pattern.empty() || !DfsIsSeparator(m_pattern.back())) m_pattern += DfsSeparatorOf(m_pattern);
    m_folderLength = int(m_pattern.size());
    m_pattern += u"*.*";
}

CAudEnumFiles::~CAudEnumFiles() { CloseSearch(); }

void CAudEnumFiles::CloseSearch() {
    if (m_search != INVALID_HANDLE_VALUE) FindClose(m_search);
    // Resetting the handle makes a second close harmless; the destructor, FindFirst and FindNext
    // all rely on that.
    m_search = INVALID_HANDLE_VALUE;
}

void CAudEnumFiles::Take() {
    lstrcpynW(m_name, m_findData.cFileName, MAX_PATH);
    m_attributes = m_findData.dwFileAttributes;
    const WCHAR* dot = wcsrchr(m_name, u'.');
    // Only the text after the last dot counts: take.1.wav is audio, and a name without a dot is
    // not. The attributes are not consulted, so a folder named x.wav is flagged too.
    m_isAudio = dot && (_wcsicmp(dot + 1, u"WAV") == 0 || _wcsicmp(dot + 1, u"WA~") == 0);
}

int CAudEnumFiles::FindFirst() {
    // Starting again drops any search still running, so one enumerator can list its folder
    // repeatedly.
    CloseSearch();
    m_search = FindFirstFileW(m_pattern.c_str(), &m_findData);
    if (m_search == INVALID_HANDLE_VALUE) return 0;
    Take();
    return 1;
}

int CAudEnumFiles::FindNext() {
    if (m_search == INVALID_HANDLE_VALUE) return 0;
    if (!FindNextFileW(m_search, &m_findData)) {
        // The end of the listing closes the search at once, so further calls return 0 until
        // FindFirst is called again. The last entry taken stays readable.
        CloseSearch();
        return 0;
    }
    Take();
    return 1;
}

// ---- CDosFileSys ----------------------------------------------------------------------------

CDosFileSys::CDosFileSys(IUnknown* owner, const CAudConfig* config, IWaveFileFactory& files)
    : m_owner(owner), m_config(config), m_files(files) {
    // The engine's file system starts in the process's current folder, the owner-less ones empty.
    if (owner) GetCurrentDirectoryW(MAX_PATH, m_currentFolder);
}

CDosFileSys::~CDosFileSys() = default;

STDMETHODIMP CDosFileSys::QueryInterface(REFIID iid, void** out) {
    // With an owner, identity and lifetime belong to it, so the file system must not outlive it;
    // no reference to the owner is taken here. Without one, AddRef and Release only return 1 and
    // never delete, which is why the answer below counts nothing.
    if (m_owner) return m_owner->QueryInterface(iid, out);
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IFileSys) {
        *out = static_cast<IFileSys*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CDosFileSys::AddRef() { return m_owner ? m_owner->AddRef() : 1; }
STDMETHODIMP_(ULONG) CDosFileSys::Release() { return m_owner ? m_owner->Release() : 1; }

std::u16string CDosFileSys::DataFolder() const { return m_config ? std::u16string(m_config->m_dataDir) : u""; }

std::u16string CDosFileSys::VolumeRoot(LPCWSTR path) const {
    std::u16string p = path ? path : u"";
    if (p.empty()) p = DataFolder();
    if (p.size() >= 2 && DfsIsSeparator(p[0]) && DfsIsSeparator(p[1])) {
        // \\server\share\ : up to and with the fourth separator.
        if (p.size() > 259) p.resize(259);
        int seen = 0;
        // The two leading separators count as well: in \\server\share\takes\a.wav the fourth is
        // the one after share, giving \\server\share\.
        for (size_t i = 0; i < p.size(); ++i)
            if (DfsIsSeparator(p[i]) && ++seen == 4) return p.substr(0, i + 1);
        return p;
    }
    // C:\music\a.wav gives C:\, while a bare C: stays as it is.
    if (p.size() >= 2 && p[1] == u':') return p.substr(0, 3);
    // A path of this system: its nearest folder that exists is on the same volume.
    while (!p.empty() && !PathIsDirectoryW(p.c_str())) {
        size_t cut = p.find_last_of(u"\\/");
        if (cut == std::u16string::npos) return u"";
        // A cut at 0 keeps the leading separator, so the walk up from /new/take.wav ends at /
        // rather than at an empty path.
        p.resize(cut == 0 ? 1 : cut);
    }
    return p;
}

STDMETHODIMP CDosFileSys::GetDiskSpace(LPCWSTR path, ULONGLONG* totalBytes, ULONGLONG* freeBytes) {
    if (!totalBytes || !freeBytes) return E_INVALIDARG;
    const std::u16string root = VolumeRoot(path);
    ULARGE_INTEGER available{}, total{};
    // The first figure is what the calling user may still use, which a quota can make smaller than
    // the free space of the volume. On failure both outputs keep their old values.
    if (root.empty() || !GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr)) return E_FAIL;
    *totalBytes = total.QuadPart;
    *freeBytes = available.QuadPart;
    return S_OK;
}

STDMETHODIMP CDosFileSys::GetDataFolder(LPWSTR buffer, LONG length) {
    if (!buffer || length <= 0) return EngineFail(E_INVALIDARG);
    lstrcpynW(buffer, DataFolder().c_str(), int(length));
    return S_OK;
}

STDMETHODIMP CDosFileSys::SetCurrentFolder(LPCWSTR path) {
    // A refused path leaves the previous current folder in force.
    if (!path || !PathIsDirectoryW(path)) return EngineFail(E_FAIL);
    // Kept in its own case: names on this system's disks are case-sensitive.
    lstrcpynW(m_currentFolder, path, MAX_PATH);
    return S_OK;
}

STDMETHODIMP CDosFileSys::GetCurrentFolder(LPWSTR buffer, LONG length) {
    if (!buffer || length <= 0) return EngineFail(E_INVALIDARG);
    std::u16string folder = m_currentFolder;
    if (folder.empty() || !DfsIsSeparator(folder.back())) folder += DfsSeparatorOf(folder);
    if (LONG(folder.size()) >= length) {
        // A folder cut short would name another one.
        buffer[0] = 0;
        return EngineFail(E_INVALIDARG);
    }
    lstrcpynW(buffer, folder.c_str(), int(length));
    return S_OK;
}

STDMETHODIMP CDosFileSys::CreateFileEnum(CAudEnumFiles** enumerator) {
    if (!enumerator) return EngineFail(E_INVALIDARG);
    *enumerator = new (std::nothrow) CAudEnumFiles(m_currentFolder);
    // The enumerator copies the folder into its pattern, so a later SetCurrentFolder does not
    // redirect it. It has no entry until FindFirst is called, and it goes back through
    // DeleteFileEnum.
    return *enumerator ? S_OK : EngineFail(E_OUTOFMEMORY);
}

STDMETHODIMP CDosFileSys::DeleteFileEnum(CAudEnumFiles* enumerator) {
    if (!enumerator) return EngineFail(E_INVALIDARG);
    delete enumerator;
    return S_OK;
}

STDMETHODIMP_(LONG) CDosFileSys::GetMaxPathLength() { return MAX_PATH; }
STDMETHODIMP_(LONG) CDosFileSys::GetMaxNameLength() { return 14; }

STDMETHODIMP CDosFileSys::DeleteFile(LPCWSTR name) {
    return name && ::DeleteFileW(name) ? S_OK : EngineFail(E_FAIL);
}

STDMETHODIMP CDosFileSys::RenameFile(LPCWSTR oldName, LPCWSTR newName) {
    return oldName && newName && MoveFileW(oldName, newName) ? S_OK : EngineFail(E_FAIL);
}

STDMETHODIMP CDosFileSys::GetFullPath(LPCWSTR name, LPWSTR buffer, LONG length) {
    if (!name || !buffer || length <= 0) return EngineFail(E_FAIL);
    // The second character is read only when the first is an asterisk, so an empty name is never
    // read past its end.
    if (name[0] == u'*' && name[1] == u'?') {
        // An entry of a project's embedded files keeps its pseudo name.
        lstrcpynW(buffer, name, int(length));
        buffer[length - 1] = 0;
        return S_OK;
    }
    const DWORD n = GetFullPathNameW(name, DWORD(length), buffer, nullptr);
    // On success the count excludes the terminator; when the buffer is too small it is the size
    // needed including it. Either way, n >= length means the path did not fit. Relative names
    // resolve against the process's current folder, not m_currentFolder.
    if (n == 0 || n >= DWORD(length)) return EngineFail(E_FAIL);
    return S_OK;
}

STDMETHODIMP CDosFileSys::SplitPath(LPCWSTR path, LPWSTR folder, LONG folderLength, LPWSTR name, LONG nameLength) {
    if (!path) return EngineFail(E_INVALIDARG);
    const std::u16string p = path;
    size_t nameAt = p.size() >= 2 && p[1] == u':' ? 2 : 0;
    for (size_t i = nameAt; i < p.size(); ++i)
        if (DfsIsSeparator(p[i])) nameAt = i + 1;
    // Both lengths are checked before either buffer is written, so a failure never leaves half a
    // result. In the example above each part needs a length of 6.
    if (!folder || !name || LONG(nameAt) + 1 > folderLength || LONG(p.size() - nameAt) + 1 > nameLength)
        return EngineFail(E_INVALIDARG);
    lstrcpynW(folder, p.substr(0, nameAt).c_str(), int(folderLength));
    lstrcpynW(name, p.c_str() + nameAt, int(nameLength));
    return S_OK;
}

STDMETHODIMP_(BOOL) CDosFileSys::FileExists(LPCWSTR name) { return name && PathFileExistsW(name); }

STDMETHODIMP CDosFileSys::OpenFile(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset, IFile** file) {
    // Cleared before the mode is checked, so a caller that ignores the error does not find a stale
    // pointer.
    if (file) *file = nullptr;
    if (mode > AUDFILE_MODE_MAX || !file) return EngineFail(E_INVALIDARG);
    return m_files.OpenWaveFile(name, mode, frameBytes, countOrOffset, file);
}

STDMETHODIMP_(GUID*) CDosFileSys::GetFileSysId(GUID* id) {
    if (id) *id = GUID_DosFileSys;
    return id;
}
