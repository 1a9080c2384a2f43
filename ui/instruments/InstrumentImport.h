// Bringing chosen instruments of another definition file into the program's definitions.
#pragma once

#include <vector>

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

struct InstrumentEditorContext;

// The names of a file's instruments; OK leaves the chosen ones in the collection.
class CImportInstrumentsDlg : public CDialog {
public:
    CImportInstrumentsDlg(std::vector<CString>& names, CWnd* parent) : CDialog(10423, parent), m_names(names) {}
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

private:
    std::vector<CString>& m_names;
};

// TRUE when instruments were imported.
BOOL ImportInstrumentsFromFile(InstrumentEditorContext* context, HWND owner);
