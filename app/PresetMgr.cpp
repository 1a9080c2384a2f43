/*
 * Keeps each class's named presets in two places: a value per preset in the settings store, and a
 * file for states too large for a value. Saving takes the target's bytes, stores them, reloads the
 * name list and only then makes the preset current and tells the sinks. Applying goes the other
 * way, from value or file to the target, and deleting removes the value before its file. The host
 * holds the managers by class id and the current preset's name, while a manager holds the sorted
 * names and an index into them. Paths read back from the store are resolved and confined to the
 * class's folder before use.
 */
#include "app/PresetMgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "foundation/persist/FileStream.h"
#include "platform/com/Persist.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {

// Preset names are value names: the store's own limit on them.
constexpr DWORD kNameChars = 256;

// Only one run of asterisks goes: "  ** Lead " becomes "Lead", but "* * Lead" becomes "* Lead".
CString Trimmed(const CString& name) {
    CString t = name;
    // Blanks go first, or a leading one would hide the asterisks from the loop; the second trim
    // takes the blanks that stood behind them.
    t.Trim();
    while (!t.IsEmpty() && t[0] == u'*') t = t.Mid(1);
    t.Trim();
    return t;
}

// States this large or larger go to a file of their own, the value holding its path.
constexpr size_t kFileFormAt = 1024;
// No preset file is read or written past this: a state is a plug-in's settings, not audio.
constexpr size_t kPresetFileCap = size_t(16) << 20;
constexpr UINT kBadNameText = 16872, kStoreFailedText = 16875;
// What a store that did not happen reports, as its message tells it.
constexpr HRESULT kStateTooLarge = E_OUTOFMEMORY, kFolderRefused = E_ACCESSDENIED;

// A name that is one plain file name: no folder separators, no drive mark, not a folder's own
// or parent's name, no control characters.
BOOL IsPlainName(const CString& name) {
    // These two names pass the character test below, yet as a path's last part they would mean the
    // folder itself or its parent.
    if (name.IsEmpty() || name == u"." || name == u"..") return FALSE;
    for (int i = 0; i < name.GetLength(); ++i) {
        const char16_t c = name[i];
        if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == 0x7F) return FALSE;
    }
    return TRUE;
}

// The same id text as in StoreKey, so a class's key and folder carry one name. The text is 38
// characters with its braces, plus the terminator, which fits the 40.
std::string ClassFolder(const GUID& classId) {
    WCHAR id[40] = {};
    StringFromGUID2(classId, id, 40);
    return talvo::SettingsFolder() + "/Presets/" + Utf16ToUtf8(std::u16string_view(id));
}

BOOL MakeFolders(const std::string& folder) {
    // Starting at 1 keeps the leading slash from counting as an empty part. For "/a/b" the loop
    // makes "/a" at 2 and "/a/b" at 4, the end of the string.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return FALSE;
    }
    // EEXIST also comes back when a plain file has the name, so the finished path is checked to be
    // a folder.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

// The path a value holds, when it names a file inside the class's own folder (links resolved):
// a value edited to point anywhere else is refused.
BOOL InsideFolder(const std::string& path, const std::string& folder, std::string* real) {
    char resolvedFolder[PATH_MAX], resolved[PATH_MAX];
    // realpath fails on a path that does not exist, so a value whose file is gone is refused here
    // too.
    if (!::realpath(folder.c_str(), resolvedFolder) || !::realpath(path.c_str(), resolved)) return FALSE;
    // The closing slash matters: without it a folder "/p/A" would also accept "/p/AB/x".
    const std::string base = std::string(resolvedFolder) + "/";
    // A further slash after the base means a subfolder, which is refused: preset files lie
    // directly in the class's folder.
    if (std::strncmp(resolved, base.c_str(), base.size()) != 0 || std::strchr(resolved + base.size(), '/'))
        return FALSE;
    if (real) *real = resolved;
    return TRUE;
}

