// Tracks > Bounce to Track(s): the project's mix over the selection's range (or the whole
// project) rendered offline into wave files of the project's audio folder, which become clips at
// the range's start on new audio tracks, as one undo step. The render leaves the project as it
// was; the new clips are new objects with ids of their own.
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/documents/AudioFileImport.h"
#include "app/documents/BounceCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "app/documents/MixDlgHlpr.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/AudioFileName.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"

namespace {

constexpr UINT kBounceTrackDialog = 261, kBounceTrackUndoName = 17328;
constexpr UINT kBounceNoFolder = 34472;

// What is bounced, its channels and its mix options, through the mixdown's shared controls.
class CBounceToTrackDlg final : public CDialog {
public:
    CBounceToTrackDlg(BounceSettings* settings, CMixDlgHlpr::Lister lister)
        : CDialog(kBounceTrackDialog, nullptr), m_mix(settings, MixDlgKind::kBounce, std::move(lister), 32, {0, 1, 3}) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (!m_mix.Init(GetSafeHwnd())) {
            EndDialog(IDCANCEL);
            return FALSE;
        }
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (m_mix.OnCommand(wParam, lParam)) return TRUE;
        return CDialog::OnCommand(wParam, lParam);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DRAWITEM && m_mix.OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
        return CDialog::WindowProc(message, wParam, lParam);
    }
    void OnOK() override {
        if (m_mix.Store(true)) CDialog::OnOK();
    }

private:
    CMixDlgHlpr m_mix;
};

BounceSettings& LastTrackBounceSettings() {
    static BounceSettings settings = BounceToTrackDefaults();
    return settings;
}

void BounceWarn(const CString& text) {
    if (!text.IsEmpty()) AfxMessageBox(text.GetString(), MB_ICONEXCLAMATION);
}

}  // namespace

void CFenwirthMFCDoc::OnTrackBounceToTrack() {
    if (!m_seq || m_auditioning) return;
    BounceSettings settings = LastTrackBounceSettings();
    settings.m_iDestTrack = -1;
    settings.m_nSampleRate = -1;
    settings.m_nBitDepth = -1;
    settings.m_bForceExtensible = FALSE;
    CBounceToTrackDlg dialog(&settings, [this](DWORD category) { return MixSources(category); });
    if (dialog.DoModal() != IDOK) return;
    LastTrackBounceSettings() = settings;
    BounceToTrack(settings);
}

BOOL CFenwirthMFCDoc::MakeBounceFileName(CAudDocument& engine, LPCWSTR prefix, std::u16string* out) {
    const WCHAR* folder = engine.GetDataFolderOrEngine();
    if (!folder[0] || FAILED(MakeTempFileName(engine, out, prefix, u"wav", folder, SystemTempNameClock()))) {
        AfxMessageBox(kBounceNoFolder, MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

BOOL CFenwirthMFCDoc::BounceToTrack(BounceSettings& given) {
    CAudDocument* engine = m_seq && m_seq->GetAudioDocument() ? m_engineDocument(m_seq->GetAudioDocument()) : nullptr;
    if (!engine) return FALSE;
    // The files go to the project's audio folder, named after a fresh name of it.
    std::u16string unique;
    if (!MakeBounceFileName(*engine, u"Bounce", &unique)) return FALSE;
    BounceSettings settings = given;
    settings.m_eFileType = 1;
    // Tracks or buses each into a file (and a track) of their own; with none chosen, the mix.
    if ((settings.m_eSourceKind != 0 && settings.m_eSourceKind != 1) || settings.m_setSources.empty())
        settings.m_eSourceKind = 3;
    CString pattern = unique.c_str();
    if (settings.m_eChannelFormat == 2 || settings.m_eSourceKind != 3) pattern = ReplaceFileExtension(pattern, u"*.wav");
    settings.m_strFileName = pattern;
    std::vector<CString> files;
    LONGLONG start = 0;
    if (!ExportAudio(settings, &files, &start) || files.empty()) return FALSE;

    auto group = std::make_unique<CUndoComposite>(kBounceTrackUndoName);
    LONG index = m_seq->GetTrackCount(FALSE);
    const LONG firstNew = index;
    const LONG rate = LONG(engine->GetSampleRate());
    CNewTrackGroups groups(this);
    BOOL ok = SUCCEEDED(groups.FileBefore(group.get()));
    CString error;
    CFenwirthApp* app = GetFenwirthApp();
    for (size_t i = 0; ok && i < files.size(); ++i) {
        CXTime at(m_seq->GetTimeServer(), 0);
        at.SetSamples(start, rate);
        ok = ImportAudioFile(group.get(), m_seq, this, &index, &at, FALSE, 0, files[i].GetString(), FALSE, &error,
                             nullptr, nullptr, app ? &app->AudioImport() : nullptr);
    }
    if (ok) ok = SUCCEEDED(groups.FileAfterNewTracks(group.get()));
    if (!ok || !FileUndo(std::move(group))) {
        if (group) group->Revert();
        for (const CString& file : files) DeleteFileW(file.GetString());
        BounceWarn(error);
        return FALSE;
    }
    SetModifiedFlag(TRUE);
    // The new tracks come in after the last one, often below what the track pane shows.
    if (const LONG id = m_seq->TrackIndexToId(firstNew); id >= 0) NotifyViews(nullptr, kEditHintRevealTrack, id);
    return TRUE;
}
