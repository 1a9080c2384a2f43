// The instruments tree: every instrument with its banks, its note names by patch, its controller,
// RPN and NRPN lists and its bank-select method. Edits act on the instruments at once.
#pragma once

#include "midiplugins/instruments/Instrument.h"
#include "ui/instruments/TreeViewNode.h"

class CNodeInstrBase : public CTreeViewNode {
public:
    // The pointer is stored as given, without a null test, and is only borrowed: destroying a node
    // leaves the instrument alone.
    CNodeInstrBase(InstrumentEditorContext* c, HWND tree, CInstrument* instrument)
        : CTreeViewNode(c, tree), m_instrument(instrument) {}
    // Overridden once here for the nodes that stand for an instrument or a part of it; none of the
    // classes derived below replaces it. The root has no instrument and brings its own.
    void OnSelected() override;
    CInstrument* Instrument() const { return m_instrument; }

protected:
    CInstrument* m_instrument;  // the registry owns it
};

// Derives from CTreeViewNode directly because it stands for the whole collection and has no single
// instrument to point at. New instruments enter below it as children.
class CNodeRootInstruments : public CTreeViewNode {
public:
    using CTreeViewNode::CTreeViewNode;
    BOOL Populate() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT state) override;
    void OnSelected() override;
    BOOL CanInsertChild() override { return TRUE; }
    CString GetChildKindName() override;
    void InsertChild() override;
};

class CNodeInstr : public CNodeInstrBase {
public:
    using CNodeInstrBase::CNodeInstrBase;
    BOOL Populate() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT) override;
    // The dialog asks this before it starts an edit, and again when the tree announces one, where
    // FALSE stops the edit box from opening.
    BOOL CanEditLabel() override { return TRUE; }
    // Gets the typed text, never null: an edit that ends without text goes to OnCancelLabelEdit
    // instead. The tree is told not to store the text, so it shows only if it reaches the
    // definition that GetLabel reads.
    void OnEndLabelEdit(LPCWSTR text) override;
    void OnCancelLabelEdit() override;
    BOOL CanInsertSibling() override { return TRUE; }
    // The context menu asks for this name even when CanInsertSibling says no, since the entry is
    // then greyed and not left out.
    CString GetSiblingKindName() override;
    void InsertSibling() override;
    BOOL CanDelete() override { return TRUE; }
    void Delete() override;
    // The ids added must start at firstId and go no higher than 10058; the dialog passes nothing
    // above that on to OnMenuCommand, which gets the same firstId to count from.
    void AddMenuItems(HMENU menu, UINT firstId) override;
    void OnMenuCommand(UINT id, UINT firstId) override;
};

class CNodeInstrBankRoot : public CNodeInstrBase {
public:
    using CNodeInstrBase::CNodeInstrBase;
    BOOL Populate() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT state) override;
    BOOL CanInsertChild() override { return TRUE; }
    CString GetChildKindName() override;
    void InsertChild() override;
    BOOL CanAcceptDrop(CTreeViewNode* dragged) override;
    void AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) override;
    HTREEITEM SetBankList(LONG bank, CNameList* list, BOOL ask);
};

class CNodeInstrBank : public CNodeInstrBase {
public:
    // The node keeps the bank's number and not a pointer to its contents, so whatever it shows or
    // changes is reached through the instrument and this number.
    CNodeInstrBank(InstrumentEditorContext* c, HWND tree, CInstrument* instrument, LONG bank)
        : CNodeInstrBase(c, tree, instrument), m_bank(bank) {}
    BOOL Populate() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT) override;
    BOOL CanEditLabel() override { return TRUE; }
    void OnEndLabelEdit(LPCWSTR text) override;
    void OnCancelLabelEdit() override;
    // Decided at run time, unlike for an instrument, which can take a sibling at any time. On
    // FALSE the menu entry is greyed and the Insert key is refused with a beep.
    BOOL CanInsertSibling() override;
    CString GetSiblingKindName() override;
    void InsertSibling() override;
    BOOL CanDelete() override { return TRUE; }
    void Delete() override;
    void AddMenuItems(HMENU menu, UINT firstId) override;
    void OnMenuCommand(UINT id, UINT firstId) override;
    BOOL CanAcceptDrop(CTreeViewNode* dragged) override;
    void AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) override;
    LONG Bank() const { return m_bank; }
    // Gives the same value as Bank(). CNodeInstrPatch has a Number() too, so code written for
    // either type can ask for the number by one name. It is not virtual, so the static type must
    // be known.
    LONG Number() const { return m_bank; }

