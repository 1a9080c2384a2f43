#include "app/DrumMapManagerSite.h"

#include <algorithm>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/documents/DrumMapFilePart.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/persist/FileStream.h"
#include "model/ProjectRouter.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/com/Persist.h"
#include "platform/mfc/File.h"
#include "platform/win/File.h"
#include "seqengine/MidiDevices.h"

namespace {
constexpr UINT kDrumMapExtension = 18388;
constexpr const WCHAR* kPositionKey = u"DrumMapManager";

CString PresetFolder() {
    CFenwirthApp* app = GetFenwirthApp();
    return app ? WithSeparator(app->GetUserPathFolder(kDrumMapFolder)) : CString();
}
}  // namespace

std::vector<CString> ListDrumMapPresets() {
    std::vector<CString> names;
    const CString folder = PresetFolder(), extension = LoadAppText(kDrumMapExtension);
    if (folder.IsEmpty() || extension.IsEmpty()) return names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + u"*" + extension).GetString(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        CString name(found.cFileName);
        // The pattern may match longer extensions ("*.map" finds "a.mapx" on some systems).
        if (name.GetLength() <= extension.GetLength() ||
            name.Right(extension.GetLength()).CompareNoCase(extension) != 0)
            continue;
        names.push_back(name.Left(name.GetLength() - extension.GetLength()));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    return names;
}

CString DrumMapPresetPath(const CString& name) {
    const CString folder = PresetFolder();
    if (folder.IsEmpty() || !IsPlainDrumMapFileName(name)) return CString();
    return folder + name + LoadAppText(kDrumMapExtension);
}

HRESULT SaveDrumMapPreset(IUnknown* map, const CString& path) {
    IPersistStreamInit* persist = nullptr;
    if (path.IsEmpty() || !map ||
        FAILED(map->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist))) || !persist)
        return E_INVALIDARG;
    const CString temp = path + u".new";
    HRESULT hr = E_FAIL;
    {
        CFile file;
        if (file.Open(temp.GetString(), CFile::modeCreate | CFile::modeWrite)) {
            CFileStream stream(&file);
            hr = persist->Save(&stream, TRUE);
            file.Close();
        }
    }
    persist->Release();
    if (SUCCEEDED(hr) && !MoveFileExW(temp.GetString(), path.GetString(), MOVEFILE_REPLACE_EXISTING)) hr = E_FAIL;
    if (FAILED(hr)) DeleteFileW(temp.GetString());
    return FAILED(hr) ? hr : S_OK;
}

void OpenDrumMapManagerFor(CTrack* track) {
    CWnd* main = AfxGetMainWnd();
    if (!main) return;
    main->PostMessage(WM_COMMAND, CMainFrame::kDrumMapManagerCommand, 0);
    CSeq* project = track ? track->GetProject() : nullptr;
    if (!project) return;
    CSeqPortList ports = CSeqPortList::OfProject(project);
    const int port = static_cast<int>(track->GetStrip().GetOutput());
    if (ports.IsOtherPort(port))
        main->PostMessage(CMainFrame::kDrumMapManagerMessage, static_cast<WPARAM>(ports.GetOtherIndex(port)), 0);
}

int CDrumMapManagerSite::GetDrumMapCount() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return seq ? std::max<LONG>(0, seq->GetRouterCount()) : 0;
}

IUnknown* CDrumMapManagerSite::GetDrumMapAt(int index) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    IProjectRouter* router = seq && index >= 0 && index < GetDrumMapCount() ? seq->GetRouterAt(index) : nullptr;
    return router ? router->GetObject() : nullptr;
}

CString CDrumMapManagerSite::GetDrumMapPortName(int index) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    IProjectRouter* router = seq && index >= 0 && index < GetDrumMapCount() ? seq->GetRouterAt(index) : nullptr;
    return router && router->GetName() ? CString(router->GetName()) : CString();
}

HRESULT CDrumMapManagerSite::AddDrumMap() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq) return E_FAIL;
    CTrack* track = nullptr;
    if (m_doc->GetCurrentTrack() >= 0 && SUCCEEDED(seq->GetTrackById(m_doc->GetCurrentTrack(), &track)) && track)
        return seq->CreateDrumMapForTrack(track);
    return seq->CreateDrumMap();
}

HRESULT CDrumMapManagerSite::DeleteDrumMap(int index) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return seq ? seq->RemoveRouterAt(index) : E_FAIL;
}

int CDrumMapManagerSite::GetOutputPortCount() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return seq ? CSeqPortList::OfProject(seq).GetHwAndSynthCount() : 0;
}

CString CDrumMapManagerSite::GetOutputPortName(int port) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return seq ? CString(CSeqPortList::OfProject(seq).GetOutputName(port).c_str()) : CString();
}

HRESULT CDrumMapManagerSite::LoadPreset(IUnknown* map, const CString& path) { return LoadDrumMapFile(map, path); }

void CDrumMapManagerSite::NotifyProject(LONG hint) {
    if (!m_doc) return;
    m_doc->SetModifiedFlag(TRUE);
    m_doc->NotifyViews(nullptr, hint, -1);
}

void CDrumMapManagerSite::LoadPosition(int* x, int* y) {
    CAppRegKey key(kPositionKey, FALSE);
    *x = static_cast<int>(key.ReadDWord(u"LastX", DWORD(-1)));
    *y = static_cast<int>(key.ReadDWord(u"LastY", DWORD(-1)));
}

void CDrumMapManagerSite::SavePosition(int x, int y) {
    CAppRegKey key(kPositionKey, TRUE);
    key.WriteDWord(u"LastX", static_cast<DWORD>(x));
    key.WriteDWord(u"LastY", static_cast<DWORD>(y));
}
