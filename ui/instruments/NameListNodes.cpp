/*
 * Fills the names tree from the name-list registries and turns label edits, insertions, deletions
 * and drops into changes to the live lists. A root adds the lists that are based on no other; a
 * list node adds its own names and then, by the same route, the lists based on it. List and name
 * nodes hold counted references to their list, while the tree items own the nodes, so removing an
 * item also gives its reference back. A new list or name gets its row first and goes straight into
 * label editing; the context's newList and newName flags mark it as provisional until that edit
 * ends.
 */
#include "ui/instruments/NameListNodes.h"

#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"

#include <vector>

#include "foundation/ResString.h"
#include "midiplugins/instruments/Instrument.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"

namespace {

// The string resources, pictures and list size for one kind. The size goes to NewRealNameList:
// 16384 is 2 to the 14th, the count of RPN or NRPN numbers in MIDI.
struct KindInfo {
    UINT rootLabel, childKind, word;
    int listIcon, nameIcon;
    LONG size;
};
// Indexed by the value of NameKind, so the rows must keep the order of that enum: Rpn is 3 and
// takes the fourth row.
const KindInfo kNameKinds[] = {
    {28032, 28033, 28057, 10417, 10418, 128},
    {28034, 28035, 28058, 10411, 10412, 128},
    {28036, 28037, 28059, 10401, 10402, 128},
    {28038, 28039, 28060, 10420, 10421, 16384},
    {28040, 28041, 28061, 10414, 10415, 16384},
};
const KindInfo& info(NameKind k) { return kNameKinds[static_cast<int>(k)]; }

// Joins the kind's word and a second resource string with a space, the kind first.
CString kindWord(NameKind k, UINT suffix) {
    CString s = LoadResString(info(k).word);
    s += u" ";
    s += LoadResString(suffix);
    return s;
}

void setCaption(HWND caption, LPCWSTR text) {
    if (caption) SetWindowTextW(caption, text);
}

}  // namespace

// A value outside the enum falls through to null, which CNodeRootNames::Populate takes as nothing
// to show.
CNameListRegistry* RegistryOf(NameKind kind) {
    switch (kind) {
    case NameKind::Patch: return GetPatchNameLists();
    case NameKind::Note: return GetNoteNameLists();
    case NameKind::Controller: return GetControllerNameLists();
    case NameKind::Rpn: return GetRPNNameLists();
    case NameKind::Nrpn: return GetNRPNNameLists();
    }
    return nullptr;
}

// The ids are not in numeric order: method 1 has string 28005 and method 2 has 28004. A method
// outside 0..3 gives an empty string.
CString BankSelLabel(LONG method) {
    static const UINT ids[] = {28003, 28005, 28004, 28006};
    return method >= 0 && method <= 3 ? CString(LoadResString(ids[method])) : CString();
}

int FolderImage(const InstrumentEditorContext* c, UINT state) {
    return c->Image((state & TVIS_EXPANDED) ? 10405 : 10404);
}

// ---- the roots of the five registries ----
BOOL CNodeRootNames::Populate() {
    // Lists based on another are left out here, because CNodeNameList::Populate puts them under
    // their base.
    CNameListRegistry* registry = RegistryOf(m_kind);
    if (!registry) return TRUE;
    // Walks a copy, so that nothing done while nodes are inserted can disturb the iteration over
    // the registry.
    std::vector<CNameList*> lists(registry->begin(), registry->end());
    for (CNameList* list : lists)
        if (!list->PeekBasedOn() && !InsertNode(new CNodeNameList(m_context, m_tree, m_kind, list), m_item, TVI_LAST))
            break;
    return TRUE;
}

void CNodeRootNames::GetLabel(WCHAR* buffer, int length) { CopyLabelText(buffer, LoadResString(info(m_kind).rootLabel), length); }
int CNodeRootNames::GetImage(UINT state) { return FolderImage(m_context, state); }
void CNodeRootNames::OnSelected() { setCaption(m_context->namesCaption, LoadResString(info(m_kind).rootLabel)); }
CString CNodeRootNames::GetChildKindName() { return LoadResString(info(m_kind).childKind); }
void CNodeRootNames::InsertChild() { NewNameList(m_context, m_tree, m_item, TVI_FIRST, m_kind); }