// On failure the contents of bytes are not to be used, as a short read leaves them resized and
// partly filled.
HRESULT ReadPresetFile(const std::string& path, const std::string& folder, std::vector<BYTE>* bytes) {
    std::string real;
    if (!InsideFolder(path, folder, &real)) return kFolderRefused;
    std::FILE* f = std::fopen(real.c_str(), "rb");
    if (!f) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    struct stat st {};
    HRESULT hr = S_OK;
    // The type and size are asked of the open file, not of the path, so they belong to the file
    // that is read. An empty file is an error, as SavePreset stores no empty state.
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) hr = E_FAIL;
    else if (size_t(st.st_size) > kPresetFileCap) hr = kStateTooLarge;
    if (SUCCEEDED(hr)) {
        bytes->resize(size_t(st.st_size));
        if (std::fread(bytes->data(), 1, bytes->size(), f) != bytes->size()) hr = E_FAIL;
    }
    std::fclose(f);
    return hr;
}

// Into a new file beside the preset's, then over it: a failed write leaves the old preset whole.
HRESULT WritePresetFile(const std::string& path, const std::vector<BYTE>& bytes) {
    // The temporary file lies in the same folder so that the rename stays on one file system,
    // where it replaces the old file in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return kFolderRefused;
    size_t put = 0;
    // A write may take only part of the bytes, so the loop goes on from what was put; an
    // interrupted call is simply repeated.
    while (put < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += size_t(n);
    }
    // The bytes are flushed before the rename, so the preset's name is not moved onto data that
    // has not reached the disk.
    const bool whole = put == bytes.size() && ::fsync(fd) == 0;
    // The order of the tests counts: close comes first so the descriptor is released even after a
    // failed write, and rename runs only when both earlier steps succeeded.
    if (::close(fd) != 0 || !whole || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return E_FAIL;
    }
    return S_OK;
}

