// The property-binding table of a dialog or property page: control ids bound to properties.
// When the dialog initialises, each bound control gets a dialog item chosen by its window class
// and each property a backup copy; data exchange then runs through the items, and Cancel puts
// the backups back. The properties stay their owner's.
#pragma once

#include "foundation/TypedCollection.h"

class CDataExchange;
class CDlgItem;
class CProperty;
class CWnd;

class CPropBindingTable {
public:
    CPropBindingTable();
    ~CPropBindingTable();
    CPropBindingTable(const CPropBindingTable&) = delete;
    CPropBindingTable& operator=(const CPropBindingTable&) = delete;

    // A second binding of the same id replaces the first.
    BOOL Bind(CWnd* dialog, int controlId, CProperty* property);
    // Takes the backups and makes the items; controls that are missing or of a class no item
    // serves stay bound but take no part in the exchange.
    void AttachControls(CWnd* dialog);
    // Loads every control, or validates all and then saves all; FALSE (the exchange failed, the
    // focus on the refusing control) when one refuses.
    BOOL Exchange(CWnd* dialog, CDataExchange* pDX);
    // Every bound property gets back its value from when the controls were attached.
    void RestoreProperties();
    // Deletes the backups and the items; the bindings stay.
    void DeleteItems();
    BOOL Lookup(int controlId, CProperty** property) const;

private:
    CDict<int, CProperty*> m_bound;
    CDict<int, CProperty*> m_backups;  // owned
    CDict<int, CDlgItem*> m_items;     // owned
};