// Only a list of the same kind that has a base can be dropped on the root. A list without one
// already stands here, so it is refused.
BOOL CNodeRootNames::CanAcceptDrop(CTreeViewNode* dragged) {
    auto* list = dynamic_cast<CNodeNameList*>(dragged);
    return list && list->Kind() == m_kind && list->List()->PeekBasedOn();
}

// Dropping on the root detaches the list from its base. The static cast relies on CanAcceptDrop
// having said yes, which DropNode asks just before.
void CNodeRootNames::AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) {
    auto* node = static_cast<CNodeNameList*>(dragged);
    CNameList* list = node->List();
    CString text;
    text.Format(LoadResString(28066), list->GetListName());
    if (!m_context->Confirm(text, false)) return;
    list->SetBasedOn(nullptr);
    SelectNodeItem(this);
    // Inserting first keeps a counted reference to the list throughout the move. The new node
    // populates itself, so the names and based lists reappear under it before the old row goes
    // with its children.
    HTREEITEM item = InsertNode(new CNodeNameList(m_context, m_tree, m_kind, list), m_item, TVI_LAST);
    if (item) *select = item;
    DeleteNodeItem(node);
}

// ---- lists ----
CNodeNameList::CNodeNameList(InstrumentEditorContext* c, HWND tree, NameKind kind, CNameList* list)
    : CTreeViewNode(c, tree), m_kind(kind), m_list(list) {
    // Given back in the destructor, which also runs when InsertNode fails and deletes the node.
    m_list->AddRef();
}

CNodeNameList::~CNodeNameList() { m_list->Release(); }

// Own names come first, then the lists based on this one. Inserting a based list populates it in
// turn, so a chain of bases unfolds to its full depth.
BOOL CNodeNameList::Populate() {
    for (LONG n = 0; n < m_list->GetSize(); ++n)
        if (m_list->HasName(n, FALSE) && !InsertNode(new CNodeNameItem(m_context, m_tree, m_kind, m_list, n), m_item, TVI_LAST))
            return TRUE;
    // Generated lists show their names but no based lists; CanAcceptDrop likewise refuses to base
    // anything on them.
    if (m_list->IsGenerated()) return TRUE;
    CNameListRegistry* registry = RegistryOf(m_kind);
    std::vector<CNameList*> lists(registry->begin(), registry->end());
    for (CNameList* other : lists)
        if (other->PeekBasedOn() == m_list && !InsertNode(new CNodeNameList(m_context, m_tree, m_kind, other), m_item, TVI_LAST))
            break;
    return TRUE;
}

void CNodeNameList::GetLabel(WCHAR* buffer, int length) { CopyLabelText(buffer, m_list->GetListName(), length); }
int CNodeNameList::GetImage(UINT) { return m_context->Image(info(m_kind).listIcon); }
void CNodeNameList::OnSelected() { setCaption(m_context->namesCaption, m_list->GetListName()); }
CString CNodeNameList::GetSiblingKindName() { return kindWord(m_kind, 28042); }
CString CNodeNameList::GetChildKindName() { return kindWord(m_kind, 28063); }
void CNodeNameList::InsertSibling() { NewNameList(m_context, m_tree, GetParentItem(this), m_item, m_kind); }

// Compares pointers, not names, so a default list that has been renamed still counts as one and
// stays undeletable.
BOOL CNodeNameList::IsDefaultNameList() const {
    return m_list == PeekDefaultPatchNames() || m_list == PeekDefaultNoteNames() || m_list == PeekDefaultControllerNames() ||
           m_list == PeekDefaultRPNNames() || m_list == PeekDefaultNRPNNames();
}

