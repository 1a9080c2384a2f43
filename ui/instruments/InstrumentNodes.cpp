/*
 * Implements the rows of the editor's instrument tree: a root over instruments, each with a folder
 * of banks and slots for its name lists and bank-select method, and under each bank a folder of
 * note lists by patch. Rows read their labels from the instrument, and edits, drops and menu
 * commands write straight to it and then refresh, add or remove rows. A new row carries a
 * provisional name or number, and a flag in the shared context marks it as pending until its label
 * edit ends. Number -1, shown as "*", is the entry that always stays in a folder.
 */
#include "ui/instruments/InstrumentNodes.h"

#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"

#include <algorithm>
#include <vector>

#include "foundation/ResString.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/com/Unknown.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/CommDlg.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "ui/instruments/NameListNodes.h"
#include "ui/instruments/NumberDialogs.h"

namespace {

// The name of a list handed out counted, released again.
CString nameOf(CNameList* counted) {
    // The name has to be copied before Release, which may destroy the list. Null gives an empty
    // name.
    if (!counted) return CString();
    CString name = counted->GetListName();
    counted->Release();
    return name;
}

// Builds "5 = Name", or "* = Name" for -1; the bank and patch rows take their edited label apart
// again into number and list name.
CString numbered(LONG number, const CString& listName) {
    CString text;
    if (number == -1) text = u"*";
    else text.Format(u"%d", static_cast<int>(number));
    text += u" = ";
    text += listName;
    return text;
}

// A dropped list of this kind, or null.
CNameList* droppedList(CTreeViewNode* dragged, NameKind kind) {
    // The cast gives null for other node types, so one helper serves both the question whether a
    // drop fits and the fetching of its list.
    auto* node = dynamic_cast<CNodeNameList*>(dragged);
    return node && node->Kind() == kind ? node->List() : nullptr;
}

// A single item is added, which is why the OnMenuCommand methods of banks and patches can ignore
// the command id.
void appendDrumItem(HMENU menu, UINT firstId, BOOL checked) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), firstId, LoadResString(28053));
}

bool hasNoteEntry(const CInstrument* i, LONG bank, LONG patch) {
    return i->NoteMap().count(CInstrument::NoteKey(static_cast<SHORT>(bank), static_cast<SHORT>(patch))) != 0;
}

// Where a bank or patch row of a number goes among its folder's rows, in ascending order: an
// existing row of that number is refreshed and given; else a new row is made there.
template <class Row, class Make>
HTREEITEM placeRow(CTreeViewNode* folder, LONG number, Make make) {
    HWND tree = folder->Tree();
    // TVI_FIRST stands until a lower number is met. With rows -1, 3 and 8 and the number 5, the
    // walk passes -1 and 3, stops at 8 and puts the new row after 3. This works only while the
    // rows are in ascending order.
    HTREEITEM after = TVI_FIRST, found = nullptr;
    ForEachChildNode(tree, folder->Item(), [&](CTreeViewNode* n, HTREEITEM item) {
        auto* row = dynamic_cast<Row*>(n);
        if (!row) return true;
        if (row->Number() == number) {
            // The instrument was changed by the caller beforehand, so the existing row only has to
            // read its label again.
            RefreshNodeRow(row);
            found = item;
            return false;
        }
        if (row->Number() > number) return false;
        after = item;
        return true;
    });
    if (found) return found;
    // The node is created only when no row has the number, so the folder does not get two rows for
    // one entry.
    CTreeViewNode* node = make();
    HTREEITEM item = InsertNode(node, folder->Item(), after);
    if (item) SelectNodeItem(node);
    return item;
}

// A new row waiting for its label: inserted, selected and its edit started.
void startNewRow(CTreeViewNode* node, HTREEITEM parent, HTREEITEM after, bool* pending) {
    if (!InsertNode(node, parent, after)) return;
    SelectNodeItem(node);
    *pending = true;
    // The pending flag must be set before this, because the handlers for the end and the
    // cancelling of an edit use it to tell a new row from an existing one.
    StartLabelEdit(node);
}

}  // namespace

