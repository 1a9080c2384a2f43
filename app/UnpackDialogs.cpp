/*
 * Decides where a bundle or an OMF file is unpacked and, for OMF, with which sample rate, bit
 * depth and tempo. The two choosers at the end reset the caller's choice, then run a dialog or,
 * without one, settle the same questions from presets. Both dialogs share a base that keeps the
 * name and folder fields in m_ganged; its OnOK checks them, calls OnConfirmed and closes, and the
 * chooser then copies the result with FillChoice. For OMF the values are also remembered and the
 * tempo put into the project before the chooser returns.
 */
#include "app/UnpackDialogs.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "audio/engine/Interfaces.h"
#include "foundation/PathUtil.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/WindowMessages.h"
#include "projectfiles/omf/OmfImport.h"

namespace {

constexpr WCHAR kImportExportKey[] = u"ImportExport";
constexpr LONG kMinRate = 100, kMaxRate = 500000;
constexpr int32_t kMinTempo = 800, kMaxTempo = 100000, kDefaultTempo = 10000;

DWORD ReadImportExport(LPCWSTR name, DWORD fallback) {
    CAppRegKey key(kImportExportKey, FALSE);
    return key.ReadDWord(name, fallback);
}

LONG FirstTempo(CSeq* project) {
    CTempoMap* map = project ? project->GetTempoMap() : nullptr;
    return map && map->GetCount() > 0 ? map->GetEntry(0).tempo : kDefaultTempo;
}

// The program's engine's rates and its current one; FALSE without an open engine.
BOOL EngineRates(std::vector<LONG>* rates, LONG* current) {
    // The pointer comes with a reference that is released at the one exit below, so no return may
    // be added in between.
    IAudConfig* config = ProgramAudConfig();
    if (!config) return FALSE;
    LONG count = 0;
    BOOL ok = SUCCEEDED(config->GetSampleRateCount(&count)) && count >= 0;
    if (ok) {
        rates->assign(size_t(count), 0);
        // An engine that lists no rates is still a success with an empty list; the call is left
        // out because an empty vector has no buffer to hand over.
        ok = count == 0 || SUCCEEDED(config->GetSampleRates(rates->data(), count));
    }
    // An unknown current rate does not fail the whole query; callers see it as 0.
    if (ok && FAILED(config->GetDefaultSampleRate(current))) *current = 0;
    config->Release();
    return ok;
}

// What OK in the OMF dialog applies: remembered below "ImportExport", and the tempo in place of
// the project's first one at tick 0 (the bit depth goes with the choice to the load).
void ApplyOmfChoice(CSeq* project, LONG rate, LONG bits, LONG tempo) {
    {
        CAppRegKey key(kImportExportKey, TRUE);
        key.WriteDWord(u"SampleRate", DWORD(rate));
        key.WriteDWord(u"BitDepth", DWORD(bits));
        key.WriteDWord(u"ProjectTempo", DWORD(tempo));
    }
    CTempoMap* map = project ? project->GetTempoMap() : nullptr;
    if (!map) return;
    const LONG at = map->FindEntryAtTicks(0);
    // The search can answer with an entry that does not start at tick 0, so its tick is compared
    // too. Without an entry there the map is left as it is; none is inserted. The entry is copied
    // before the change, which keeps its other fields.
    if (at >= 0 && at < map->GetCount() && map->GetEntry(at).tick == 0) {
        TempoEntry entry = map->GetEntry(at);
        entry.tempo = tempo;
        map->ReplaceEntryAt(at, entry, project);
    }
}

}  // namespace

BOOL PerProjectAudioAllowed() {
    CFenwirthApp* app = GetFenwirthApp();
    return app && app->Options().allowPerProjectAudio;
}

