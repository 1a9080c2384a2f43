#include "app/views/pianoroll/NoteInspectorToolBar.h"

#include <algorithm>
#include <memory>

#include "app/MainFrame.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "commands/FenwCommand.h"
#include "foundation/CellPropEditCtrl.h"
#include "foundation/props/PropText.h"
#include "model/Seq.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "ui/controls/NWControl.h"

namespace {

constexpr int kFieldUnits[kInspectorFields] = {12, 5, 5, 11, 4};
// The in-place editor's id, apart from the fields' commands.
constexpr UINT kEditorId = 0xFFFF;
constexpr int kEditTextColor = 95, kLabelTextColor = 97, kLabelGroundColor = 94;

InspectorField FieldAt(int i) { return static_cast<InspectorField>(i); }

// The label's own text: the string up to its first line break (the rest is the tooltip).
CString LabelText(UINT id) {
    CString s;
    s.LoadString(id);
    const int nl = s.Find(u'\n');
    return nl < 0 ? s : s.Left(nl);
}

}  // namespace

BEGIN_MESSAGE_MAP(CNoteInspectorToolBar, CFlatBar)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CNoteInspectorToolBar::CNoteInspectorToolBar() = default;
CNoteInspectorToolBar::~CNoteInspectorToolBar() = default;

CFenwirthDoc* CNoteInspectorToolBar::ActiveDocument() {
    auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    return frame ? frame->GetActiveProjectDoc() : nullptr;
}

ITimePropertyHost* CNoteInspectorToolBar::GetTimePropertyHost() {
    CFenwirthDoc* doc = ActiveDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTimePropertyHost() : nullptr;
}

int CNoteInspectorToolBar::OnCreate(LPCREATESTRUCT) {
    CFont* font = CNWControl::NormalFont();
    const int unit = std::max(1, CNWControl::CharsToPixels(1));
    int labels = 0, fields = 0;
    {
        CClientDC dc(this);
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        for (int i = 0; i < kInspectorFields; ++i) {
            const CSize size = dc.GetTextExtent(LabelText(kFirstLabelString + i));
            m_labelWidths[i] = size.cx;
            m_fontHeight = std::max<int>(m_fontHeight, size.cy);
            labels += m_labelWidths[i];
            fields += kFieldUnits[i] * unit;
        }
        if (old) dc.SelectObject(old);
    }
    const UINT separator = ID_SEPARATOR;
    SetButtons(&separator, 1);
    SetButtonInfo(0, 0, TBBS_SEPARATOR, 7 * unit + labels + fields);
    const BOOL tips = m_tips.Create(this);
    for (int i = 0; i < kInspectorFields; ++i) {
        const RECT none{0, 0, 0, 0};
        if (!m_labels[i].Create(LabelText(kFirstLabelString + i), WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, none, this))
            return -1;
        if (!m_fields[i].CreateEx(WS_EX_CLIENTEDGE, u"", WS_CHILD | WS_VISIBLE | ES_RIGHT, none, this, kFirstField + i))
            return -1;
        if (font) {
            m_labels[i].SetFont(font, FALSE);
            m_fields[i].SetFont(font, FALSE);
        }
        if (tips) m_tips.AddToolFromString(&m_fields[i], kFirstLabelString + i);
    }
    LayoutFields();
    return 0;
}

void CNoteInspectorToolBar::OnSize(UINT, int, int) { LayoutFields(); }

void CNoteInspectorToolBar::LayoutFields() {
    if (GetCount() < 1 || !m_fields[0].m_hWnd) return;
    const int unit = std::max(1, CNWControl::CharsToPixels(1));
    RECT item;
    GetItemRect(0, &item);
    const int fontHeight = m_fontHeight;
    const int top = std::max<int>(item.top, (item.top + item.bottom - fontHeight - 4) / 2);
    const int bottom = std::min<int>(item.bottom, top + fontHeight + 4);
    int x = item.left + unit;
    for (int i = 0; i < kInspectorFields; ++i) {
        m_labels[i].MoveWindow(x, item.top, m_labelWidths[i], item.bottom - item.top, FALSE);
        x += m_labelWidths[i];
        const int w = kFieldUnits[i] * unit;
        m_fields[i].MoveWindow(x, top, w, bottom - top, FALSE);
        x += w + unit;
    }
    Invalidate();
}