void CNodeNameList::OnEndLabelEdit(LPCWSTR text) {
    if (m_list->IsGenerated()) return;
    bool pending = m_context->newList;
    // Unchanged text ends the edit of an existing list here. A pending new list goes on, so that
    // newList is cleared whichever way its edit turns out.
    if (!pending && CString(text).Compare(m_list->GetListName()) == 0) return;
    CNameListRegistry* registry = RegistryOf(m_kind);
    if (FindNameList(registry, text, nullptr)) {
        // Copied to a local because OnCancelLabelEdit may delete this node, after which m_context
        // can no longer be read.
        InstrumentEditorContext* c = m_context;
        OnCancelLabelEdit();  // deletes a pending new list's node, this one
        c->Warn(28002);
        return;
    }
    m_list->SetListName(text);
    // Must follow SetListName: the rows have callback text, so the tree asks the nodes for their
    // labels while it sorts.
    SendMessageW(m_tree, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(GetParentItem(this)));
    OnSelected();
    // Out and in again, so that the registry stays in name order.
    RemoveNameList(registry, m_list);
    // The node's own reference is held across the removal and this call.
    AddNameList(registry, m_list);
    m_context->newList = false;
}

// Matters only for a new list, which is taken away again with its row. Giving up the rename of an
// existing list changes nothing.
void CNodeNameList::OnCancelLabelEdit() {
    if (!m_context->newList) return;
    m_context->newList = false;
    CNameList* list = m_list;
    DeleteNodeItem(this);  // this node is gone now
    list->Destroy();
}

// The first name added here gets number 0. If 0 is taken, the branch opens to show the names, and
// further numbers come from InsertSibling on one of them.
void CNodeNameList::InsertChild() {
    if (m_list->HasName(0, FALSE)) {
        BeepRefused();
        ExpandNode(this);
        return;
    }
    NewNameItem(m_context, m_tree, m_item, TVI_FIRST, m_kind, m_list, 0);
}

void CNodeNameList::Delete() {
    BeepRefused();
    if (!m_context->Confirm(LoadResString(28010), false)) return;
    // Asked before the list is destroyed, because the answer is needed twice: for the second
    // question and for the repaint at the end.
    bool used = IsNameListUsed(m_list);
    if (used) {
        BeepStop();
        if (!m_context->Confirm(LoadResString(28011), true)) return;
    }
    // Both pointers are copied since DeleteNodeItem ends this node and its members.
    CNameList* list = m_list;
    InstrumentEditorContext* c = m_context;
    DeleteNodeItem(this);
    list->Destroy();
    if (used && c->instrumentsTree) InvalidateRect(c->instrumentsTree, nullptr, TRUE);
}

// The target must have no base itself. With B based on A, a list C can go on A but not on B. This
// also rules out loops: A cannot be dropped on B.
BOOL CNodeNameList::CanAcceptDrop(CTreeViewNode* dragged) {
    auto* other = dynamic_cast<CNodeNameList*>(dragged);
    return other && other != this && other->Kind() == m_kind && !other->List()->IsGenerated() && !m_list->IsGenerated() &&
           !m_list->PeekBasedOn();
}

void CNodeNameList::AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) {
    auto* node = static_cast<CNodeNameList*>(dragged);
    CNameList* list = node->List();
    // Already based on this list, so there is nothing to ask or to move.
    if (list->PeekBasedOn() == m_list) return;
    CString text;
    text.Format(LoadResString(28067), list->GetListName(), m_list->GetListName());
    if (!m_context->Confirm(text, false)) return;
    list->SetBasedOn(m_list);
    SelectNodeItem(this);
    // Same order as in the root's AcceptDrop: the new row takes its reference before the old row
    // gives its own up.
    HTREEITEM item = InsertNode(new CNodeNameList(m_context, m_tree, m_kind, list), m_item, TVI_LAST);
    if (item) *select = item;
    DeleteNodeItem(node);
}