void CNodeInstrBase::OnSelected() {
    if (m_context->instrumentsCaption) SetWindowTextW(m_context->instrumentsCaption, m_instrument->GetName());
}

// ---- root ----
BOOL CNodeRootInstruments::Populate() {
    CInstrumentRegistry* registry = GetInstruments();
    if (!registry) return TRUE;
    // The loop goes over a copy, so it does not depend on the registry's iterators while rows are
    // being inserted. The default instrument gets no row and so cannot be renamed or deleted in
    // the tree.
    std::vector<CInstrument*> all(registry->begin(), registry->end());
    for (CInstrument* i : all)
        if (i != GetDefaultInstrument() && !InsertNode(new CNodeInstr(m_context, m_tree, i), m_item, TVI_SORT)) break;
    return TRUE;
}

void CNodeRootInstruments::GetLabel(WCHAR* buffer, int length) { CopyLabelText(buffer, LoadResString(28026), length); }
int CNodeRootInstruments::GetImage(UINT state) { return FolderImage(m_context, state); }
void CNodeRootInstruments::OnSelected() {
    if (m_context->instrumentsCaption) SetWindowTextW(m_context->instrumentsCaption, u"");
}
CString CNodeRootInstruments::GetChildKindName() { return LoadResString(28027); }
void CNodeRootInstruments::InsertChild() { NewInstrument(m_context, m_tree, m_item, TVI_FIRST); }

// The instrument joins the registry before its row exists. If it is refused there, it still
// belongs to this function and is deleted; once the edit has started, cancelling it removes row
// and instrument through OnCancelLabelEdit.
void NewInstrument(InstrumentEditorContext* c, HWND tree, HTREEITEM parent, HTREEITEM after) {
    auto* instrument = new CInstrument(LoadResString(28045));
    if (!AddInstrument(instrument)) {
        delete instrument;
        BeepRefused();
        return;
    }
    startNewRow(new CNodeInstr(c, tree, instrument), parent, after, &c->newInstrument);
}

// ---- instrument ----
BOOL CNodeInstr::Populate() {
    // The chain of && fixes the order of the five rows and stops at the first one that cannot be
    // inserted; the result is TRUE even then.
    InsertNode(new CNodeInstrBankRoot(m_context, m_tree, m_instrument), m_item, TVI_LAST) &&
        InsertNode(new CNodeInstrCtrl(m_context, m_tree, m_instrument), m_item, TVI_LAST) &&
        InsertNode(new CNodeInstrRpn(m_context, m_tree, m_instrument), m_item, TVI_LAST) &&
        InsertNode(new CNodeInstrNrpn(m_context, m_tree, m_instrument), m_item, TVI_LAST) &&
        InsertNode(new CNodeInstrBankSel(m_context, m_tree, m_instrument), m_item, TVI_LAST);
    return TRUE;
}

void CNodeInstr::GetLabel(WCHAR* buffer, int length) { CopyLabelText(buffer, m_instrument->GetName(), length); }
int CNodeInstr::GetImage(UINT) { return m_context->Image(10410); }
CString CNodeInstr::GetSiblingKindName() { return LoadResString(28027); }
void CNodeInstr::InsertSibling() { NewInstrument(m_context, m_tree, GetParentItem(this), m_item); }

void CNodeInstr::OnEndLabelEdit(LPCWSTR text) {
    // Kept in a local because OnCancelLabelEdit may delete this node, after which its members must
    // not be read.
    InstrumentEditorContext* c = m_context;
    // An unchanged name ends the edit only for an existing instrument; a new one still has to pass
    // the lookup below.
    if (!c->newInstrument && CString(text).Compare(m_instrument->GetName()) == 0) return;
    if (FindInstrument(text, nullptr)) {
        OnCancelLabelEdit();  // a pending new instrument goes, and this node with it
        c->Warn(28001);
        c->newInstrument = false;
        return;
    }
    m_instrument->SetName(text);
    // Rows stand in name order, so a rename may have to move this one. OnSelected then puts the
    // new name into the caption.
    SendMessageW(m_tree, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(GetParentItem(this)));
    OnSelected();
    c->newInstrument = false;
}

