#include "app/gangs/ManageGangDlg.h"

#include <algorithm>

#include "app/SinglePropDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/controls/ParamMenu.h"
#include "foundation/AutomationTypeLib.h"
#include "foundation/props/PropText.h"
#include "model/Seq.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/String.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

namespace {

constexpr UINT kRenameCaption = 17938, kRenamePrompt = 17939, kDeleteCaption = 17949, kDeleteQuestion = 17950;
constexpr LONG kHintColours = 26, kHintGangs = 13;
constexpr DWORD kGangNameLength = 31;
constexpr int kModeButtons[] = {kManageGangAbsolute, kManageGangRelative, kManageGangCustom};

CString GangName(IParamGang* gang) {
    CString text;
    LPWSTR name = nullptr;
    if (gang && SUCCEEDED(gang->GetName(&name)) && name) {
        text = name;
        CoTaskMemFree(name);
    }
    return text;
}

DWORD GangColour(IParamGang* gang) {
    void* data = nullptr;
    ULONG size = 0;
    DWORD colour = 0;
    if (gang && SUCCEEDED(gang->GetData(&data, &size)) && data && size >= sizeof colour) colour = *static_cast<DWORD*>(data);
    if (data) CoTaskMemFree(data);
    return colour;
}

GUID IdOf(IParamGang* gang) {
    GUID id = GUID_NULL;
    if (gang) gang->GetID(&id);
    return id;
}

CString Text(UINT id, const WCHAR* fallback) {
    CString s;
    if (!s.LoadString(id) || s.IsEmpty()) s = fallback;
    return s;
}

}  // namespace

CManageGangDlg::CManageGangDlg(IParamGang* gang, CFenwirthMFCDoc* document, CWnd* parent)
    : CGenDialog(kManageGangDialog, parent), m_document(document) {
    SetGang(gang);
}

CManageGangDlg::~CManageGangDlg() { SetGang(nullptr); }

IUnknown* CManageGangDlg::Automation() const {
    return m_document && m_document->GetSeq() ? m_document->GetSeq()->GetAudioDocumentInterface() : nullptr;
}

void CManageGangDlg::SetGang(IParamGang* gang) {
    if (gang) gang->AddRef();
    if (m_gang) m_gang->Release();
    m_gang = gang;
    fwauto::GANG_MAPPINGMODE mode = fwauto::GANG_MAPPINGMODE_ABSOLUTE;
    m_mode = gang && SUCCEEDED(gang->GetMappingMode(&mode)) ? std::clamp(int(mode), 0, 2) : 0;
}

BOOL CManageGangDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    FillCombo();
    ShowMode();
    return TRUE;
}

// Every gang of the project but the document's own output gangs, the shown one selected; the
// quick gang's name and existence are not the dialog's to change.
void CManageGangDlg::FillCombo() {
    m_ids.clear();
    HWND combo = ::GetDlgItem(m_hWnd, kManageGangCombo);
    if (!combo) return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    ComPtr<fwauto::IParamGangs> gangs;
    if (IUnknown* automation = Automation()) {
        automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
        automation->Release();
    }
    ComPtr<fwauto::IEnumParamGangs> list;
    const GUID shown = IdOf(m_gang);
    int selected = -1;
    if (gangs && SUCCEEDED(gangs->Enum(&list)) && list) {
        for (;;) {
            ComPtr<IParamGang> gang;
            ULONG fetched = 0;
            if (list->Next(1, &gang, &fetched) != S_OK || fetched != 1 || !gang) break;
            const GUID id = IdOf(gang.Get());
            if (m_document->IsReservedGang(id)) continue;
            CString text = GangName(gang.Get());
            if (parammenu::GangHasMembers(gang.Get())) text += u"*";
            ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            if (id == shown) selected = int(m_ids.size());
            m_ids.push_back(id);
        }
    }
    ::SendMessageW(combo, CB_SETCURSEL, WPARAM(selected), 0);
    const BOOL quick = m_gang && m_gang == m_document->GetQuickGang();
    ::EnableWindow(::GetDlgItem(m_hWnd, kManageGangRename), m_gang && !quick);
    ::EnableWindow(::GetDlgItem(m_hWnd, kManageGangDelete), m_gang && !quick);
}

void CManageGangDlg::ShowMode() {
    for (int i = 0; i < 3; ++i) {
        HWND button = ::GetDlgItem(m_hWnd, kModeButtons[i]);
        ::SendMessageW(button, BM_SETCHECK, m_gang && i == m_mode ? BST_CHECKED : BST_UNCHECKED, 0);
        ::EnableWindow(button, m_gang != nullptr);
    }
}

