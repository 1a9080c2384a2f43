// The Folder Properties dialog: a folder's name (edit 1044) and description (edit 1163), with the
// number of its members (label 1007) and the counts its strip shows (labels 2286 to 2289). The
// opener applies the texts on OK.
#pragma once

#include "foundation/props/PropText.h"
#include "ui/framework/GenDialog.h"

class CFenwirthDoc;

class CFolderTrackPropsDlg : public CGenDialog {
public:
    enum : UINT { kTemplate = 2390, kName = 1044, kDescription = 1163, kMembers = 1007 };
    // The count labels, each shown through its format: audio, MIDI, audio fed by a soft synth,
    // hidden members.
    static constexpr int kCounts = 4;
    static constexpr UINT kCountLabels[kCounts] = {2286, 2287, 2288, 2289};
    // The folder must exist when the dialog opens; otherwise it does not open.
    CFolderTrackPropsDlg(CFenwirthDoc* document, LONG folderId, CWnd* parent = nullptr);
    // The counts and the string formats they are shown through, before DoModal.
    void SetCounts(const int counts[kCounts], const UINT formats[kCounts]);

    const CString& GetName() const { return m_name.GetText(); }
    const CString& GetDescription() const { return m_description.GetText(); }

protected:
    BOOL OnInitDialog() override;

private:
    CFenwirthDoc* m_document;
    LONG m_folderId;
    int m_counts[kCounts] = {};
    UINT m_formats[kCounts] = {};
    CPropText m_name{CString(), 79};
    CPropText m_description{CString(), 1023};
};