void CNodeInstr::OnCancelLabelEdit() {
    if (!m_context->newInstrument) return;
    m_context->newInstrument = false;
    // The pointer is copied out first since deleting the row also deletes this node. The row goes
    // before the instrument, so that no row points to a deleted one.
    CInstrument* instrument = m_instrument;
    DeleteNodeItem(this);
    delete instrument;
}

void CNodeInstr::Delete() {
    BeepRefused();
    if (!m_context->Confirm(LoadResString(28007), false)) return;
    // An instrument in use needs a second confirmation, because its deletion also changes
    // assignments.
    if (IsInstrumentAssigned(m_instrument)) {
        BeepStop();
        if (!m_context->Confirm(LoadResString(28008), true)) return;
    }
    // Same order as when a new instrument is cancelled: copy the pointer, remove the row, then
    // delete the instrument.
    CInstrument* instrument = m_instrument;
    DeleteNodeItem(this);
    delete instrument;  // its outputs fall back to the default instrument
}

void CNodeInstr::AddMenuItems(HMENU menu, UINT firstId) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, firstId, LoadResString(28046));
}

void CNodeInstr::OnMenuCommand(UINT, UINT) {
    CString path = AskDefinitionFile(m_context, m_context->dialog, true);
    // An empty path means the file dialog was cancelled.
    if (path.IsEmpty()) return;
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ExportInstrument(path, m_instrument->GetName());
    SetCursor(old);
}

