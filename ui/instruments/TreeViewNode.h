// The node behind each item of the instrument editor's two trees: the item asks its node for its
// text and pictures, and every edit of the tree is the node's to decide. Also the glue that
// inserts nodes and routes tree notifications to them, the drag of a node between the trees, and
// the reader of "number = name" labels.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"
#include "ui/instruments/EditorContext.h"

struct _TREEITEM;
typedef struct _TREEITEM* HTREEITEM;
struct tagNMHDR;
class CMenu;

class CTreeViewNode {
public:
    CTreeViewNode(InstrumentEditorContext* context, HWND tree) : m_context(context), m_tree(tree) {}
    virtual ~CTreeViewNode() = default;
    CTreeViewNode(const CTreeViewNode&) = delete;
    CTreeViewNode& operator=(const CTreeViewNode&) = delete;

    virtual BOOL Populate() { return TRUE; }
    virtual void GetLabel(WCHAR* buffer, int length) = 0;
    virtual int GetImage(UINT itemState) = 0;
    virtual int GetSelectedImage(UINT itemState) { return GetImage(itemState); }
    virtual BOOL CanEditLabel() { return FALSE; }
    virtual void OnBeginLabelEdit(HWND /*edit*/) {}
    virtual void OnEndLabelEdit(LPCWSTR /*text*/) {}
    virtual void OnCancelLabelEdit() {}
    virtual BOOL UsesChildCallback() { return FALSE; }
    virtual BOOL HasChildren() { return FALSE; }
    virtual BOOL CanExpand() { return TRUE; }
    virtual void OnExpanded() {}
    virtual BOOL CanCollapse() { return TRUE; }
    virtual void OnCollapsed() {}
    virtual void OnSelected() {}
    virtual BOOL CanInsertSibling() { return FALSE; }
    virtual CString GetSiblingKindName() { return CString(); }
    virtual void InsertSibling() {}
    virtual BOOL CanInsertChild() { return FALSE; }
    virtual CString GetChildKindName() { return CString(); }
    virtual void InsertChild() {}
    virtual BOOL CanDelete() { return FALSE; }
    virtual void Delete() {}
    virtual void AddMenuItems(HMENU /*menu*/, UINT /*firstId*/) {}
    virtual void OnMenuCommand(UINT /*id*/, UINT /*firstId*/) {}
    virtual BOOL CanDrag() { return FALSE; }
    virtual BOOL CanAcceptDrop(CTreeViewNode* /*dragged*/) { return FALSE; }
    virtual void AcceptDrop(CTreeViewNode* /*dragged*/, HTREEITEM* /*select*/) {}

    HWND Tree() const { return m_tree; }
    HTREEITEM Item() const { return m_item; }
    void SetItem(HTREEITEM item) { m_item = item; }
    InstrumentEditorContext* Context() const { return m_context; }

protected:
    InstrumentEditorContext* m_context;
    HWND m_tree;
    HTREEITEM m_item = nullptr;
};

// Inserts the node's item under parent after `after` (an item, TVI_FIRST, TVI_LAST or TVI_SORT)
// and builds its subtree at once. The item, or null (the node is then deleted).
HTREEITEM InsertNode(CTreeViewNode* node, HTREEITEM parent, HTREEITEM after);
void DeleteNodeItem(CTreeViewNode* node);
CTreeViewNode* NodeFromItem(HWND tree, HTREEITEM item);
HTREEITEM GetParentItem(const CTreeViewNode* node);
int GetNodeDepth(const CTreeViewNode* node);
BOOL IsItemExpanded(HWND tree, HTREEITEM item);
void RefreshNodeRow(const CTreeViewNode* node);
void SelectNodeItem(const CTreeViewNode* node);
void StartLabelEdit(const CTreeViewNode* node);
void ExpandNode(CTreeViewNode* node);
void CollapseNode(CTreeViewNode* node);
void ExpandSubtree(CTreeViewNode* node);
void CollapseSubtree(CTreeViewNode* node);
BOOL GetSelectedNode(HWND tree, CTreeViewNode** node, HTREEITEM* item);
// The node kinds of one parent's children, in tree order.
template <class Visit>
void ForEachChildNode(HWND tree, HTREEITEM parent, Visit visit);
HTREEITEM FirstChildItem(HWND tree, HTREEITEM parent);
HTREEITEM NextSiblingItem(HWND tree, HTREEITEM item);

BOOL OnTreeNotify(InstrumentEditorContext* context, tagNMHDR* header, LRESULT* result);

void BeginNodeDrag(InstrumentEditorContext* context, HWND source, HWND other, tagNMHDR* beginDrag);
void DragOverNodes(InstrumentEditorContext* context, int x, int y);
void DropNode(InstrumentEditorContext* context);
void CancelNodeDrag(InstrumentEditorContext* context);
void UpdateDragCursor(InstrumentEditorContext* context);
BOOL FindDropTarget(InstrumentEditorContext* context, HWND* tree, HTREEITEM* item);

// "number = name": the number in [minimum, maximum] ('*' for -1 when minimum is -1) and the name
// without surrounding blanks. The text is cut in place.
BOOL ParseNumberedLabel(WCHAR* text, LONG* number, LONG minimum, LONG maximum, LPCWSTR* name);
void CopyLabelText(WCHAR* destination, LPCWSTR source, int length);

template <class Visit>
void ForEachChildNode(HWND tree, HTREEITEM parent, Visit visit) {
    for (HTREEITEM i = FirstChildItem(tree, parent); i;) {
        HTREEITEM next = NextSiblingItem(tree, i);
        if (!visit(NodeFromItem(tree, i), i)) return;
        i = next;
    }
}