// Fills a combo box from one string whose first character is the separator for the rest. From
// "|Original|16 bit|24 bit" come three items with the item data 0, 16 and 24: the number that a
// text begins with, or 0 where it begins with none. SelectedData and the depth search in
// OnInitDialog read that data back.
void FillComboFromList(CWnd* combo, const CString& list) {
    if (!combo) return;
    combo->SendMessage(CB_RESETCONTENT);
    if (list.IsEmpty()) return;
    const WCHAR separator = list[0];
    const CString rest = list.Mid(1, std::min(list.GetLength() - 1, 1024));
    int start = 0;
    // The end position itself is still allowed, so that the last part is handled; after it start
    // is one beyond the length and the loop ends. Empty parts, such as one behind a trailing
    // separator, add no item.
    while (start <= rest.GetLength()) {
        int end = rest.Find(separator, start);
        if (end < 0) end = rest.GetLength();
        const CString part = rest.Mid(start, end - start);
        start = end + 1;
        if (part.IsEmpty()) continue;
        // A sorted box may place the text anywhere, so the data below is attached to the index
        // returned and not to a running count.
        const LRESULT at = combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(part.GetString()));
        if (at < 0) return;
        LONG value = 0;
        if (part[0] >= u'0' && part[0] <= u'9') {
            // Stopping at 100000000 leaves at most nine significant digits, so the largest value
            // is 999999999 and a 32-bit LONG cannot overflow.
            for (int i = 0; i < part.GetLength() && part[i] >= u'0' && part[i] <= u'9' && value < 100000000; ++i)
                value = value * 10 + (part[i] - u'0');
        }
        combo->SendMessage(CB_SETITEMDATA, WPARAM(at), LPARAM(value > 0 ? value : 0));
    }
}

// ---- the shared folder group ---------------------------------------------------------------------

CProjectFoldersDialog::CProjectFoldersDialog(UINT templateId, const CString& path, CWnd* parent)
    : CGenDialog(templateId, parent), m_path(path) {}

// Init must come first, because ExchangeFolders passes over a group that is not initialized and
// UpdateData would then not show the name. OnNameChange afterwards brings the folder fields in
// line with the preset name.
void CProjectFoldersDialog::InitFolders() {
    m_ganged.Init(this, kUnpackNameEdit, kUnpackFolderEdit, kUnpackAudioFolderEdit);
    m_ganged.m_name = GetFileTitlePart(m_path);
    UpdateData(FALSE);
    m_ganged.OnNameChange();
}

void CProjectFoldersDialog::EnableFolderGroup(BOOL on) {
    // Items that a dialog's template does not have are passed over.
    for (int id : {2099, 2100, int(kUnpackFolderBrowse), 2101, int(kUnpackAudioFolderBrowse)})
        if (CWnd* item = GetDlgItem(id)) item->EnableWindow(on);
    m_ganged.Enable(on);
}

void CProjectFoldersDialog::ExchangeFolders(CDataExchange* pDX) {
    // The check box is exchanged ahead of the folder fields, so the test below sees its present
    // state. When the dialog is being filled, the fields are written even if the group is off, and
    // the presets stay visible.
    int own = m_ownFolders;
    DDX_Check(pDX, kUnpackOwnFoldersCheck, own);
    m_ownFolders = own ? TRUE : FALSE;
    // Fields of a group switched off are not the user's answer: they are neither read nor checked.
    if (m_ganged.IsInitialized() && !pDX->m_bFail && (!pDX->m_bSaveAndValidate || FoldersOn()))
        m_ganged.Exchange(pDX);
}

BOOL CProjectFoldersDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // The name and folder fields get their edit notifications first; what they handle goes no
    // further.
    if (m_ganged.OnEditCommand(id, code)) return TRUE;
    if (code == BN_CLICKED && (id == kUnpackFolderBrowse || id == kUnpackAudioFolderBrowse)) {
        if (CWnd* edit = GetDlgItem(id == kUnpackFolderBrowse ? kUnpackFolderEdit : kUnpackAudioFolderEdit))
            GotoDlgCtrl(edit);
        if (id == kUnpackFolderBrowse)
            m_ganged.BrowseFolder();
        else
            m_ganged.BrowseAudioFolder();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kUnpackOwnFoldersCheck) {
        if (PerProjectAudioAllowed()) {
            CWnd* check = GetDlgItem(kUnpackOwnFoldersCheck);
            m_ownFolders = check && check->SendMessage(BM_GETCHECK) == BST_CHECKED;
            EnableFolderGroup(m_ownFolders);
        }
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// Each failed step returns with the dialog still open. OnConfirmed runs only after all checks,
// since in the OMF dialog it stores settings and changes the project's tempo, which a later
// refusal would not take back.
void CProjectFoldersDialog::OnOK() {
    if (PerProjectAudioAllowed() && m_ganged.IsInitialized()) {
        if (!UpdateData(TRUE)) return;
        if (FoldersOn() && !m_ganged.Validate()) return;
    } else if (!UpdateData(TRUE)) {
        return;
    }
    OnConfirmed();
    EndDialog(IDOK);
}

// Reads members and no controls, so it can be called after DoModal has returned and the window is
// gone. The audio switch and the bit depth are not copied here; the choosers add them.
void CProjectFoldersDialog::FillChoice(UnpackChoice* choice) const {
    if (!choice) return;
    choice->ownFolders = m_ownFolders;
    choice->name = m_ganged.m_name;
    choice->projectFolder = m_ganged.m_projectFolder;
    choice->audioFolder = m_ganged.m_audioFolder;
    choice->projectPath = m_ganged.m_projectPath;
}

// ---- unbundle ------------------------------------------------------------------------------------

CUnBundleDlg::CUnBundleDlg(const CString& bundlePath, CWnd* parent)
    : CProjectFoldersDialog(kUnBundleTemplate, bundlePath, parent) {}

BOOL CUnBundleDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // Both switches are set before InitFolders, whose UpdateData(FALSE) writes them to the check
    // boxes.
    m_ownFolders = TRUE;
    m_unpackAudio = TRUE;
    InitFolders();
    EnableFolderGroup(m_ownFolders);
    return TRUE;
}

void CUnBundleDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    ExchangeFolders(pDX);
    int unpack = m_unpackAudio;
    DDX_Check(pDX, kUnpackAudioCheck, unpack);
    m_unpackAudio = unpack ? TRUE : FALSE;
}

// The audio switch belongs to the group here: without own folders it is greyed together with the
// fields.
void CUnBundleDlg::EnableFolderGroup(BOOL on) {
    CProjectFoldersDialog::EnableFolderGroup(on);
    if (CWnd* item = GetDlgItem(kUnpackAudioCheck)) item->EnableWindow(on);
}

// ---- OMF -----------------------------------------------------------------------------------------

CUnpackOMFDlg::CUnpackOMFDlg(CSeq* project, const CString& omfPath, CWnd* parent)
    : CProjectFoldersDialog(kUnpackOmfTemplate, omfPath, parent),
      m_tempo(kDefaultTempo, kMinTempo, kMaxTempo),
      m_project(project) {
    BindProperty(kUnpackTempoEdit, &m_tempo);
}

// Answers -1 for a missing box or no selection, because 0 is a valid item value in the bit depth
// list.
LONG CUnpackOMFDlg::SelectedData(int id) const {
    CWnd* box = GetDlgItem(id);
    const LRESULT sel = box ? box->SendMessage(CB_GETCURSEL) : CB_ERR;
    return sel < 0 ? -1 : LONG(box->SendMessage(CB_GETITEMDATA, WPARAM(sel)));
}

// Without a match the selection stays as it was. OnInitDialog relies on this: the engine's current
// rate, selected while the list is filled, remains when the file's rate is not listed.
void CUnpackOMFDlg::SelectRate(LONG rate) {
    CWnd* box = GetDlgItem(kUnpackRateBox);
    if (!box) return;
    const LRESULT count = box->SendMessage(CB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i)
        if (LONG(box->SendMessage(CB_GETITEMDATA, WPARAM(i))) == rate) {
            box->SendMessage(CB_SETCURSEL, WPARAM(i));
            return;
        }
}

