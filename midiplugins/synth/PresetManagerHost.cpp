#include "midiplugins/synth/PresetManagerHost.h"

#include <algorithm>
#include <cstring>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "midiplugins/synth/NameField.h"
#include "model/PlugInStateBlock.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"
#include "platform/win/Registry.h"

namespace {

const size_t kRecentKept = 8;
const DWORD kRecentRead = 20;
const DWORD kMaxNameBytes = 260;

bool SameText(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
        if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::u16string ClassKeyName(const GUID& classId) {
    WCHAR text[40];
    StringFromGUID2(classId, text, 40);
    return text;
}

std::u16string Number(DWORD n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Closes the key when it goes.
struct RegKey {
    HKEY key = nullptr;
    ~RegKey() {
        if (key) RegCloseKey(key);
    }
};

}  // namespace

bool CPresetManagerHost::KeyLess::operator()(const Key& a, const Key& b) const {
    const int c = std::memcmp(&a.first, &b.first, sizeof(GUID));
    if (c != 0) return c < 0;
    return std::memcmp(&a.second, &b.second, sizeof(GUID)) < 0;
}

bool CPresetManagerHost::ClassLess::operator()(const GUID& a, const GUID& b) const {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

CPresetManagerHost::CPresetManagerHost(std::u16string appKey)
    : COVKPersistObject(PERSIST_CPresetManagerHost.Tag()), m_appKey(std::move(appKey)) {}

std::u16string CPresetManagerHost::KeyPath(LPCWSTR sub) const {
    return m_appKey.empty() ? std::u16string(sub) : m_appKey + u"\\" + sub;
}

HRESULT CPresetManagerHost::FindManager(const GUID* classId, const GUID* instanceId, CPresetMgr** manager) {
    if (!manager) return E_POINTER;
    if (!classId || !instanceId) return E_INVALIDARG;
    auto at = m_managers.find({*classId, *instanceId});
    if (at == m_managers.end()) return S_FALSE;
    *manager = at->second;
    return S_OK;
}

void CPresetManagerHost::AddManager(const GUID* classId, const GUID* instanceId, CPresetMgr* manager) {
    if (classId && instanceId && manager) m_managers.emplace(Key{*classId, *instanceId}, manager);
}

void CPresetManagerHost::RemoveManager(const GUID* classId, const GUID* instanceId) {
    if (classId && instanceId) m_managers.erase({*classId, *instanceId});
}

HRESULT CPresetManagerHost::GetPresetName(const GUID* classId, const GUID* instanceId, std::u16string* name,
                                          DWORD* modified) {
    if (!name) return E_POINTER;
    if (!classId || !instanceId) return E_INVALIDARG;
    auto at = m_current.find({*classId, *instanceId});
    if (at == m_current.end()) return S_FALSE;
    *name = at->second.name;
    if (modified) *modified = at->second.modified;
    else if (at->second.modified) *name += u"*";
    return S_OK;
}

HRESULT CPresetManagerHost::SetCurrentPreset(const GUID* classId, const GUID* instanceId, DWORD kind,
                                             const std::u16string& name, DWORD modified) {
    if (!classId || !instanceId) return E_INVALIDARG;
    m_current[{*classId, *instanceId}] = Current{name, modified, kind};
    SetDirty(TRUE);
    return S_OK;
}

HRESULT CPresetManagerHost::OnPresetDeleted(const GUID* classId, const GUID* instanceId, LPCWSTR name) {
    if (!classId || !instanceId) return E_INVALIDARG;
    m_current.erase({*classId, *instanceId});
    auto at = m_recent.find(*classId);
    if (at == m_recent.end() || !name) return S_OK;
    auto& names = at->second;
    auto found = std::find_if(names.begin(), names.end(), [&](const std::u16string& n) { return SameText(n, name); });
    if (found != names.end()) names.erase(found);
    return SaveRecentNames(classId);
}

HRESULT CPresetManagerHost::OnManagerReleased(const GUID* classId, const GUID* instanceId) {
    if (!classId || !instanceId || !m_managers.count({*classId, *instanceId})) return E_UNEXPECTED;
    const HRESULT hr = UpdateRecentNames(classId, instanceId);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CPresetManagerHost::LoadRecentNames(const GUID& classId, std::vector<std::u16string>* names) {
    RegKey root, cls;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(u"PresetMRU").c_str(), 0, KEY_READ, &root.key) != ERROR_SUCCESS)
        return S_FALSE;
    if (RegOpenKeyExW(root.key, ClassKeyName(classId).c_str(), 0, KEY_READ, &cls.key) != ERROR_SUCCESS) return E_FAIL;
    names->clear();
    for (DWORD i = 0; i < kRecentRead; ++i) {
        WCHAR text[kMaxNameBytes / 2 + 1] = {};
        DWORD type = 0, bytes = kMaxNameBytes;
        if (RegQueryValueExW(cls.key, Number(i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            break;
        text[std::min<DWORD>(bytes / 2, kMaxNameBytes / 2)] = 0;
        names->push_back(text);
    }
    return S_OK;
}

HRESULT CPresetManagerHost::GetRecentNames(const GUID* classId, std::vector<std::u16string>* names) {
    if (!names) return E_POINTER;
    if (!classId) return E_INVALIDARG;
    if (!m_recent.count(*classId)) {
        std::vector<std::u16string> loaded;
        const HRESULT hr = LoadRecentNames(*classId, &loaded);
        if (hr != S_OK) return hr;
        m_recent[*classId] = std::move(loaded);
    }
    *names = m_recent[*classId];
    return S_OK;
}

HRESULT CPresetManagerHost::UpdateRecentNames(const GUID* classId, const GUID* instanceId) {
    auto current = m_current.find({*classId, *instanceId});
    if (current == m_current.end()) return S_FALSE;
    const std::u16string name = current->second.name;
    // The entry a manager makes before any preset is chosen has no name: nothing was used.
    if (name.empty()) return S_FALSE;
    if (!m_recent.count(*classId)) {
        std::vector<std::u16string> loaded;
        if (LoadRecentNames(*classId, &loaded) == S_OK) m_recent[*classId] = std::move(loaded);
    }
    auto at = m_recent.find(*classId);
    if (at == m_recent.end()) {
        m_recent[*classId] = {name};
        return S_OK;
    }
    auto& names = at->second;
    auto found = std::find_if(names.begin(), names.end(), [&](const std::u16string& n) { return SameText(n, name); });
    if (found != names.end()) names.erase(found);
    names.insert(names.begin(), name);
    if (names.size() > kRecentKept) names.pop_back();
    return S_OK;
}

HRESULT CPresetManagerHost::SaveRecentNames(const GUID* classId) {
    const GUID all{};
    const GUID wanted = classId ? *classId : all;
    RegKey root;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(u"PresetMRU").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &root.key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    for (const auto& [cls, names] : m_recent) {
        if (wanted != all && cls != wanted) continue;
        const std::u16string keyName = ClassKeyName(cls);
        RegDeleteTreeW(root.key, keyName.c_str());
        RegKey key;
        LONG rc = RegCreateKeyExW(root.key, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.key, nullptr);
        // A refused key or value is reported: the list on disk is then not what the user sees.
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        for (DWORD i = 0; i < names.size(); ++i) {
            rc = RegSetValueExW(key.key, Number(i).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(names[i].c_str()),
                                static_cast<DWORD>((names[i].size() + 1) * sizeof(WCHAR)));
            if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        }
        if (wanted != all) break;
    }
    return S_OK;
}

HRESULT CPresetManagerHost::SaveDefaultState() {
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = GetPersistStreamInitFace()->Save(stream.Get(), FALSE))) return hr;
    std::vector<BYTE> bytes;
    if (FAILED(hr = ReadSavedState(stream.Get(), &bytes))) return hr;
    if (bytes.empty()) return S_OK;
    RegKey key;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(u"PresetState").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key.key, nullptr);
    if (rc == ERROR_SUCCESS)
        rc = RegSetValueExW(key.key, u"Default", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT CPresetManagerHost::LoadDefaultState() {
    RegKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(u"PresetState").c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS)
        return S_OK;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.key, u"Default", nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) return S_OK;
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(key.key, u"Default", nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) return S_OK;
    ComPtr<IStream> stream;
    const HRESULT hr = NewStateStream(bytes.data(), size, &stream);
    if (FAILED(hr)) return hr;
    return GetPersistStreamInitFace()->Load(stream.Get());
}

STDMETHODIMP CPresetManagerHost::Serialize(DWORD tag, CPersistArchive* archive) {
    if ((tag & 0xFFFF) != 0) return S_OK;
    auto written = [](const Current& c) { return c.kind != 1 && c.kind != 2; };
    if (archive->IsStoring()) {
        DWORD n = static_cast<DWORD>(
            std::count_if(m_current.begin(), m_current.end(), [&](const auto& e) { return written(e.second); }));
        HRESULT hr = archive->SerializeDWord(&n);
        for (auto& [key, current] : m_current) {
            if (FAILED(hr)) break;
            if (!written(current)) continue;
            GUID instance = key.second, cls = key.first;
            hr = archive->SerializeGuid(&instance);
            if (SUCCEEDED(hr)) hr = archive->SerializeGuid(&cls);
            if (SUCCEEDED(hr)) hr = SerializeName(archive, &current.name);
            if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&current.kind);
        }
        return hr;
    }
    DWORD n = 0;
    HRESULT hr = archive->SerializeDWord(&n);
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(n, 16 + 16 + 4 + 4);
    if (FAILED(hr)) return hr;
    m_current.clear();
    for (DWORD i = 0; i < n; ++i) {
        GUID instance{}, cls{};
        std::u16string name;
        DWORD kind = 0;
        if (FAILED(hr = archive->SerializeGuid(&instance)) || FAILED(hr = archive->SerializeGuid(&cls)) ||
            FAILED(hr = SerializeName(archive, &name)) || FAILED(hr = archive->SerializeDWord(&kind)))
            return hr;
        SetCurrentPreset(&cls, &instance, kind, name, 0);
    }
    return S_OK;
}