BOOL CManageGangDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kManageGangCombo && code == CBN_SELCHANGE) {
        OnSelectGang();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        for (int i = 0; i < 3; ++i)
            if (int(id) == kModeButtons[i]) m_mode = i;
        if (id == UINT(kManageGangNew)) return OnNewGang(), TRUE;
        if (id == UINT(kManageGangRename)) return OnRenameGang(), TRUE;
        if (id == UINT(kManageGangDelete)) return OnDeleteGang(), TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CManageGangDlg::OnSelectGang() {
    const int index = int(SendDlgItemMessage(kManageGangCombo, CB_GETCURSEL));
    if (index < 0 || index >= int(m_ids.size())) return;
    ComPtr<fwauto::IParamGangs> gangs;
    IUnknown* automation = Automation();
    if (!automation) return;
    automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
    automation->Release();
    GUID key = m_ids[size_t(index)];
    ComPtr<IParamGang> gang;
    if (!gangs || FAILED(gangs->Find(&key, &gang)) || !gang) return;
    SetGang(gang.Get());
    FillCombo();
    ShowMode();
    NotifyAllProjectDocs(kHintColours, -1);
}

// Made at once, with the name the user gives; it becomes the gang shown.
void CManageGangDlg::OnNewGang() {
    GUID made = GUID_NULL;
    if (parammenu::CreateGangInteractive(m_document, &made) != S_OK) return;
    ComPtr<fwauto::IParamGangs> gangs;
    if (IUnknown* automation = Automation()) {
        automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
        automation->Release();
    }
    ComPtr<IParamGang> gang;
    if (gangs && SUCCEEDED(gangs->Find(&made, &gang)) && gang) SetGang(gang.Get());
    FillCombo();
    ShowMode();
    m_document->SetModifiedFlag(TRUE);
    m_document->NotifyViews(nullptr, kHintGangs, -1);
}

void CManageGangDlg::OnRenameGang() {
    if (!m_gang || m_gang == m_document->GetQuickGang()) return;
    CPropText name(GangName(m_gang), kGangNameLength);
    CSinglePropDlg dialog(&name, kRenameCaption, kRenamePrompt, 0, this);
    if (dialog.DoModal() != IDOK || name.GetText().IsEmpty()) return;
    IUnknown* automation = Automation();
    if (!automation) return;
    const HRESULT hr = m_document->SetGangProperties(automation, m_gang, GangColour(m_gang), name.GetText().GetString());
    automation->Release();
    if (FAILED(hr)) return;
    FillCombo();
    m_document->SetModifiedFlag(TRUE);
    m_document->NotifyViews(nullptr, kHintGangs, -1);
}

// Asked first; the neighbour in the list (the next, else the one before) is shown after.
void CManageGangDlg::OnDeleteGang() {
    if (!m_gang || m_gang == m_document->GetQuickGang()) return;
    const CString question = Text(kDeleteQuestion, u"Delete this gang?");
    const CString caption = Text(kDeleteCaption, u"Delete Gang");
    if (::MessageBoxW(m_hWnd, question.GetString(), caption.GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    const GUID id = IdOf(m_gang);
    const auto at = std::find(m_ids.begin(), m_ids.end(), id);
    GUID neighbour = GUID_NULL;
    if (at != m_ids.end()) {
        if (at + 1 != m_ids.end()) neighbour = *(at + 1);
        else if (at != m_ids.begin()) neighbour = *(at - 1);
    }
    IUnknown* automation = Automation();
    if (!automation) return;
    const HRESULT hr = m_document->DeleteGang(automation, id);
    ComPtr<fwauto::IParamGangs> gangs;
    automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
    automation->Release();
    if (FAILED(hr)) return;
    ComPtr<IParamGang> next;
    if (neighbour != GUID_NULL && gangs) gangs->Find(&neighbour, &next);
    SetGang(next.Get());
    FillCombo();
    ShowMode();
    m_document->SetModifiedFlag(TRUE);
    m_document->NotifyViews(nullptr, kHintGangs, -1);
}

void CManageGangDlg::OnOK() {
    if (m_gang) {
        fwauto::GANG_MAPPINGMODE current = fwauto::GANG_MAPPINGMODE_ABSOLUTE;
        if (SUCCEEDED(m_gang->GetMappingMode(&current)) && int(current) != m_mode) {
            m_gang->SetMappingMode(fwauto::GANG_MAPPINGMODE(m_mode));
            m_document->SetModifiedFlag(TRUE);
        }
    }
    CGenDialog::OnOK();
}
