// File > Export OMF Interchange: a save dialog for the OMF file with the export's six choices, each kept
// in the registry ("ImportExport") when a name is accepted.
#pragma once

#include "app/documents/OmfExport.h"
#include "platform/mfc/FileDialog.h"

class CFenwirthDoc;

enum : UINT { kExportOmfCommand = 34990, kOmfExportTemplate = 971 };
// The template's controls.
enum : int { kOmfPackaged = 2179, kOmfNotPackaged = 2180, kOmfSplitTracks = 2181, kOmfWave = 2182, kOmfNotWave = 2183,
             kOmfIncludeArchived = 2184, kOmfSeparateLoops = 2185 };

// The choices hold the results after an accepted name.
class COMFExportDlg : public CFileDialogEx, public OmfExportChoices {
public:
    COMFExportDlg(void* owner, LPCWSTR fileName = nullptr, CWnd* parent = nullptr);

    void* owner;

protected:
    void OnInitDone() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Layout();
    BOOL IsChecked(int id) const;
    void Check(int id, BOOL on);
    CString m_title, m_folder;
};
