/*
 * Runs the modal instrument editor: instruments in one tree, name lists in the other, with nodes
 * that change the live definitions directly. A snapshot taken before the dialog opens serves as
 * the undo, and any result but IDOK restores it. Menu commands, keys and tree notifications become
 * calls on the selected node; inserting, deleting and renaming first ask the node's matching Can
 * method. The window handles, the drag state and the label-edit flag sit in m_context, which the
 * nodes and drag functions share. OK saves the definitions first and closes only when that
 * succeeded.
 */
#include "ui/instruments/InstrumentTreeDlg.h"

#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"

#include "foundation/PathUtil.h"
#include "foundation/ResString.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "seqengine/InstrMgrHostApp.h"
#include "ui/instruments/InstrumentImport.h"
#include "ui/instruments/InstrumentNodes.h"
#include "ui/instruments/NameListNodes.h"

namespace {

// The control ids of the two trees, their captions and the import button in the dialog template.
constexpr int kInstrumentsTree = 9602, kNamesTree = 9603, kInstrumentsCaption = 9604, kNamesCaption = 9605, kImport = 9610;
// The node icons in the order they join the image list.
constexpr int kIcons[] = {10404, 10405, 10409, 10410, 10417, 10419, 10418, 10411, 10413, 10412,
                          10401, 10403, 10402, 10420, 10422, 10421, 10414, 10416, 10415};

// Passes the variable arguments on as a va_list, so the host does the formatting. Does nothing
// without a host, which lets callers skip the test.
void setStatus(IInstrMgrHostApp* host, LPCWSTR format, ...) {
    if (!host) return;
    va_list args;
    va_start(args, format);
    host->SetStatusText(format, args);
    va_end(args);
}

// Redrawing off while it lives; on again and the window repainted at its end.
class CRedrawLock {
public:
    // WM_SETREDRAW is a switch and not a counter, so two locks on the same window must not nest:
    // the inner one's end would turn drawing on too early.
    CRedrawLock(HWND window, UINT flags) : m_window(window), m_flags(flags) { SendMessageW(window, WM_SETREDRAW, FALSE, 0); }
    ~CRedrawLock() {
        SendMessageW(m_window, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(m_window, nullptr, nullptr, m_flags);
    }
    CRedrawLock(const CRedrawLock&) = delete;
    CRedrawLock& operator=(const CRedrawLock&) = delete;

private:
    HWND m_window;
    UINT m_flags;
};

}  // namespace

CInstrumentTreeDlg::CInstrumentTreeDlg(InstrumentEditorServices& services, CInstrument* select, CWnd* parent)
    : CDialog(10425, parent), m_context(services), m_select(select) {}

INT_PTR CInstrumentTreeDlg::DoModal() {
    // Must come before the dialog runs, because nodes write to the definitions as soon as the user
    // edits.
    m_snapshot.Take();
    INT_PTR result = CDialog::DoModal();
    // The nodes are gone with the window; what the user did is put back unless OK kept it.
    if (result != IDOK) m_snapshot.Restore();
    return result;
}

BOOL CInstrumentTreeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_context.dialog = m_hWnd;
    m_context.instrumentsTree = ::GetDlgItem(m_hWnd, kInstrumentsTree);
    m_context.namesTree = ::GetDlgItem(m_hWnd, kNamesTree);
    m_context.instrumentsCaption = ::GetDlgItem(m_hWnd, kInstrumentsCaption);
    m_context.namesCaption = ::GetDlgItem(m_hWnd, kNamesCaption);
    SetWindowTextW(m_context.instrumentsCaption, u"");
    SetWindowTextW(m_context.namesCaption, u"");
    // Starts with room for one image and grows by one as icons are added.
    m_images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    HINSTANCE resources = AfxGetResourceHandle();
    for (int id : kIcons) {
        HICON icon = reinterpret_cast<HICON>(LoadImageW(resources, MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
        // Maps the resource id to the index the image list really gave. If 10405 failed to load,
        // it would get -1 and the next icon, 10409, index 1, so the position in kIcons must not be
        // used as the image index.
        m_context.images[id] = icon && m_images ? ImageList_AddIcon(m_images, icon) : -1;
        // The image list holds its own copy, and an icon loaded without LR_SHARED has to be
        // destroyed by its loader.
        if (icon) DestroyIcon(icon);
    }
    for (HWND tree : {m_context.instrumentsTree, m_context.namesTree})
        SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(m_images));
    // Needs the tree handles and the image table filled in above. It must also precede the
    // selection, which searches the nodes it makes.
    BuildRootNodes();
    SelectInstrumentNode();
    return TRUE;
}

void CInstrumentTreeDlg::BuildRootNodes() {
    InstrumentEditorContext* c = &m_context;
    HWND left = c->instrumentsTree, right = c->namesTree;
    auto* root = new CNodeRootInstruments(c, left);
    // Expanded at once so that the instruments are there to be seen and searched. The roots of the
    // names tree stay closed.
    if (InsertNode(root, TVI_ROOT, TVI_LAST)) ExpandNode(root);
    for (NameKind kind : {NameKind::Patch, NameKind::Note, NameKind::Controller, NameKind::Rpn, NameKind::Nrpn})
        InsertNode(new CNodeRootNames(c, right, kind), TVI_ROOT, TVI_LAST);
    InsertNode(new CNodeRootBankSel(c, right), TVI_ROOT, TVI_LAST);
}

// Looks only at the direct children of the first root item, where the instruments are. Without an
// instrument to select, or when none matches, the selection stays as it is.
void CInstrumentTreeDlg::SelectInstrumentNode() {
    if (!m_select) return;
    HWND tree = m_context.instrumentsTree;
    ForEachChildNode(tree, FirstChildItem(tree, TVI_ROOT), [&](CTreeViewNode* node, HTREEITEM item) {
        auto* instrument = dynamic_cast<CNodeInstr*>(node);
        // The callback returns true to go on to the next node and false to stop at the match.
        if (!instrument || instrument->Instrument() != m_select) return true;
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        return false;
    });
}

HWND CInstrumentTreeDlg::FocusedTree() const {
    HWND focus = ::GetFocus();
    // During a label edit the focus is in the edit box, a child of the tree, so the parent is
    // compared too.
    for (HWND tree : {m_context.instrumentsTree, m_context.namesTree})
        if (focus == tree || (focus && ::GetParent(focus) == tree)) return tree;
    return nullptr;
}

void CInstrumentTreeDlg::ContextMenu(POINT screen) {
    HWND tree = nullptr;
    HTREEITEM item = nullptr;
    // The point comes in screen coordinates and is converted afresh for each tree. TVHT_ONITEM
    // limits the hit to an item's icon or text; a click beside it opens no menu.
    for (HWND t : {m_context.instrumentsTree, m_context.namesTree}) {
        TVHITTESTINFO hit = {};
        hit.pt = screen;
        ::ScreenToClient(t, &hit.pt);
        auto h = reinterpret_cast<HTREEITEM>(SendMessageW(t, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (h && (hit.flags & TVHT_ONITEM)) {
            tree = t;
            item = h;
            break;
        }
    }
    if (!tree) return;
    // Selection and focus must be set before the menu opens: the chosen command arrives later as
    // WM_COMMAND, and RunCommand finds its node through the focused tree and its selected item.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    ::SetFocus(tree);
    CTreeViewNode* node = NodeFromItem(tree, item);
    if (!node) return;
    HMENU menu = CreatePopupMenu();
    CString text;
    text.Format(LoadResString(28064), node->GetSiblingKindName().GetString());
    AppendMenuW(menu, MF_STRING | (node->CanInsertSibling() ? 0 : MF_GRAYED), 10000, text);
    // Left out altogether when the node takes no children, while the other editing entries stay in
    // place and are greyed.
    if (node->CanInsertChild()) {
        text.Format(LoadResString(28065), node->GetChildKindName().GetString());
        AppendMenuW(menu, MF_STRING, 10001, text);
    }
    AppendMenuW(menu, MF_STRING | (node->CanDelete() ? 0 : MF_GRAYED), 10002, LoadResString(28021));
    AppendMenuW(menu, MF_STRING | (node->CanEditLabel() ? 0 : MF_GRAYED), 10003, LoadResString(28062));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Command and text ids run in step: k = 0 gives 10004 with text 28022 and k = 3 gives 10007
    // with text 28025. RunCommand takes them as expand, expand all below, collapse and collapse
    // all below.
    for (UINT k = 0; k < 4; ++k) AppendMenuW(menu, MF_STRING, 10004 + k, LoadResString(28022 + k));
    node->AddMenuItems(menu, kFirstNodeCommand);
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
    DestroyMenu(menu);
}

bool CInstrumentTreeDlg::RunCommand(UINT id) {
    HWND tree = FocusedTree();
    CTreeViewNode* node = nullptr;
    // Reports the command as handled even when there is no node to act on, so it goes no further.
    if (!tree || !GetSelectedNode(tree, &node, nullptr)) return true;
    switch (id) {
    case 10000:
        if (node->CanInsertSibling()) node->InsertSibling();
        break;
    case 10001:
        if (node->CanInsertChild()) {
            // Opened first, so that the existing children are in place before the new one joins
            // them.
            ExpandNode(node);
            node->InsertChild();
        }
        break;
    case 10002:
        if (node->CanDelete()) node->Delete();
        break;
    case 10003:
        if (node->CanEditLabel()) StartLabelEdit(node);
        break;
    case 10004: ExpandNode(node); break;
    case 10006: CollapseNode(node); break;
    case 10005:
    case 10007: {
        HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        {
            // The inner block ends the lock, and so repaints the tree, before the node is selected
            // and scrolled into view.
            CRedrawLock lock(tree, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            if (id == 10005) ExpandSubtree(node);
            else CollapseSubtree(node);
        }
        SelectNodeItem(node);
        SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(node->Item()));
        SetCursor(old);
        break;
    }
    default:
        // Ids from kFirstNodeCommand on belong to the node that added them, so their meaning
        // depends on the selected node's type.
        if (id >= kFirstNodeCommand && id <= 10058) node->OnMenuCommand(id, kFirstNodeCommand);
        break;
    }
    return true;
}

BOOL CInstrumentTreeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    // The whole range is taken here, whether it comes from a menu or an accelerator. The upper end
    // matches the last id RunCommand hands to a node.
    if (id >= 10000 && id <= 10058) return RunCommand(id);
    if (id == kImport && HIWORD(wParam) == BN_CLICKED) {
        ::SetFocus(m_context.instrumentsTree);
        // Both trees are rebuilt only when the import reports success; otherwise their nodes and
        // open branches stay untouched.
        if (ImportInstrumentsFromFile(&m_context, m_hWnd)) Rebuild();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CInstrumentTreeDlg::Rebuild() {
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    {
        // One lock for each tree, both released at the end of the block, after the new roots are
        // in. The wait cursor stays until that repaint is done.
        CRedrawLock left(m_context.instrumentsTree, RDW_INVALIDATE | RDW_ERASE);
        CRedrawLock right(m_context.namesTree, RDW_INVALIDATE | RDW_ERASE);
        for (HWND tree : {m_context.instrumentsTree, m_context.namesTree})
            SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        BuildRootNodes();
    }
    SetCursor(old);
}

void CInstrumentTreeDlg::TreeKey(HWND tree, UINT vk) {
    CTreeViewNode* node = nullptr;
    // The result is not tested, so node stays null when nothing is selected; each editing key
    // below checks for that.
    GetSelectedNode(tree, &node, nullptr);
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    switch (vk) {
    case VK_INSERT:
        // Shift+Insert adds a child and plain Insert a sibling. There is no falling back from one
        // to the other: if the node refuses the one asked for, the key only beeps.
        if (node && shift && node->CanInsertChild()) node->InsertChild();
        else if (node && !shift && node->CanInsertSibling()) node->InsertSibling();
        else BeepRefused();
        break;
    case VK_DELETE:
        if (node && node->CanDelete()) node->Delete();
        else BeepRefused();
        break;
    case VK_F2:
        if (node && node->CanEditLabel()) StartLabelEdit(node);
        else BeepRefused();
        break;
    // Ctrl switches a drag between its two modes, so the cursor is brought up to date as soon as
    // the key goes down.
    case VK_CONTROL: UpdateDragCursor(&m_context); break;
    case VK_ESCAPE: CancelNodeDrag(&m_context); break;
    default: break;
    }
}

BOOL CInstrumentTreeDlg::PreTranslateMessage(MSG* pMsg) {
    // The trees tell of key presses only: releasing Ctrl over either must bring the move
    // picture back too.
    if (pMsg->message == WM_KEYUP && pMsg->wParam == VK_CONTROL && m_context.drag.dragging) UpdateDragCursor(&m_context);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CInstrumentTreeDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    HWND tree = header->hwndFrom;
    // Notifications from other controls go straight to the base class; what follows may assume one
    // of the two trees.
    if (tree != m_context.instrumentsTree && tree != m_context.namesTree) return CDialog::OnNotify(wParam, lParam, pResult);
    // The common tree handling has first call. Only what it leaves unanswered reaches the switch,
    // with the result reset to 0.
    if (OnTreeNotify(&m_context, header, pResult)) return TRUE;
    *pResult = 0;
    switch (header->code) {
    case TVN_BEGINLABELEDITW: {
        auto* di = reinterpret_cast<NMTVDISPINFOW*>(header);
        CTreeViewNode* node = reinterpret_cast<CTreeViewNode*>(di->item.lParam);
        // TRUE as the result tells the tree to call the edit off.
        if (!node || !node->CanEditLabel()) {
            *pResult = TRUE;
            return TRUE;
        }
        // From here until the edit ends, OK and Cancel act on the label and not on the dialog.
        m_context.labelEdit = true;
        // The box is made after the notification; the node sees it once it exists.
        PostMessageW(m_hWnd, WM_APP + 47, 0, reinterpret_cast<LPARAM>(node->Item()));
        return TRUE;
    }
    case TVN_ENDLABELEDITW: {
        auto* di = reinterpret_cast<NMTVDISPINFOW*>(header);
        m_context.labelEdit = false;
        CTreeViewNode* node = NodeFromItem(tree, di->item.hItem);
        if (node) {
            // A null text means the edit was cancelled; an empty string is still a finished edit
            // and goes to the node as such.
            if (di->item.pszText) node->OnEndLabelEdit(di->item.pszText);
            else node->OnCancelLabelEdit();
        }
        // The nodes answer from the definitions; the item keeps no text of its own.
        *pResult = FALSE;
        return TRUE;
    }
    case TVN_BEGINDRAGW:
        // Passes the tree where the drag began and then the other one, so a drag can start on
        // either side.
        BeginNodeDrag(&m_context, tree, tree == m_context.instrumentsTree ? m_context.namesTree : m_context.instrumentsTree,
                      header);
        return TRUE;
    case TVN_KEYDOWN: TreeKey(tree, reinterpret_cast<NMTVKEYDOWN*>(header)->wVKey); return TRUE;
    default: return CDialog::OnNotify(wParam, lParam, pResult);
    }
}

LRESULT CInstrumentTreeDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_APP + 47: {
        // The edit box of the label whose edit began.
        for (HWND tree : {m_context.instrumentsTree, m_context.namesTree}) {
            // Only the tree being edited has an edit control, and the test below skips the other.
            // If the edit has already ended, neither has one and the message does nothing.
            HWND edit = reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0));
            CTreeViewNode* node = NodeFromItem(tree, reinterpret_cast<HTREEITEM>(lParam));
            if (edit && node) node->OnBeginLabelEdit(edit);
        }
        return 0;
    }
    case WM_CONTEXTMENU: ContextMenu({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    case WM_MOUSEMOVE:
        // The drag cases end in break, so the base class sees these messages as well.
        if (m_context.drag.dragging) DragOverNodes(&m_context, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
    case WM_LBUTTONUP:
        if (m_context.drag.dragging) DropNode(&m_context);
        break;
    // Windows sends this when a modal state has to end, for example when another window opens over
    // the dialog; a drag must not outlast it.
    case WM_CANCELMODE: CancelNodeDrag(&m_context); break;
    case WM_KEYDOWN:
        if (wParam == VK_CONTROL) UpdateDragCursor(&m_context);
        if (wParam == VK_ESCAPE) CancelNodeDrag(&m_context);
        break;
    case WM_KEYUP:
        if (wParam == VK_CONTROL) UpdateDragCursor(&m_context);
        break;
    case WM_DESTROY: {
        // The drag ends first, while the nodes it may refer to still exist.
        CancelNodeDrag(&m_context);
        HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // WM_DESTROY reaches the dialog before its child windows are destroyed, so the trees can
        // still be emptied in an orderly way and their delete notifications still arrive here. The
        // handles are cleared only afterwards, since OnNotify recognises the trees by them.
        for (HWND tree : {m_context.instrumentsTree, m_context.namesTree})
            if (tree) SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
        m_context.instrumentsTree = m_context.namesTree = nullptr;
        // A tree view does not destroy the image list set on it, so the dialog does, once no items
        // use it.
        if (m_images) ImageList_Destroy(m_images);
        m_images = nullptr;
        SetCursor(old);
        break;
    }
    default: break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

// The message's flag means cancel, hence the reversal of keep. The tree sends TVN_ENDLABELEDIT
// before the call returns, so the node has taken or dropped the text by then. A tree with no edit
// open ignores the message.
void CInstrumentTreeDlg::EndLabelEdits(bool keep) {
    for (HWND tree : {m_context.instrumentsTree, m_context.namesTree})
        SendMessageW(tree, TVM_ENDEDITLABELNOW, keep ? FALSE : TRUE, 0);
    m_context.labelEdit = false;
}

void CInstrumentTreeDlg::OnOK() {
    // OK during a label edit only accepts the text; closing the dialog takes a second OK.
    if (m_context.labelEdit) {
        EndLabelEdits(true);
        return;
    }
    WCHAR path[MAX_PATH] = {};
    BuildPath(path, MAX_PATH, m_context.services.definitionsFolder, u"MASTER", u"INS");
    IInstrMgrHostApp* host = m_context.services.host;
    setStatus(host, LoadResString(28068), path);
    BOOL saved = SaveAllDefinitions(path);
    // Done before the result is looked at, so the saving message goes away on failure too.
    setStatus(host, nullptr);
    if (!saved) {
        // The old file is kept; the user may try again or cancel.
        CString text;
        text.Format(LoadResString(28070), path);
        m_context.WarnText(text);
        return;
    }
    // The host hears of the change only after a successful save. Closing with IDOK then keeps
    // DoModal from restoring the snapshot.
    if (host) host->DefinitionsChanged();
    CDialog::OnOK();
}

void CInstrumentTreeDlg::OnCancel() {
    // Cancel undoes the innermost thing first: a running drag, then an open label edit, and only
    // with neither of them the dialog itself, which gives up every change made in it.
    if (m_context.drag.dragging) {
        CancelNodeDrag(&m_context);
        return;
    }
    if (m_context.labelEdit) {
        EndLabelEdits(false);
        return;
    }
    CDialog::OnCancel();
}