private:
    LONG m_bank;
};

class CNodeInstrPatchRoot : public CNodeInstrBase {
public:
    CNodeInstrPatchRoot(InstrumentEditorContext* c, HWND tree, CInstrument* instrument, LONG bank)
        : CNodeInstrBase(c, tree, instrument), m_bank(bank) {}
    BOOL Populate() override;
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT state) override;
    BOOL CanInsertChild() override { return TRUE; }
    CString GetChildKindName() override;
    void InsertChild() override;
    BOOL CanAcceptDrop(CTreeViewNode* dragged) override;
    void AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) override;
    HTREEITEM SetPatchList(LONG patch, CNameList* list, BOOL ask);
    LONG Bank() const { return m_bank; }

private:
    LONG m_bank;
};

// A leaf: it has no Populate of its own. Instrument, bank and patch together say which entry it
// stands for, as the same patch number can occur under several banks.
class CNodeInstrPatch : public CNodeInstrBase {
public:
    CNodeInstrPatch(InstrumentEditorContext* c, HWND tree, CInstrument* instrument, LONG bank, LONG patch)
        : CNodeInstrBase(c, tree, instrument), m_bank(bank), m_patch(patch) {}
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT) override;
    BOOL CanEditLabel() override { return TRUE; }
    void OnEndLabelEdit(LPCWSTR text) override;
    void OnCancelLabelEdit() override;
    BOOL CanInsertSibling() override;
    CString GetSiblingKindName() override;
    void InsertSibling() override;
    BOOL CanDelete() override { return TRUE; }
    void Delete() override;
    void AddMenuItems(HMENU menu, UINT firstId) override;
    void OnMenuCommand(UINT id, UINT firstId) override;
    BOOL CanAcceptDrop(CTreeViewNode* dragged) override;
    void AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) override;
    LONG Patch() const { return m_patch; }
    LONG Number() const { return m_patch; }

private:
    LONG m_bank, m_patch;
};

// The controller, RPN and NRPN list of an instrument, and its bank-select method: each takes
// what is dropped on it.
class CNodeInstrListSlot : public CNodeInstrBase {
public:
    // Tells the one shared class which part of the instrument it shows and which drops suit it.
    // The four small classes at the end each fix one value.
    enum Slot { Controllers, Rpns, Nrpns, BankSelect };
    CNodeInstrListSlot(InstrumentEditorContext* c, HWND tree, CInstrument* instrument, Slot slot)
        : CNodeInstrBase(c, tree, instrument), m_slot(slot) {}
    void GetLabel(WCHAR* buffer, int length) override;
    int GetImage(UINT) override;
    BOOL CanAcceptDrop(CTreeViewNode* dragged) override;
    void AcceptDrop(CTreeViewNode* dragged, HTREEITEM* select) override;

private:
    Slot m_slot;
};

// Works from tree handles and not from a node, so a caller needs no existing instrument node to
// add the first one.
void NewInstrument(InstrumentEditorContext* c, HWND tree, HTREEITEM parent, HTREEITEM after);

// This class and the three after it add no state and no overrides; they give each slot a type of
// its own, so that a dynamic_cast can tell them apart. Behaviour belongs in CNodeInstrListSlot.
class CNodeInstrCtrl : public CNodeInstrListSlot {
public:
    CNodeInstrCtrl(InstrumentEditorContext* c, HWND tree, CInstrument* i) : CNodeInstrListSlot(c, tree, i, Controllers) {}
};
class CNodeInstrRpn : public CNodeInstrListSlot {
public:
    CNodeInstrRpn(InstrumentEditorContext* c, HWND tree, CInstrument* i) : CNodeInstrListSlot(c, tree, i, Rpns) {}
};
class CNodeInstrNrpn : public CNodeInstrListSlot {
public:
    CNodeInstrNrpn(InstrumentEditorContext* c, HWND tree, CInstrument* i) : CNodeInstrListSlot(c, tree, i, Nrpns) {}
};
class CNodeInstrBankSel : public CNodeInstrListSlot {
public:
    CNodeInstrBankSel(InstrumentEditorContext* c, HWND tree, CInstrument* i) : CNodeInstrListSlot(c, tree, i, BankSelect) {}
};

// The open and save dialogs of instrument files, starting in the editor's last folder, which a
// chosen file's folder then becomes. The chosen path, or empty when cancelled.
CString AskDefinitionFile(InstrumentEditorContext* c, HWND owner, bool save);