namespace {

// The parameters are the lParam values set by InsertNode, so they must be cast back to
// CTreeViewNode first and only then narrowed to a name item.
int CALLBACK compareItemKeys(LPARAM a, LPARAM b, LPARAM) {
    auto* x = dynamic_cast<CNodeNameItem*>(reinterpret_cast<CTreeViewNode*>(a));
    auto* y = dynamic_cast<CNodeNameItem*>(reinterpret_cast<CTreeViewNode*>(b));
    if (x && y) return x->Number() < y->Number() ? -1 : x->Number() > y->Number() ? 1 : 0;
    // Names before the lists based on this one; those keep their order.
    return x ? -1 : y ? 1 : 0;
}

}  // namespace

// Sorts by number because sorting by label would put "10 = ..." before "2 = ...".
void CNodeNameList::SortNameItems() {
    TVSORTCB sort = {m_item, compareItemKeys, 0};
    SendMessageW(m_tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
}

// The list enters the registry before it has a row. If it cannot be added, it is destroyed and no
// node is made.
void NewNameList(InstrumentEditorContext* c, HWND tree, HTREEITEM parent, HTREEITEM after, NameKind kind) {
    CNameListRegistry* registry = RegistryOf(kind);
    CNameList* list = NewRealNameList(info(kind).size, LoadResString(28056));
    if (!list || !AddNameList(registry, list)) {
        if (list) list->Destroy();
        BeepRefused();
        return;
    }
    auto* node = new CNodeNameList(c, tree, kind, list);
    if (!InsertNode(node, parent, after)) return;
    SelectNodeItem(node);
    // Must be set before the edit starts, so that OnEndLabelEdit or OnCancelLabelEdit knows the
    // list is provisional.
    c->newList = true;
    StartLabelEdit(node);
}

// ---- names ----
CNodeNameItem::CNodeNameItem(InstrumentEditorContext* c, HWND tree, NameKind kind, CNameList* list, LONG number)
    : CTreeViewNode(c, tree), m_kind(kind), m_list(list), m_number(number) {
    m_list->AddRef();
}

CNodeNameItem::~CNodeNameItem() { m_list->Release(); }

// The "number = name" layout is what ParseNumberedLabel reads back when the label has been edited.
void CNodeNameItem::GetLabel(WCHAR* buffer, int length) {
    CString text;
    text.Format(u"%u = %s", static_cast<unsigned>(m_number), m_list->GetName(m_number).GetString());
    CopyLabelText(buffer, text, length);
}

int CNodeNameItem::GetImage(UINT) { return m_context->Image(info(m_kind).nameIcon); }
void CNodeNameItem::OnSelected() { setCaption(m_context->namesCaption, m_list->GetListName()); }
CString CNodeNameItem::GetSiblingKindName() { return LoadResString(28043); }

// Preselects the name and leaves the number alone. In "12 = Strings" the '=' is at 3, so the
// selection starts at 5, on the S; the minimum with the length covers a label that ends right
// after the '='.
void CNodeNameItem::OnBeginLabelEdit(HWND edit) {
    int length = GetWindowTextLengthW(edit);
    std::vector<WCHAR> text(static_cast<size_t>(length) + 1);
    GetWindowTextW(edit, text.data(), length + 1);
    int eq = 0;
    while (eq < length && text[static_cast<size_t>(eq)] != u'=') ++eq;
    // Posted, so that it comes after the box's own choice of the whole text.
    if (eq < length) PostMessageW(edit, EM_SETSEL, static_cast<WPARAM>(std::min(eq + 2, length)), -1);
}

// The number can be edited as well as the name, which moves the name to another number. In a list
// of 128, "130 = X" is refused because the highest number is 127.
void CNodeNameItem::OnEndLabelEdit(LPCWSTR text) {
    if (m_list->IsGenerated()) return;
    // A writable copy, since ParseNumberedLabel cuts the text in place. The name it returns points
    // into this buffer, which must therefore live to the end of the method.
    std::vector<WCHAR> copy(text, text + CString(text).GetLength() + 1);
    LONG number = 0;
    LPCWSTR name = nullptr;
    InstrumentEditorContext* c = m_context;
    if (!ParseNumberedLabel(copy.data(), &number, 0, m_list->GetSize() - 1, &name)) {
        BeepRefused();
        OnCancelLabelEdit();  // may delete this node
        return;
    }
    // Same number: the row stays where it is and a repaint fetches the new text.
    if (number == m_number) {
        m_list->SetName(number, name);
        RefreshNodeRow(this);
    } else {
        // Clears the old number and then overwrites whatever the new number was called.
        m_list->SetName(m_number, u"");
        m_list->SetName(number, name);
        HTREEITEM parent = GetParentItem(this);
        // Looked up now, because this node's item is gone by the time the names are sorted.
        auto* owner = dynamic_cast<CNodeNameList*>(NodeFromItem(m_tree, parent));
        // A row already showing the new number goes: the list has one name per number.
        ForEachChildNode(m_tree, parent, [&](CTreeViewNode* n, HTREEITEM) {
            auto* item = dynamic_cast<CNodeNameItem*>(n);
            if (item && item != this && item->Number() == number) DeleteNodeItem(item);
            return true;
        });
        // An empty name, as in "5 = ", leaves nothing to show, so the old row goes without a
        // successor.
        if (!*name) {
            DeleteNodeItem(this);
        } else {
            // A fresh node carries the new number. It is selected before the old row goes, so the
            // selection does not jump to a neighbour.
            auto* moved = new CNodeNameItem(c, m_tree, m_kind, m_list, number);
            if (InsertNode(moved, parent, TVI_LAST)) SelectNodeItem(moved);
            DeleteNodeItem(this);
            if (owner) owner->SortNameItems();
        }
    }
    // Goes through the local, as this node has been deleted if the number changed.
    c->newName = false;
}

// NewNameItem wrote nothing into the list, so removing the row undoes the insertion completely.
void CNodeNameItem::OnCancelLabelEdit() {
    if (!m_context->newName) return;
    m_context->newName = false;
    DeleteNodeItem(this);
}

// Offers just the following number and does not search for a gap. After 127 in a list of 128 there
// is none, so it beeps.
void CNodeNameItem::InsertSibling() {
    if (m_list->HasName(m_number + 1, FALSE) || m_number + 1 >= m_list->GetSize()) {
        BeepRefused();
        return;
    }
    NewNameItem(m_context, m_tree, GetParentItem(this), m_item, m_kind, m_list, m_number + 1);
}

// Setting an empty name is what clears a number in the list; the row then goes without a question.
void CNodeNameItem::Delete() {
    m_list->SetName(m_number, u"");
    DeleteNodeItem(this);
}

// Only the row is made here. The list gets the name in OnEndLabelEdit, and until then newName lets
// a cancelled edit drop the row.
void NewNameItem(InstrumentEditorContext* c, HWND tree, HTREEITEM parent, HTREEITEM after, NameKind kind, CNameList* list,
                 LONG number) {
    auto* node = new CNodeNameItem(c, tree, kind, list, number);
    if (!InsertNode(node, parent, after)) return;
    SelectNodeItem(node);
    c->newName = true;
    StartLabelEdit(node);
}

// ---- bank-select methods ----
BOOL CNodeRootBankSel::Populate() {
    // The values 0..3 are the ones BankSelLabel has labels for.
    for (LONG v = 0; v < 4; ++v)
        if (!InsertNode(new CNodeBankSelMethod(m_context, m_tree, v), m_item, TVI_LAST)) break;
    return TRUE;
}

void CNodeRootBankSel::GetLabel(WCHAR* buffer, int length) { CopyLabelText(buffer, LoadResString(28044), length); }
int CNodeRootBankSel::GetImage(UINT state) { return FolderImage(m_context, state); }
void CNodeBankSelMethod::GetLabel(WCHAR* buffer, int length) { CopyLabelText(buffer, BankSelLabel(m_value), length); }
int CNodeBankSelMethod::GetImage(UINT) { return m_context->Image(10409); }
