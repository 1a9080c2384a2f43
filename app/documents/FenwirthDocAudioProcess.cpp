// The project document's audio commands of the Process menu: Reverse at once, Fade and Crossfade
// after the choice of a curve, Remove DC Offset after its options, and Pitch Detect.
#include <memory>
#include <new>

#include "app/AudioEngineOpen.h"
#include "app/documents/AudioProcessCommands.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudConfig.h"
#include "audio/files/refs/FileRef.h"
#include "audio/engine/AudDocument.h"
#include "model/Seq.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Controls.h"
#include "platform/user/WindowMessages.h"

namespace {

// The names of the built-in fade curves in the order of the fade effect's table.
constexpr UINT kFadeCurveNames = 34371;  // .. 34378
constexpr UINT kFadeTitle = 34381, kCrossfadeTitle = 34382, kNoOverlap = 34383;
constexpr int kCurveList = 1001, kUseThreshold = 1624, kThresholdField = 1921, kFirstSeconds = 1625;

// The built-in curve chosen from a list; the last choice is offered again.
class CFadeCurveDlg final : public CDialog {
public:
    CFadeCurveDlg(UINT title, int* choice) : CDialog(242, nullptr), m_title(title), m_choice(choice) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CString title;
        if (title.LoadString(m_title)) SetWindowTextW(GetSafeHwnd(), title.GetString());
        for (UINT i = 0; i < 8; ++i) {
            CString name;
            name.LoadString(kFadeCurveNames + i);
            SendDlgItemMessageW(GetSafeHwnd(), kCurveList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        }
        SendDlgItemMessageW(GetSafeHwnd(), kCurveList, LB_SETCURSEL, WPARAM(*m_choice), 0);
        return TRUE;
    }
    void OnOK() override {
        const LRESULT at = SendDlgItemMessageW(GetSafeHwnd(), kCurveList, LB_GETCURSEL, 0, 0);
        if (at >= 0 && at < 8) *m_choice = int(at);
        CDialog::OnOK();
    }

private:
    UINT m_title;
    int* m_choice;
};

class CRemoveDcDlg final : public CDialog {
public:
    explicit CRemoveDcDlg(int* useThreshold, double* thresholdDb, int* firstSeconds)
        : CDialog(8218, nullptr), m_use(useThreshold), m_db(thresholdDb), m_first(firstSeconds) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        DDX_Check(pDX, kUseThreshold, *m_use);
        DDX_Text(pDX, kThresholdField, *m_db);
        DDX_Check(pDX, kFirstSeconds, *m_first);
        if (pDX->m_bSaveAndValidate && (*m_db < -144.0 || *m_db > -6.0)) {
            AfxMessageBox(kThresholdRange, MB_ICONEXCLAMATION);
            pDX->Fail();
        }
    }

private:
    static constexpr UINT kThresholdRange = 34379;
    int* m_use;
    double* m_db;
    int* m_first;
};

// The last choices, for the rest of the program's run.
int g_fadeShape = 2, g_crossfadeShape = 3;
int g_dcUseThreshold = 0, g_dcFirstSeconds = 1;
double g_dcThresholdDb = -90.0;

}  // namespace

std::shared_ptr<AudioProcessRun> CFenwirthMFCDoc::MakeAudioProcessRun() {
    CAudDocument* engine = m_seq && m_clips && m_audio && m_audio->FileRefs() && m_seq->GetAudioDocument()
                               ? m_engineDocument(m_seq->GetAudioDocument())
                               : nullptr;
    IFileRefDocument* files = engine ? m_clips->Documents().GetFileRefDocument(engine) : nullptr;
    if (!files) return nullptr;
    auto run = std::make_shared<AudioProcessRun>();
    run->names = std::make_unique<CAudFxDocumentNames>(*engine, TheAudConfig().m_dataDir);
    run->run.fileSys = &m_audio->FileRefs()->FileSys();
    run->run.files = m_audio->FileRefs();
    run->run.document = files;
    run->run.names = run->names.get();
    run->sampleRate = LONG(engine->GetSampleRate());
    return run;
}

BOOL CFenwirthMFCDoc::RunAudioProcess(UINT command, int curve, const RemoveDcParams* dc) {
    if (!m_seq || !m_selection || m_auditioning) return FALSE;
    std::shared_ptr<AudioProcessRun> run = MakeAudioProcessRun();
    if (!run && command != kCmdAudPitchDetect) return FALSE;
    CFenwCommand* made = nullptr;
    switch (command) {
    case kCmdAudReverse:
        made = new (std::nothrow) CCmdAudReverse(run);
        break;
    case kCmdAudFade:
        if (!GetFadeCurve(curve)) return FALSE;
        made = new (std::nothrow) CCmdAudFade(run, GetFadeCurve(curve));
        break;
    case kCmdAudXFade: {
        // Curve A fades the earlier clip; the later one takes the opposite curve of the table.
        const int other = curve ^ 1;
        if (!GetFadeCurve(curve) || !GetFadeCurve(other)) return FALSE;
        auto* xfade = new (std::nothrow) CCmdAudXFade(run, GetFadeCurve(curve), GetFadeCurve(other));
        if (!xfade) return FALSE;
        if (!xfade->Do(m_selection.get()) || !xfade->CanUndo()) {
            const BOOL none = !xfade->FoundOverlap();
            delete xfade;
            if (none) AfxMessageBox(kNoOverlap, MB_ICONEXCLAMATION);
            return FALSE;
        }
        if (!FileUndo(std::unique_ptr<CUndoAction>(xfade))) return FALSE;
        SetModifiedFlag(TRUE);
        return TRUE;
    }
    case kCmdAudRemoveDC:
        made = new (std::nothrow) CCmdAudRemoveDC(run, dc ? *dc : RemoveDcParams{});
        break;
    case kCmdAudPitchDetect:
        made = new (std::nothrow) CCmdAudPitchDetect;
        break;
    default:
        return FALSE;
    }
    if (!RunCommand(made)) return FALSE;
    SetModifiedFlag(TRUE);
    return TRUE;
}

void CFenwirthMFCDoc::OnProcessAudio(UINT id) {
    if (!m_seq || !m_selection || m_auditioning) return;
    switch (id) {
    case kCmdAudFade: {
        CFadeCurveDlg dialog(kFadeTitle, &g_fadeShape);
        if (dialog.DoModal() != IDOK) return;
        RunAudioProcess(id, g_fadeShape, nullptr);
        return;
    }
    case kCmdAudXFade: {
        CFadeCurveDlg dialog(kCrossfadeTitle, &g_crossfadeShape);
        if (dialog.DoModal() != IDOK) return;
        RunAudioProcess(id, g_crossfadeShape, nullptr);
        return;
    }
    case kCmdAudRemoveDC: {
        CRemoveDcDlg dialog(&g_dcUseThreshold, &g_dcThresholdDb, &g_dcFirstSeconds);
        if (dialog.DoModal() != IDOK) return;
        RemoveDcParams params;
        params.useThreshold = g_dcUseThreshold ? TRUE : FALSE;
        params.threshold = AudFxDbToGain(g_dcThresholdDb);
        params.firstFiveSeconds = g_dcFirstSeconds ? TRUE : FALSE;
        RunAudioProcess(id, 0, &params);
        return;
    }
    default:
        RunAudioProcess(id, 0, nullptr);
    }
}

void CFenwirthMFCDoc::OnUpdateProcessAudio(CCmdUI* ui) { UpdateByRule(ui, EditRule::Audio); }
