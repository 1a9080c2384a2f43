#include "app/PresetMgr.h"

#include <algorithm>
#include <cstdlib>

#include "app/AppRegKey.h"
#include "foundation/persist/FileStream.h"
#include "platform/com/Persist.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/Registry.h"

namespace {

// Preset names are value names: the store's own limit on them.
constexpr DWORD kNameChars = 256;

CString Trimmed(const CString& name) {
    CString t = name;
    t.Trim();
    while (!t.IsEmpty() && t[0] == u'*') t = t.Mid(1);
    t.Trim();
    return t;
}

}  // namespace

HRESULT SavePresetBytes(const std::function<HRESULT(IStream*)>& save, std::vector<BYTE>* bytes) {
    if (!bytes) return E_POINTER;
    CMemFile file(1024);
    CFileStream stream(&file);
    const HRESULT hr = save(&stream);
    if (FAILED(hr)) return hr;
    const size_t size = size_t(file.GetLength());
    BYTE* data = file.Detach();
    if (!data) return E_OUTOFMEMORY;
    bytes->assign(data, data + size);
    std::free(data);
    return S_OK;
}

HRESULT CPersistPresetTarget::SavePresetState(std::vector<BYTE>* bytes) {
    if (!m_object) return E_POINTER;
    return SavePresetBytes([this](IStream* stream) { return m_object->Save(stream, FALSE); }, bytes);
}

HRESULT CPersistPresetTarget::LoadPresetState(const BYTE* bytes, DWORD size) {
    if (!m_object || (!bytes && size)) return E_POINTER;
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

void CPresetMgr::Release(CPresetMgr* manager, IAdviseNewPreset* sink) {
    if (!manager) return;
    auto& sinks = manager->m_sinks;
    const auto at = std::find_if(sinks.begin(), sinks.end(), [&](const auto& s) { return s.first == sink; });
    if (at != sinks.end()) sinks.erase(at);
    if (--manager->m_refs > 0) return;
    manager->m_host->OnManagerReleased(&manager->m_class, &GUID_NULL);
    manager->m_host->RemoveManager(&manager->m_class, &GUID_NULL);
    delete manager;
}

void CPresetMgr::InitCurrentPresetEntry() {
    std::u16string name;
    if (m_host->GetPresetName(&m_class, &GUID_NULL, &name, nullptr) != S_OK)
        m_host->SetCurrentPreset(&m_class, &GUID_NULL, 0, std::u16string(), 0);
}

void CPresetMgr::LoadPresetNames() {
    CString current;
    if (m_current >= 0 && m_current < GetPresetCount()) current = m_names[size_t(m_current)];
    m_names.clear();
    CAppRegKey key(StoreKey(m_class).GetString(), FALSE);
    if (HKEY k = key.GetKey()) {
        for (DWORD i = 0;; ++i) {
            WCHAR name[kNameChars] = {};
            DWORD chars = kNameChars, type = 0;
            const LONG r = RegEnumValueW(k, i, name, &chars, nullptr, &type, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS) continue;
            if (type == REG_BINARY && name[0]) m_names.emplace_back(name);
        }
    }
    std::sort(m_names.begin(), m_names.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    m_current = current.IsEmpty() ? -1 : IndexOf(current);
}

void CPresetMgr::SetCurrentPresetIndex(int index) {
    if (index < -1 || index >= GetPresetCount()) return;
    m_current = index;
}

BOOL CPresetMgr::GetPresetName(int index, CString* name) const {
    if (index < 0 || index >= GetPresetCount() || !name) return FALSE;
    *name = m_names[size_t(index)];
    return TRUE;
}

BOOL CPresetMgr::GetCurrentName(CString* name) const {
    std::u16string text;
    if (!name || m_host->GetPresetName(&m_class, &GUID_NULL, &text, nullptr) != S_OK) return FALSE;
    *name = CString(text.c_str());
    return TRUE;
}

int CPresetMgr::FindPresetIndex(const CString& name) {
    if (m_names.empty()) LoadPresetNames();
    return IndexOf(name);
}

int CPresetMgr::IndexOf(const CString& name) const {
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i].CompareNoCase(name) == 0) return int(i);
    return -1;
}

void CPresetMgr::BecomeCurrent(const CString& name) {
    m_current = IndexOf(name);
    m_host->SetCurrentPreset(&m_class, &GUID_NULL, 0, std::u16string(name.GetString()), 0);
}

HRESULT CPresetMgr::ApplyPreset(int index, IPresetTarget* to) {
    IPresetTarget* target = to ? to : Target();
    if (!target) return E_UNEXPECTED;
    if (index < 0 || index >= GetPresetCount()) return S_FALSE;
    const CString name = m_names[size_t(index)];
    CAppRegKey key(StoreKey(m_class).GetString(), FALSE);
    const DWORD size = key.GetBinarySize(name.GetString());
    if (size == 0) return S_FALSE;
    std::vector<BYTE> bytes(size);
    if (key.ReadBinary(name.GetString(), bytes.data(), size) != size) return S_FALSE;
    // A preset the target cannot read leaves it as it was.
    const HRESULT hr = target->LoadPresetState(bytes.data(), size);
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
    if (name.IsEmpty() || DWORD(name.GetLength()) >= kNameChars) return E_INVALIDARG;
    LoadPresetNames();
    if (ask && IndexOf(name) >= 0) {
        CString question;
        question.Format(u"Replace the preset \"%s\"?", name.GetString());
        if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return S_FALSE;
    }
    std::vector<BYTE> bytes;
    HRESULT hr = target->SavePresetState(&bytes);
    if (FAILED(hr)) return hr;
    if (bytes.empty()) return E_FAIL;
    CAppRegKey key(StoreKey(m_class).GetString(), TRUE);
    if (!key.GetKey()) return E_FAIL;
    const LONG written = key.WriteBinary(name.GetString(), bytes.data(), DWORD(bytes.size()));
    if (written != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(written));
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
    const CString stored = m_names[size_t(index)];
    CAppRegKey key(StoreKey(m_class).GetString(), FALSE);
    if (!key.GetKey()) return E_FAIL;
    const LONG removed = RegDeleteValueW(key.GetKey(), stored.GetString());
    if (removed != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(removed));
    m_host->OnPresetDeleted(&m_class, &GUID_NULL, stored.GetString());
    LoadPresetNames();
    Tell([](IAdviseNewPreset* s) { s->OnPresetListChanged(); });
    Tell([](IAdviseNewPreset* s) { s->OnPresetNameChanged(); });
    return S_OK;
}