HBRUSH CNoteInspectorToolBar::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    IScreenColors& colors = ProgramScreenColors();
    if (nCtlColor == CTLCOLOR_EDIT) {
        pDC->SetTextColor(colors.GetScreenColor(kEditTextColor));
        pDC->SetBkColor(viewcolours::kBlack);
        return reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    }
    if (nCtlColor == CTLCOLOR_STATIC) {
        pDC->SetTextColor(colors.GetScreenColor(kLabelTextColor));
        pDC->SetBkColor(colors.GetScreenColor(kLabelGroundColor));
        pDC->SetBkMode(TRANSPARENT);
        return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return CFlatBar::OnCtlColor(pDC, pWnd, nCtlColor);
}

void CNoteInspectorToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    CFlatBar::OnUpdateCmdUI(pTarget, bDisableIfNoHndler);
    if (!m_editing) Refresh();
}

void CNoteInspectorToolBar::Refresh() {
    CFenwirthDoc* doc = ActiveDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection || !m_fields[0].m_hWnd) return;
    const BOOL any = selection->IsEmpty() ? FALSE : TRUE;
    if (any != m_enabled) {
        m_enabled = any;
        for (CFakeEdit& f : m_fields) f.EnableWindow(any);
    }
    if (!any) return;
    CollectNoteInspectorValues(selection, &m_values);
    for (int i = 0; i < kInspectorFields; ++i) {
        const CString text = FormatInspectorField(FieldAt(i), m_values, this);
        if (GetFieldText(FieldAt(i)) != text) m_fields[i].SetWindowText(text);
    }
}

CString CNoteInspectorToolBar::GetFieldText(InspectorField field) {
    CString text;
    CFakeEdit& f = m_fields[static_cast<int>(field)];
    if (f.m_hWnd) f.GetWindowText(text);
    return text;
}

BOOL CNoteInspectorToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) == 0 && id >= kFirstField && id < kFirstField + kInspectorFields) {
        if (!m_editing) EditField(FieldAt(static_cast<int>(id - kFirstField)));
        return TRUE;
    }
    return CFlatBar::OnCommand(wParam, lParam);
}

BOOL CNoteInspectorToolBar::CanEdit(InspectorField field) {
    CFenwirthDoc* doc = ActiveDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection) return FALSE;
    return field == InspectorField::kTime ? !selection->IsEmpty() : selection->HasSelectedEvents();
}

void CNoteInspectorToolBar::EditField(InspectorField field) {
    if (!CanEdit(field)) return;
    Refresh();
    const int i = static_cast<int>(field);
    CFakeEdit& f = m_fields[i];
    RECT cell;
    f.GetWindowRect(&cell);
    ScreenToClient(&cell);
    HWND focus = ::GetFocus();
    m_editing = TRUE;
    CString text = GetFieldText(field);
    // A refused text comes back in the editor until the user corrects it or gives up.
    for (;;) {
        CPropText typed(text, 128);
        CCellPropEditCtrl editor(this, &typed, -1);
        editor.m_parseOnCommit = FALSE;
        f.ShowWindow(SW_HIDE);
        editor.BeginEdit(this, cell, WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, 0, 0, CNWControl::NormalFont(), kEditorId, text);
        if (::IsWindow(f.m_hWnd)) f.ShowWindow(SW_SHOWNA);
        if (!editor.IsAccepted()) break;
        text = editor.GetCommittedText();
        CFenwirthDoc* doc = ActiveDocument();
        if (!doc || !CanEdit(field)) break;
        std::unique_ptr<CFenwCommand> command;
        const InspectorEdit edit = MakeInspectorCommand(field, text, m_values, this, &command);
        if (edit == InspectorEdit::kRefused) {
            MessageBeep(0);
            continue;
        }
        if (edit == InspectorEdit::kCommand) doc->RunCommand(command.release());
        break;
    }
    m_editing = FALSE;
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
    Refresh();
}