BOOL CUnpackOMFDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    // A file whose format cannot be told gets no preset lists: OK then keeps the remembered values.
    m_rate = LONG(ReadImportExport(u"SampleRate", 44100));
    m_bits = LONG(ReadImportExport(u"BitDepth", 0));
    // The project's first tempo counts only while no tempo is remembered. The clamp below is
    // needed because neither source is bound to the dialog's limits.
    const LONG tempo = LONG(ReadImportExport(u"ProjectTempo", DWORD(FirstTempo(m_project))));
    m_tempo.SetValue(std::clamp<int32_t>(tempo, kMinTempo, kMaxTempo));
    // A bit depth of 0 passes, only a negative one counts as unknown. Leaving here skips
    // InitFolders, so OnOK finds the group uninitialized and does not validate the folders.
    if (m_fileRateNum < 1 || m_fileRateDen < 1 || m_fileBits < 0) {
        UpdateData(FALSE);
        return TRUE;
    }
    m_ownFolders = PerProjectAudioAllowed();
    InitFolders();
    if (CWnd* check = GetDlgItem(kUnpackOwnFoldersCheck)) check->EnableWindow(m_ownFolders);
    EnableFolderGroup(m_ownFolders);

    std::vector<LONG> rates;
    LONG current = 0;
    if (!EngineRates(&rates, &current)) return FALSE;
    CWnd* box = GetDlgItem(kUnpackRateBox);
    if (box) {
        for (LONG rate : rates) {
            CString text;
            text.Format(u"%d", int(rate));
            const LRESULT at = box->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            if (at < 0) continue;
            box->SendMessage(CB_SETITEMDATA, WPARAM(at), LPARAM(rate));
            if (rate == current) box->SendMessage(CB_SETCURSEL, WPARAM(at));
        }
        // The file's rate is a fraction, and the division drops any remainder.
        const LONG fileRate = m_fileRateNum / m_fileRateDen;
        SelectRate(fileRate);
        const LONG selected = SelectedData(kUnpackRateBox);
        const LONG compared = selected >= 0 ? selected : current;
        // A rate missing from the list is added at the top, but only when it is whole. 44100000 /
        // 1001 gives 44055, and 44055 × 1001 = 44099055 is not 44100000, so that file adds no
        // item; 96000 / 1 does.
        if (compared != fileRate && LONGLONG(m_fileRateDen) * fileRate == m_fileRateNum) {
            CString text;
            text.Format(u"%d", int(fileRate));
            const LRESULT at = box->SendMessage(CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            if (at >= 0) {
                box->SendMessage(CB_SETITEMDATA, WPARAM(at), LPARAM(fileRate));
                box->SendMessage(CB_SETCURSEL, WPARAM(at));
            }
        }
        // Nothing is selected when neither the current rate nor the file's is in the box. The
        // remembered rate is then taken, and selected if it is listed.
        if (SelectedData(kUnpackRateBox) < 0) {
            m_rate = LONG(ReadImportExport(u"SampleRate", DWORD(current)));
            SelectRate(m_rate);
        } else {
            m_rate = SelectedData(kUnpackRateBox);
        }
    }

    CWnd* depths = GetDlgItem(kUnpackBitDepthList);
    FillComboFromList(depths, LoadAppText(kBitDepthListText));
    // A file depth of 0, 16 or 24 is used directly; any other, such as 20, gives way to the
    // remembered one.
    m_bits = m_fileBits == 0 || m_fileBits == 16 || m_fileBits == 24 ? m_fileBits : LONG(ReadImportExport(u"BitDepth", 0));
    if (depths) {
        const LRESULT count = depths->SendMessage(CB_GETCOUNT);
        for (LRESULT i = 0; i < count; ++i)
            if (LONG(depths->SendMessage(CB_GETITEMDATA, WPARAM(i))) == m_bits) {
                depths->SendMessage(CB_SETCURSEL, WPARAM(i));
                break;
            }
    }
    UpdateData(FALSE);
    return TRUE;
}

void CUnpackOMFDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    ExchangeFolders(pDX);
    // Only reading is done below: the lists and their selections are filled by OnInitDialog.
    if (!pDX->m_bSaveAndValidate || pDX->m_bFail) return;
    CWnd* box = GetDlgItem(kUnpackRateBox);
    if (box) {
        CString text;
        // The text is read instead of the item data, so that a typed rate counts as well as a
        // listed one. An empty box means the remembered rate.
        box->GetWindowText(text);
        text.Trim();
        if (text.IsEmpty()) {
            m_rate = LONG(ReadImportExport(u"SampleRate", 44100));
        } else {
            int rate = 0;
            DDX_Text(pDX, kUnpackRateBox, rate);
            if (pDX->m_bFail) return;
            // The limits are checked on the local value, so a rate outside 100 to 500000 does not
            // reach m_rate.
            DDV_MinMaxInt(pDX, rate, kMinRate, kMaxRate);
            if (pDX->m_bFail) return;
            m_rate = rate;
        }
    }
    const LONG depth = SelectedData(kUnpackBitDepthList);
    // With no depth selected, the one set by OnInitDialog stays.
    if (depth >= 0) m_bits = depth;
}

BOOL CUnpackOMFDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kUnpackRateBox && HIWORD(wParam) == CBN_SELCHANGE) {
        // A combo box still shows its former text when CBN_SELCHANGE arrives, so this call can
        // store the old rate. The item data, read after it, then gives the new one; the order must
        // stay.
        UpdateData(TRUE);
        const LONG rate = SelectedData(kUnpackRateBox);
        if (rate > 0) m_rate = rate;
        return TRUE;
    }
    return CProjectFoldersDialog::OnCommand(wParam, lParam);
}