// Gives 0 for a null key or a value that cannot be queried, which matches neither REG_SZ nor
// REG_BINARY.
DWORD ValueType(HKEY key, const CString& name) {
    DWORD type = 0, size = 0;
    return key && RegQueryValueExW(key, name.GetString(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS ? type : 0;
}

void TellStoreFailed(const CString& name, HRESULT hr) {
    const CString why = hr == kStateTooLarge ? CString(u"the state is larger than 16 MB")
                        : hr == kFolderRefused ? CString(u"the preset folder cannot be written")
                                               : CString(u"the preset store refused it");
    // The format only when it takes the two texts and nothing else.
    CString format = LoadAppText(kStoreFailedText);
    int texts = 0;
    bool other = false;
    for (int i = 0; i + 1 < format.GetLength(); ++i) {
        if (format[i] != u'%') continue;
        if (format[i + 1] == u's') ++texts;
        else if (format[i + 1] != u'%') other = true;
        // Skips the character after the percent sign, so "%%s" is read as a literal percent and a
        // plain s, not as a text.
        ++i;
    }
    // An empty loaded text counts no places and so also ends up here.
    if (texts != 2 || other) format = u"The preset \"%s\" could not be stored: %s. Nothing was changed.";
    CString text;
    text.Format(format, name.GetString(), why.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// The output is assigned only after a successful save, so a failing one leaves the caller's bytes
// as they were.
HRESULT SavePresetBytes(const std::function<HRESULT(IStream*)>& save, std::vector<BYTE>* bytes) {
    if (!bytes) return E_POINTER;
    CMemFile file(1024);
    CFileStream stream(&file);
    const HRESULT hr = save(&stream);
    if (FAILED(hr)) return hr;
    // The length is read before Detach, which takes the buffer away from the file; from then on
    // this function owns it and must free it.
    const size_t size = size_t(file.GetLength());
    BYTE* data = file.Detach();
    if (!data) return E_OUTOFMEMORY;
    bytes->assign(data, data + size);
    std::free(data);
    return S_OK;
}

HRESULT CPersistPresetTarget::SavePresetState(std::vector<BYTE>* bytes) {
    if (!m_object) return E_POINTER;
    // FALSE asks the object not to clear its dirty flag: storing a preset does not count as saving
    // the object's document.
    return SavePresetBytes([this](IStream* stream) { return m_object->Save(stream, FALSE); }, bytes);
}

HRESULT CPersistPresetTarget::LoadPresetState(const BYTE* bytes, DWORD size) {
    if (!m_object || (!bytes && size)) return E_POINTER;
    // The memory file takes a writable buffer, so it gets a copy. The copy is declared before the
    // file and the stream and so outlives both.
    std::vector<BYTE> owned(bytes, bytes + size);
    CMemFile file(owned.data(), size);
    CFileStream stream(&file);
    return m_object->Load(&stream);
}

CString CPresetMgr::StoreKey(const GUID& classId) {
    WCHAR id[40] = {};
    StringFromGUID2(classId, id, 40);
    return CString(u"Presets\\") + id;
}

// Each successful call adds a reference and needs one Release. The target added last is the one
// used when ApplyPreset or SavePreset is given none.
CPresetMgr* CPresetMgr::Acquire(const GUID& classId, IAdviseNewPreset* sink, IPresetTarget* target,
                                CPresetManagerHost* host) {
    if (!host) return nullptr;
    CPresetMgr* manager = nullptr;
    if (host->FindManager(&classId, &GUID_NULL, &manager) != S_OK || !manager) {
        manager = new (std::nothrow) CPresetMgr(classId, host);
        if (!manager) return nullptr;
        host->AddManager(&classId, &GUID_NULL, manager);
    }
    ++manager->m_refs;
    manager->m_sinks.emplace_back(sink, target);
    return manager;
}

// Removes the first entry with this sink, but the count falls even when none matches, so calls
// must pair with Acquire.
void CPresetMgr::Release(CPresetMgr* manager, IAdviseNewPreset* sink) {
    if (!manager) return;
    auto& sinks = manager->m_sinks;
    const auto at = std::find_if(sinks.begin(), sinks.end(), [&](const auto& s) { return s.first == sink; });
    if (at != sinks.end()) sinks.erase(at);
    if (--manager->m_refs > 0) return;
    // The host is called with pointers to the manager's own class id, so the delete has to come
    // last.
    manager->m_host->OnManagerReleased(&manager->m_class, &GUID_NULL);
    manager->m_host->RemoveManager(&manager->m_class, &GUID_NULL);
    delete manager;
}

// A name the host already has is kept; only a missing entry is filled with an empty one.
void CPresetMgr::InitCurrentPresetEntry() {
    std::u16string name;
    if (m_host->GetPresetName(&m_class, &GUID_NULL, &name, nullptr) != S_OK)
        m_host->SetCurrentPreset(&m_class, &GUID_NULL, 0, std::u16string(), 0);
}

void CPresetMgr::LoadPresetNames() {
    // The current preset is remembered by name because its index can move: with "Bass" at 0, a new
    // "Alto" pushes it to 1. If the name is gone, the index becomes -1.
    CString current;
    if (m_current >= 0 && m_current < GetPresetCount()) current = m_names[size_t(m_current)];
    m_names.clear();
    CAppRegKey key(StoreKey(m_class).GetString(), FALSE);
    if (HKEY k = key.GetKey()) {
        for (DWORD i = 0;; ++i) {
            WCHAR name[kNameChars] = {};
            // The length goes in as the buffer's size and comes back as the name's length, so it
            // is set again for each value.
            DWORD chars = kNameChars, type = 0;
            const LONG r = RegEnumValueW(k, i, name, &chars, nullptr, &type, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS) continue;
            // Values of other types are not presets, and the key's unnamed default value is left
            // out.
            if ((type == REG_BINARY || type == REG_SZ) && name[0]) m_names.emplace_back(name);
        }
    }
    std::sort(m_names.begin(), m_names.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    m_current = current.IsEmpty() ? -1 : IndexOf(current);
}

// -1 means no current preset; other indexes outside the list are ignored. Neither the host nor the
// sinks hear of this change, unlike in BecomeCurrent.
void CPresetMgr::SetCurrentPresetIndex(int index) {
    if (index < -1 || index >= GetPresetCount()) return;
    m_current = index;
}

BOOL CPresetMgr::GetPresetName(int index, CString* name) const {
    if (index < 0 || index >= GetPresetCount() || !name) return FALSE;
    *name = m_names[size_t(index)];
    return TRUE;
}

// Asks the host, not m_current, so the answer may differ from the name at the index after
// SetCurrentPresetIndex.
BOOL CPresetMgr::GetCurrentName(CString* name) const {
    std::u16string text;
    if (!name || m_host->GetPresetName(&m_class, &GUID_NULL, &text, nullptr) != S_OK) return FALSE;
    *name = CString(text.c_str());
    return TRUE;
}

// A list that already has names is searched as it stands, without looking at the store again.
int CPresetMgr::FindPresetIndex(const CString& name) {
    if (m_names.empty()) LoadPresetNames();
    return IndexOf(name);
}

int CPresetMgr::IndexOf(const CString& name) const {
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].CompareNoCase(name) == 0) return int(i);
    return -1;
}

// The index comes from the loaded list, so a newly stored name must be loaded before this call, as
// SavePreset does.
void CPresetMgr::BecomeCurrent(const CString& name) {
    m_current = IndexOf(name);
    m_host->SetCurrentPreset(&m_class, &GUID_NULL, 0, std::u16string(name.GetString()), 0);
}

HRESULT CPresetMgr::ApplyPreset(int index, IPresetTarget* to) {
    IPresetTarget* target = to ? to : Target();
    if (!target) return E_UNEXPECTED;
    if (index < 0 || index >= GetPresetCount()) return S_FALSE;
    // A copy, since reloading the list while the target or a sink is called would destroy the
    // element.
    const CString name = m_names[size_t(index)];
    CAppRegKey key(StoreKey(m_class).GetString(), FALSE);
    std::vector<BYTE> bytes;
    // The value's type tells the two forms apart: text is a file's path, anything else is read as
    // the state's bytes.
    if (ValueType(key.GetKey(), name) == REG_SZ) {
        // A large state is a file in the class's folder; a path anywhere else is not followed.
        CString path;
        key.ReadString(name.GetString(), u"", &path);
        if (path.IsEmpty() || FAILED(ReadPresetFile(Utf16ToUtf8(path.GetString()), ClassFolder(m_class), &bytes)))
            return S_FALSE;
    } else {
        const DWORD size = key.GetBinarySize(name.GetString());
        if (size == 0) return S_FALSE;
        bytes.resize(size);
        if (key.ReadBinary(name.GetString(), bytes.data(), size) != size) return S_FALSE;
    }
    // A preset the target cannot read leaves it as it was.
    const HRESULT hr = target->LoadPresetState(bytes.data(), DWORD(bytes.size()));
    if (FAILED(hr)) return hr;
    BecomeCurrent(name);
    Tell([](IAdviseNewPreset* s) { s->OnPresetLoaded(); });
    Tell([](IAdviseNewPreset* s) { s->OnPresetNameChanged(); });
    return S_OK;
}

HRESULT CPresetMgr::SavePreset(const CString& typed, BOOL ask, IPresetTarget* from) {
    IPresetTarget* target = from ? from : Target();
    if (!target) return E_UNEXPECTED;
    const CString name = Trimmed(typed);
    // The limit leaves room for the terminator in the buffer LoadPresetNames reads into: 255
    // characters pass, 256 do not.
    if (name.IsEmpty() || DWORD(name.GetLength()) >= kNameChars) return E_INVALIDARG;
    // The name may become a file's: it is refused rather than turned into a path.
    if (!IsPlainName(name)) {
        CString text = LoadAppText(kBadNameText);
        if (text.IsEmpty()) text = u"A preset's name cannot hold / \\ or :, nor be . or .. alone: please choose another name.";
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return E_INVALIDARG;
    }
    // Read again before the question, so that a preset stored since the last load is also asked
    // about.
    LoadPresetNames();
    if (ask && IndexOf(name) >= 0) {
        CString question;
        question.Format(u"Replace the preset \"%s\"?", name.GetString());
        if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_FALSE;
    }
    std::vector<BYTE> bytes;
    HRESULT hr = target->SavePresetState(&bytes);
    // An empty state is refused because ApplyPreset takes a size of 0 for a missing value.
    if (FAILED(hr) || bytes.empty()) {
        TellStoreFailed(name, E_FAIL);
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = StoreBytes(name, bytes);
    // Only a stored preset is listed and made current.
    if (FAILED(hr)) {
        TellStoreFailed(name, hr);
        return hr;
    }
    LoadPresetNames();
    BecomeCurrent(name);
    Tell([](IAdviseNewPreset* s) { s->OnPresetListChanged(); });
    Tell([](IAdviseNewPreset* s) { s->OnPresetNameChanged(); });
    return S_OK;
}

HRESULT CPresetMgr::DeletePreset(const CString& typed) {
    const CString name = Trimmed(typed);
    if (name.IsEmpty()) return E_INVALIDARG;
    LoadPresetNames();
    const int index = IndexOf(name);
    if (index < 0) return S_FALSE;
    // The name as stored, which may differ in case from the typed one: "lead" finds "Lead", and
    // the store and host are given "Lead".
    const CString stored = m_names[size_t(index)];
    CAppRegKey key(StoreKey(m_class).GetString(), FALSE);
    if (!key.GetKey()) return E_FAIL;
    // Looked up before the value is removed, since the value is the only record of the path.
    const CString file = StoredFile(key.GetKey(), stored);
    const LONG removed = RegDeleteValueW(key.GetKey(), stored.GetString());
    // The file goes only once the value has, so a refused removal leaves the preset complete.
    if (removed == ERROR_SUCCESS && !file.IsEmpty()) ::unlink(Utf16ToUtf8(file.GetString()).c_str());
    if (removed != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(removed));
    m_host->OnPresetDeleted(&m_class, &GUID_NULL, stored.GetString());
    LoadPresetNames();
    Tell([](IAdviseNewPreset* s) { s->OnPresetListChanged(); });
    Tell([](IAdviseNewPreset* s) { s->OnPresetNameChanged(); });
    return S_OK;
}

// Empty means there is no file to delete: the value holds bytes, is missing, has an unusable size,
// or names a file that is gone or outside the folder.
CString CPresetMgr::StoredFile(HKEY key, const CString& name) const {
    if (ValueType(key, name) != REG_SZ) return CString();
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.GetString(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size < 2 ||
        size > 4 * PATH_MAX)
        return CString();
    // The size is in bytes and the text in two-byte units. It may count the terminator, which is
    // stripped before the path is resolved.
    std::u16string text(size / 2, u'\0');
    if (RegQueryValueExW(key, name.GetString(), nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) !=
        ERROR_SUCCESS)
        return CString();
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    // Only a file inside the class's folder is ever deleted.
    std::string real;
    if (!InsideFolder(Utf16ToUtf8(text), ClassFolder(m_class), &real)) return CString();
    return CString(Utf8ToUtf16(real).c_str());
}

HRESULT CPresetMgr::StoreBytes(const CString& name, const std::vector<BYTE>& bytes) {
    CAppRegKey key(StoreKey(m_class).GetString(), TRUE);
    if (!key.GetKey()) return E_FAIL;
    // Must be read before the value is overwritten below, or the path of the file it replaces
    // would be lost.
    const CString oldFile = StoredFile(key.GetKey(), name);
    // A state of 1023 bytes stays in the value, one of 1024 goes to a file.
    if (bytes.size() < kFileFormAt) {
        const LONG written = key.WriteBinary(name.GetString(), bytes.data(), DWORD(bytes.size()));
        if (written != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(written));
        // The preset has moved from a file into its value, so nothing refers to the old file any
        // more.
        if (!oldFile.IsEmpty()) ::unlink(Utf16ToUtf8(oldFile.GetString()).c_str());
        return S_OK;
    }
    if (bytes.size() > kPresetFileCap) return kStateTooLarge;
    const std::string folder = ClassFolder(m_class);
    if (!MakeFolders(folder)) return kFolderRefused;
    const std::string path = folder + "/" + Utf16ToUtf8(name.GetString());
    HRESULT hr = WritePresetFile(path, bytes);
    if (FAILED(hr)) return hr;
    // Written after the file, so a new preset's value never names a file that was not completed.
    const LONG written = key.WriteString(name.GetString(), Utf8ToUtf16(path).c_str());
    if (written != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(written));
    // A name that differs from the old one only in case had another file: it goes.
    if (!oldFile.IsEmpty() && Utf16ToUtf8(oldFile.GetString()) != path) ::unlink(Utf16ToUtf8(oldFile.GetString()).c_str());
    return S_OK;
}
