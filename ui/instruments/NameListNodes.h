// The names tree: the five name-list registries with their lists, their own names and the lists
// based on them, and the four bank-select methods. Lists and methods are dragged from here.
#pragma once

#include "midiplugins/instruments/NameList.h"
#include "ui/instruments/TreeViewNode.h"

// The values index the kNameKinds table, so a new kind needs a row there at the same position and
// a case in RegistryOf.
enum class NameKind { Patch, Note, Controller, Rpn, Nrpn };

// Returns null for a value outside the enum.
CNameListRegistry* RegistryOf(NameKind kind);
NameKind KindOf(const CNameListRegistry* registry);
// The label of a bank-select method 0..3.
CString BankSelLabel(LONG method);

// The top row of one registry. It holds no list itself: the kind picks the registry, the labels
// and which dragged lists it takes. A list dropped here loses its base.
class CNodeRootNames : public CTreeViewNode {
public:
    CNodeRootNames(InstrumentEditorContext* c, HWND tree, NameKind kind) : CTreeViewNode(c, tree), m_kind(kind) {}
    BOOL Populate() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT state) override;
    void OnSelected() override;
    BOOL CanInsertChild() override { return TRUE; }
    CString GetChildKindName() override;
    void InsertChild() override;
    BOOL CanAcceptDrop(CTreeViewNode* dragged) override;
    void AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) override;

private:
    NameKind m_kind;
};

// One row for a name list, with its names and based lists as children. It keeps the list
// referenced for as long as the row exists, and can be dragged as well as dropped on.
class CNodeNameList : public CTreeViewNode {
public:
    CNodeNameList(InstrumentEditorContext* c, HWND tree, NameKind kind, CNameList* list);
    ~CNodeNameList() override;
    BOOL Populate() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT state) override;
    void OnSelected() override;
    // Generated lists are read-only: no renaming, no new names, no deleting.
    BOOL CanEditLabel() override { return !m_list->IsGenerated(); }
    void OnEndLabelEdit(LPCWSTR text) override;
    void OnCancelLabelEdit() override;
    BOOL CanInsertSibling() override { return TRUE; }
    CString GetSiblingKindName() override;
    void InsertSibling() override;
    BOOL CanInsertChild() override { return !m_list->IsGenerated(); }
    CString GetChildKindName() override;
    void InsertChild() override;
    // Default lists can be renamed and filled but not deleted.
    BOOL CanDelete() override { return !m_list->IsGenerated() && !IsDefaultNameList(); }
    void Delete() override;
    // Generated lists can be dragged too, but other lists refuse them in CanAcceptDrop.
    BOOL CanDrag() override { return TRUE; }
    BOOL CanAcceptDrop(CTreeViewNode* dragged) override;
    void AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) override;

    BOOL IsDefaultNameList() const;
    // Lends the pointer without adding a reference, so it must not be used after the node is
    // deleted unless something else holds the list.
    CNameList* List() const { return m_list; }
    NameKind Kind() const { return m_kind; }
    // Orders the name items of this list by number, the based lists after them.
    void SortNameItems();

private:
    NameKind m_kind;
    CNameList* m_list;  // counted
};

// One numbered name. The text stays in the list and is read from there for each label, so the node
// has no copy that could go stale.
class CNodeNameItem : public CTreeViewNode {
public:
    CNodeNameItem(InstrumentEditorContext* c, HWND tree, NameKind kind, CNameList* list, LONG number);
    ~CNodeNameItem() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT state) override;
    void OnSelected() override;
    BOOL CanEditLabel() override { return !m_list->IsGenerated(); }
    void OnBeginLabelEdit(HWND edit) override;
    void OnEndLabelEdit(LPCWSTR text) override;
    void OnCancelLabelEdit() override;
    BOOL CanInsertSibling() override { return !m_list->IsGenerated(); }
    CString GetSiblingKindName() override;
    void InsertSibling() override;
    BOOL CanDelete() override { return !m_list->IsGenerated(); }
    void Delete() override;
    // The drop targets of the names tree take only list nodes, so they refuse a dragged name.
    BOOL CanDrag() override { return TRUE; }
    LONG Number() const { return m_number; }

private:
    NameKind m_kind;
    CNameList* m_list;  // counted
    // Fixed for the life of the node; moving a name to another number makes a new node.
    LONG m_number;
};

class CNodeRootBankSel : public CTreeViewNode {
public:
    using CTreeViewNode::CTreeViewNode;
    BOOL Populate() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT state) override;
};

// Carries only the method's number, 0..3, for the label and for whoever receives the drop. It has
// no list to count.
class CNodeBankSelMethod : public CTreeViewNode {
public:
    CNodeBankSelMethod(InstrumentEditorContext* c, HWND tree, LONG value) : CTreeViewNode(c, tree), m_value(value) {}
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT) override;
    BOOL CanDrag() override { return TRUE; }
    LONG Value() const { return m_value; }

private:
    LONG m_value;
};

// Adds an empty list to the registry of that kind, inserts its row and starts renaming it; parent
// and after say where the row goes.
void NewNameList(InstrumentEditorContext* c, HWND tree, HTREEITEM parent, HTREEITEM after, NameKind kind);
// The number should have no name yet: both callers test HasName first and beep if it is taken.
void NewNameItem(InstrumentEditorContext* c, HWND tree, HTREEITEM parent, HTREEITEM after, NameKind kind, CNameList* list,
                 LONG number);
// The folder pictures by expansion.
int FolderImage(const InstrumentEditorContext* c, UINT state);