void CUnpackOMFDlg::OnConfirmed() { ApplyOmfChoice(m_project, m_rate, m_bits, m_tempo.GetValue()); }

// ---- choosing --------------------------------------------------------------------------------------

namespace {

// The presets as OK would take them: the folders below the projects folder, made.
BOOL PresetFolders(const CString& path, UnpackChoice* choice) {
    CGangedProj fields;
    fields.InitTexts(GangedProjectsFolder());
    fields.m_name = GetFileTitlePart(path);
    fields.OnNameChange();
    // The caller's choice is filled only after both checks have passed.
    if (!fields.CheckTexts() || !fields.Validate()) return FALSE;
    choice->name = fields.m_name;
    choice->projectFolder = fields.m_projectFolder;
    choice->audioFolder = fields.m_audioFolder;
    choice->projectPath = fields.m_projectPath;
    return TRUE;
}

}  // namespace

// Without a dialog the answers are those the dialog starts with: own folders and audio both on.
// Folders that fail their checks count as a cancel.
INT_PTR ChooseBundleUnpack(const CString& bundlePath, BOOL showDialog, UnpackChoice* choice) {
    if (!choice) return IDCANCEL;
    *choice = UnpackChoice();
    if (!showDialog) {
        if (!PresetFolders(bundlePath, choice)) return IDCANCEL;
        choice->ownFolders = TRUE;
        choice->unpackAudio = TRUE;
        return IDOK;
    }
    CUnBundleDlg dlg(bundlePath, AfxGetMainWnd());
    const INT_PTR answer = dlg.DoModal();
    // Any other answer is passed on unchanged, a dialog that could not be created included, and
    // the choice keeps its defaults.
    if (answer != IDOK) return answer;
    dlg.FillChoice(choice);
    choice->unpackAudio = dlg.m_unpackAudio;
    return IDOK;
}

INT_PTR ChooseOmfUnpack(CSeq* project, const CString& omfPath, LONG rateNum, LONG rateDen, LONG bits,
                        BOOL showDialog, UnpackChoice* choice) {
    if (!choice) return IDCANCEL;
    *choice = UnpackChoice();
    if (!showDialog) {
        const BOOL own = PerProjectAudioAllowed();
        // The folders are worked out only when the project may have its own; otherwise the
        // choice's names and paths stay empty defaults.
        if (own && !PresetFolders(omfPath, choice)) return IDCANCEL;
        choice->ownFolders = own;
        const LONG fileRate = rateNum > 0 && rateDen > 0 ? rateNum / rateDen : 0;
        // The same test as in the dialog: only a rate that divides without a remainder is used,
        // otherwise the remembered one. A numerator or denominator below 1 gives 0 and so never
        // reaches a division.
        const BOOL exact = fileRate > 0 && LONGLONG(rateDen) * fileRate == rateNum;
        const LONG rate = exact ? fileRate : LONG(ReadImportExport(u"SampleRate", 44100));
        const LONG depth = bits == 0 || bits == 16 || bits == 24 ? bits : LONG(ReadImportExport(u"BitDepth", 0));
        const LONG tempo = std::clamp<LONG>(LONG(ReadImportExport(u"ProjectTempo", DWORD(FirstTempo(project)))),
                                            kMinTempo, kMaxTempo);
        // This writes the remembered values and the project's first tempo, just as OK in the
        // dialog would.
        ApplyOmfChoice(project, rate, depth, tempo);
        choice->omfBitDepth = depth;
        return IDOK;
    }
    CUnpackOMFDlg dlg(project, omfPath, AfxGetMainWnd());
    // The file's format must be set before DoModal, because OnInitDialog chooses its presets from
    // it.
    dlg.m_fileRateNum = rateNum;
    dlg.m_fileRateDen = rateDen;
    dlg.m_fileBits = bits;
    const INT_PTR answer = dlg.DoModal();
    if (answer != IDOK) return answer;
    dlg.FillChoice(choice);
    // Of the three OMF values only the depth travels with the choice; OnConfirmed has already
    // applied the rate and the tempo.
    choice->omfBitDepth = dlg.m_bits;
    return IDOK;
}