// Shared by import and export. Picking a file also stores its folder in the services, so a caller
// that may still back out has to save and restore lastFolder itself.
CString AskDefinitionFile(InstrumentEditorContext* c, HWND owner, bool save) {
    WCHAR filter[512] = {};
    // The dialog expects the filter as a run of null-terminated strings closed by an empty one,
    // which an ordinary string load would not provide.
    LoadMultiString(AfxGetResourceHandle(), 28018, filter, 512);
    WCHAR file[260] = {};
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = c->services.lastFolder.IsEmpty() ? nullptr : c->services.lastFolder.GetString();
    ofn.lpstrTitle = LoadResString(save ? 28016 : 28015);
    ofn.lpstrDefExt = u"INS";
    ofn.Flags = OFN_HIDEREADONLY | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    if (!(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return CString();
    CString path = file;
    // ReverseFind gives -1 for a missing character, so the larger result is the last separator of
    // either kind. The separator stays in the folder: "D:\Ins\a.ins" leaves "D:\Ins\".
    int slash = std::max(path.ReverseFind(u'/'), path.ReverseFind(u'\\'));
    if (slash >= 0) c->services.lastFolder = path.Left(slash + 1);
    return path;
}

// ---- banks ----
BOOL CNodeInstrBankRoot::Populate() {
    // The "*" row is made first and unconditionally; a -1 among the instrument's banks is skipped
    // below so that it does not appear twice.
    if (!InsertNode(new CNodeInstrBank(m_context, m_tree, m_instrument, -1), m_item, TVI_LAST)) return TRUE;
    LONG* banks = nullptr;
    LONG count = 0;
    if (!m_instrument->GetBanks(&banks, &count)) return TRUE;
    for (LONG k = 0; k < count; ++k)
        if (banks[k] != -1 && !InsertNode(new CNodeInstrBank(m_context, m_tree, m_instrument, banks[k]), m_item, TVI_LAST))
            break;
    // The array was allocated for the caller, so the loop above leaves with break and not with
    // return.
    CoTaskMemFree(banks);
    return TRUE;
}

void CNodeInstrBankRoot::GetLabel(WCHAR* buffer, int length) { CopyLabelText(buffer, LoadResString(28028), length); }
int CNodeInstrBankRoot::GetImage(UINT state) { return FolderImage(m_context, state); }
CString CNodeInstrBankRoot::GetChildKindName() { return LoadResString(28029); }

// A first bank can be added here only while the instrument has no patch lists. After that the
// folder is merely opened, and further banks are added beside an existing one.
void CNodeInstrBankRoot::InsertChild() {
    if (!m_instrument->PatchMap().empty()) {
        BeepRefused();
        ExpandNode(this);
        return;
    }
    startNewRow(new CNodeInstrBank(m_context, m_tree, m_instrument, 0), m_item, TVI_FIRST, &m_context->newBank);
}

BOOL CNodeInstrBankRoot::CanAcceptDrop(CTreeViewNode* dragged) { return droppedList(dragged, NameKind::Patch) != nullptr; }

void CNodeInstrBankRoot::AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) {
    // A drop on the folder proposes -1 in the number dialog. The caller's selection is replaced
    // only when a row came back, so a cancelled dialog leaves it alone.
    if (HTREEITEM item = SetBankList(-1, droppedList(dragged, NameKind::Patch), TRUE)) *select = item;
}

// Common path of drops, which ask for the number, and label edits, which already have it.
// Cancelling the question returns null before anything is changed.
HTREEITEM CNodeInstrBankRoot::SetBankList(LONG bank, CNameList* list, BOOL ask) {
    if (ask) {
        // Owned by the editor, so that it stays above it.
        CBankNumberDlg dlg(CWnd::FromHandle(m_context->dialog));
        dlg.m_value = bank;
        if (dlg.DoModal() != IDOK) return nullptr;
        bank = dlg.m_value;
    }
    // The instrument is updated before the row is placed, because a refreshed or new row takes its
    // label from it.
    m_instrument->SetPatchNames(static_cast<SHORT>(bank), list);
    return placeRow<CNodeInstrBank>(this, bank, [&] { return new CNodeInstrBank(m_context, m_tree, m_instrument, bank); });
}

BOOL CNodeInstrBank::Populate() {
    InsertNode(new CNodeInstrPatchRoot(m_context, m_tree, m_instrument, m_bank), m_item, TVI_LAST);
    return TRUE;
}

void CNodeInstrBank::GetLabel(WCHAR* buffer, int length) {
    CopyLabelText(buffer, numbered(m_bank, nameOf(m_instrument->GetPatchNames(static_cast<SHORT>(m_bank)))), length);
}

int CNodeInstrBank::GetImage(UINT) { return m_context->Image(10419); }

void CNodeInstrBank::OnEndLabelEdit(LPCWSTR text) {
    InstrumentEditorContext* c = m_context;
    // The parser gets a writable copy, terminator included, and the copy has to live until the
    // list name has been looked up.
    std::vector<WCHAR> copy(text, text + CString(text).GetLength() + 1);
    LONG number = 0;
    LPCWSTR name = nullptr;
    CNameList* list = nullptr;
    // Both parts must hold: a number from -1 to 16383 and the name of an existing patch list.
    // Otherwise the edit is dropped, and a pending row goes with it.
    if (!ParseNumberedLabel(copy.data(), &number, -1, 16383, &name) || !FindNameList(GetPatchNameLists(), name, &list)) {
        BeepRefused();
        OnCancelLabelEdit();
        return;
    }
    bool pending = c->newBank;
    auto* root = dynamic_cast<CNodeInstrBankRoot*>(NodeFromItem(m_tree, GetParentItem(this)));
    // Changing 5 to 7 makes or refreshes row 7, selects it, clears bank 5 and deletes this row.
    // With the same number SetBankList finds this very row and refreshes it. The "*" row stays
    // even when its label was given another number.
    LONG old = m_bank;
    HTREEITEM item = root ? root->SetBankList(number, list, FALSE) : nullptr;
    if (item) SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    if (old != -1 && old != number) {
        // A renumbered bank keeps nothing under its old number.
        if (!pending) m_instrument->SetPatchNames(static_cast<SHORT>(old), nullptr);
        DeleteNodeItem(this);
    }
    // This node may be deleted by now, so the flag is reached through the local pointer.
    c->newBank = false;
}

// A pending bank exists only as a row, so removing that row is enough; nothing in the instrument
// has to be undone.
void CNodeInstrBank::OnCancelLabelEdit() {
    if (!m_context->newBank) return;
    m_context->newBank = false;
    DeleteNodeItem(this);
}

// A sibling gets the next number, so that number must be within 16383 and still free: beside "*"
// it is 0, beside 4 it is 5.
BOOL CNodeInstrBank::CanInsertSibling() {
    return m_bank < 16383 && !m_instrument->PatchMap().count(CInstrument::PatchKey(static_cast<SHORT>(m_bank + 1)));
}

CString CNodeInstrBank::GetSiblingKindName() { return LoadResString(28029); }

void CNodeInstrBank::InsertSibling() {
    startNewRow(new CNodeInstrBank(m_context, m_tree, m_instrument, m_bank + 1), GetParentItem(this), m_item,
                &m_context->newBank);
}

void CNodeInstrBank::Delete() {
    // The "*" entry cannot be removed; deleting it puts the default patch names back. These are
    // handed out counted, so the count is released once they are set.
    if (m_bank == -1) {
        CNameList* fallback = GetDefaultPatchNames();
        m_instrument->SetPatchNames(-1, fallback);
        if (fallback) fallback->Release();
        RefreshNodeRow(this);
        return;
    }
    m_instrument->SetPatchNames(static_cast<SHORT>(m_bank), nullptr);
    DeleteNodeItem(this);
}

void CNodeInstrBank::AddMenuItems(HMENU menu, UINT firstId) {
    // A bank's drum mark is stored under patch -1, the same place the "*" patch row beneath it
    // uses, so both menu items show and switch one mark.
    appendDrumItem(menu, firstId, m_instrument->IsDrumPatch(static_cast<SHORT>(m_bank), -1));
}

void CNodeInstrBank::OnMenuCommand(UINT, UINT) {
    SHORT bank = static_cast<SHORT>(m_bank);
    m_instrument->SetDrumPatch(bank, -1, !m_instrument->IsDrumPatch(bank, -1));
}

BOOL CNodeInstrBank::CanAcceptDrop(CTreeViewNode* dragged) { return droppedList(dragged, NameKind::Patch) != nullptr; }

void CNodeInstrBank::AcceptDrop(CTreeViewNode* dragged, HTREEITEM*) {
    // The drop goes through the folder with this bank's number as the proposal, so the user can
    // still direct the list to another bank.
    if (auto* root = dynamic_cast<CNodeInstrBankRoot*>(NodeFromItem(m_tree, GetParentItem(this))))
        root->SetBankList(m_bank, droppedList(dragged, NameKind::Patch), TRUE);
}

// ---- note names by patch ----
BOOL CNodeInstrPatchRoot::Populate() {
    if (!InsertNode(new CNodeInstrPatch(m_context, m_tree, m_instrument, m_bank, -1), m_item, TVI_LAST)) return TRUE;
    std::vector<LONG> patches;
    for (const auto& [key, list] : m_instrument->NoteMap()) {
        // The bank is in the low 16 bits of the key and the patch in the high 16: 0x00050003 is
        // bank 3, patch 5. The casts to SHORT turn 0xFFFF back into -1, whose row already exists.
        SHORT bank = static_cast<SHORT>(key & 0xFFFF), patch = static_cast<SHORT>(key >> 16);
        if (bank == static_cast<SHORT>(m_bank) && patch != -1) patches.push_back(patch);
    }
    // The map covers all banks and is not relied on for patch order; placeRow needs the rows
    // ascending.
    std::sort(patches.begin(), patches.end());
    for (LONG p : patches)
        if (!InsertNode(new CNodeInstrPatch(m_context, m_tree, m_instrument, m_bank, p), m_item, TVI_LAST)) break;
    return TRUE;
}

void CNodeInstrPatchRoot::GetLabel(WCHAR* buffer, int length) { CopyLabelText(buffer, LoadResString(28030), length); }
int CNodeInstrPatchRoot::GetImage(UINT state) { return FolderImage(m_context, state); }
CString CNodeInstrPatchRoot::GetChildKindName() { return LoadResString(28031); }

void CNodeInstrPatchRoot::InsertChild() {
    if (!m_instrument->NoteMap().empty()) {
        BeepRefused();
        ExpandNode(this);
        return;
    }
    startNewRow(new CNodeInstrPatch(m_context, m_tree, m_instrument, m_bank, 0), m_item, TVI_FIRST, &m_context->newPatch);
}

BOOL CNodeInstrPatchRoot::CanAcceptDrop(CTreeViewNode* dragged) { return droppedList(dragged, NameKind::Note) != nullptr; }

void CNodeInstrPatchRoot::AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) {
    if (HTREEITEM item = SetPatchList(-1, droppedList(dragged, NameKind::Note), TRUE)) *select = item;
}

// Works as SetBankList does, with the bank fixed by the folder: an optional question, then the
// instrument, then the row.
HTREEITEM CNodeInstrPatchRoot::SetPatchList(LONG patch, CNameList* list, BOOL ask) {
    if (ask) {
        CPatchNumberDlg dlg(CWnd::FromHandle(m_context->dialog));
        dlg.m_value = patch;
        if (dlg.DoModal() != IDOK) return nullptr;
        patch = dlg.m_value;
    }
    m_instrument->SetNoteNames(static_cast<SHORT>(m_bank), static_cast<SHORT>(patch), list);
    return placeRow<CNodeInstrPatch>(this, patch,
                                     [&] { return new CNodeInstrPatch(m_context, m_tree, m_instrument, m_bank, patch); });
}

void CNodeInstrPatch::GetLabel(WCHAR* buffer, int length) {
    CopyLabelText(buffer,
                  numbered(m_patch, nameOf(m_instrument->GetNoteNames(static_cast<SHORT>(m_bank), static_cast<SHORT>(m_patch)))),
                  length);
}

int CNodeInstrPatch::GetImage(UINT) { return m_context->Image(10413); }

void CNodeInstrPatch::OnEndLabelEdit(LPCWSTR text) {
    InstrumentEditorContext* c = m_context;
    std::vector<WCHAR> copy(text, text + CString(text).GetLength() + 1);
    LONG number = 0;
    LPCWSTR name = nullptr;
    CNameList* list = nullptr;
    // As for banks, but the number may go up to 127 only and the name must be that of a note list.
    if (!ParseNumberedLabel(copy.data(), &number, -1, 127, &name) || !FindNameList(GetNoteNameLists(), name, &list)) {
        BeepRefused();
        OnCancelLabelEdit();
        return;
    }
    bool pending = c->newPatch;
    auto* root = dynamic_cast<CNodeInstrPatchRoot*>(NodeFromItem(m_tree, GetParentItem(this)));
    // Read before the row can be deleted. Changing 10 to 12 moves the list to patch 12 and clears
    // patch 10, while a pending row has nothing to clear.
    LONG old = m_patch;
    HTREEITEM item = root ? root->SetPatchList(number, list, FALSE) : nullptr;
    if (item) SendMessageW(m_tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    if (old != -1 && old != number) {
        // A renumbered patch keeps nothing under its old number.
        if (!pending) m_instrument->SetNoteNames(static_cast<SHORT>(m_bank), static_cast<SHORT>(old), nullptr);
        DeleteNodeItem(this);
    }
    c->newPatch = false;
}

void CNodeInstrPatch::OnCancelLabelEdit() {
    if (!m_context->newPatch) return;
    m_context->newPatch = false;
    DeleteNodeItem(this);
}

// The next patch must not pass 127 and must have no entry in this bank yet.
BOOL CNodeInstrPatch::CanInsertSibling() { return m_patch < 127 && !hasNoteEntry(m_instrument, m_bank, m_patch + 1); }
CString CNodeInstrPatch::GetSiblingKindName() { return LoadResString(28031); }

void CNodeInstrPatch::InsertSibling() {
    startNewRow(new CNodeInstrPatch(m_context, m_tree, m_instrument, m_bank, m_patch + 1), GetParentItem(this), m_item,
                &m_context->newPatch);
}

void CNodeInstrPatch::Delete() {
    SHORT bank = static_cast<SHORT>(m_bank);
    // The "*" patch goes back to the default note names instead of disappearing; other patches
    // lose their entry and their row.
    if (m_patch == -1) {
        CNameList* fallback = GetDefaultNoteNames();
        m_instrument->SetNoteNames(bank, -1, fallback);
        if (fallback) fallback->Release();
        RefreshNodeRow(this);
        return;
    }
    m_instrument->SetNoteNames(bank, static_cast<SHORT>(m_patch), nullptr);
    DeleteNodeItem(this);
}

void CNodeInstrPatch::AddMenuItems(HMENU menu, UINT firstId) {
    appendDrumItem(menu, firstId, m_instrument->IsDrumPatch(static_cast<SHORT>(m_bank), static_cast<SHORT>(m_patch)));
}

void CNodeInstrPatch::OnMenuCommand(UINT, UINT) {
    SHORT bank = static_cast<SHORT>(m_bank), patch = static_cast<SHORT>(m_patch);
    m_instrument->SetDrumPatch(bank, patch, !m_instrument->IsDrumPatch(bank, patch));
}

BOOL CNodeInstrPatch::CanAcceptDrop(CTreeViewNode* dragged) { return droppedList(dragged, NameKind::Note) != nullptr; }

void CNodeInstrPatch::AcceptDrop(CTreeViewNode* dragged, HTREEITEM*) {
    if (auto* root = dynamic_cast<CNodeInstrPatchRoot*>(NodeFromItem(m_tree, GetParentItem(this))))
        root->SetPatchList(m_patch, droppedList(dragged, NameKind::Note), TRUE);
}

// ---- the lists an instrument uses, and its bank-select method ----
void CNodeInstrListSlot::GetLabel(WCHAR* buffer, int length) {
    CString text;
    switch (m_slot) {
    case Controllers: text = CString(LoadResString(28047)) + nameOf(m_instrument->GetControllerNames()); break;
    case Rpns: text = CString(LoadResString(28048)) + nameOf(m_instrument->GetRPNNames()); break;
    case Nrpns: text = CString(LoadResString(28049)) + nameOf(m_instrument->GetNRPNNames()); break;
    case BankSelect: text = CString(LoadResString(28050)) + BankSelLabel(m_instrument->GetBankSelMethod()); break;
    }
    CopyLabelText(buffer, text, length);
}

int CNodeInstrListSlot::GetImage(UINT) {
    // The table is indexed by m_slot, so its order has to follow the order of the slot values.
    static const int icons[] = {10403, 10422, 10416, 10409};
    return m_context->Image(icons[m_slot]);
}

// Each slot takes only its own kind of list, and the bank-select slot only a method node.
BOOL CNodeInstrListSlot::CanAcceptDrop(CTreeViewNode* dragged) {
    switch (m_slot) {
    case Controllers: return droppedList(dragged, NameKind::Controller) != nullptr;
    case Rpns: return droppedList(dragged, NameKind::Rpn) != nullptr;
    case Nrpns: return droppedList(dragged, NameKind::Nrpn) != nullptr;
    case BankSelect: return dynamic_cast<CNodeBankSelMethod*>(dragged) != nullptr;
    }
    return FALSE;
}

// Relies on CanAcceptDrop having agreed to the same node: the static_cast for the bank-select slot
// is valid only after the dynamic_cast there has succeeded, and a list of the wrong kind would be
// passed on as null.
void CNodeInstrListSlot::AcceptDrop(CTreeViewNode* dragged, HTREEITEM*) {
    switch (m_slot) {
    case Controllers: m_instrument->SetControllerNames(droppedList(dragged, NameKind::Controller)); break;
    case Rpns: m_instrument->SetRPNNames(droppedList(dragged, NameKind::Rpn)); break;
    case Nrpns: m_instrument->SetNRPNNames(droppedList(dragged, NameKind::Nrpn)); break;
    case BankSelect: m_instrument->m_bankSelMethod = static_cast<CNodeBankSelMethod*>(dragged)->Value(); break;
    }
    RefreshNodeRow(this);
}
