// The dialogs shown when a bundle or an OMF file is opened: where the new project and its audio
// go (the linked name and folder fields), and for OMF files the sample rate, bit depth and tempo
// of the imported project, remembered below "ImportExport".
#pragma once

#include "app/GangedProj.h"
#include "foundation/props/PropFixed.h"
#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"

class CSeq;

constexpr UINT kUnBundleTemplate = 877;
constexpr UINT kUnpackOmfTemplate = 969;
enum : int {
    kUnpackNameEdit = 2096,
    kUnpackFolderEdit = 2093,
    kUnpackAudioFolderEdit = 2097,
    kUnpackFolderBrowse = 2094,
    kUnpackAudioFolderBrowse = 2098,
    kUnpackOwnFoldersCheck = 2150,
    kUnpackAudioCheck = 2127,
    kUnpackTempoEdit = 1420,
    kUnpackBitDepthList = 2174,
    kUnpackRateBox = 2175,
};
// The list of bit depths (its first character separates the items).
constexpr UINT kBitDepthListText = 18511;

// What the user chose: the switches and the linked fields' texts.
struct UnpackChoice {
    BOOL ownFolders = FALSE;
    BOOL unpackAudio = FALSE;
    // An OMF import's sample size, which the load is given.
    LONG omfBitDepth = 16;
    CString name, projectFolder, audioFolder, projectPath;
};

// Whether the program lets a project keep its audio in a folder of its own ("AllowPerProjectAudio",
// off while a play list plays); FALSE without a program.
BOOL PerProjectAudioAllowed();

// The part the dialogs that make a project share: the folder group, its check box and the linked
// fields.
class CProjectFoldersDialog : public CGenDialog {
public:
    // The own-folders switch (check box 2150).
    BOOL m_ownFolders = FALSE;
    CGangedProj m_ganged;
    // The bundle or OMF file; empty for a new project.
    CString m_path;

    void FillChoice(UnpackChoice* choice) const;
    // Whether the fields are the user's answer (read, checked and their folders made on OK).
    virtual BOOL FoldersOn() const { return m_ownFolders; }

protected:
    CProjectFoldersDialog(UINT templateId, const CString& path, CWnd* parent);
    // The linked fields on their edits, the name from the file's name; the controls loaded and
    // the folders following the name.
    void InitFolders();
    // The folder group's controls and the linked fields on or off.
    virtual void EnableFolderGroup(BOOL on);
    void ExchangeFolders(CDataExchange* pDX);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // With per-project audio allowed, the controls must store and (with the fields the answer)
    // the folders be made before the dialog closes.
    void OnOK() override;
    // Rate, depth and tempo, after the folders passed.
    virtual void OnConfirmed() {}
};

class CUnBundleDlg : public CProjectFoldersDialog {
public:
    explicit CUnBundleDlg(const CString& bundlePath, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // Check box 2127: the bundle's audio is written into the audio folder.
    BOOL m_unpackAudio = FALSE;

protected:
    void EnableFolderGroup(BOOL on) override;
};

class CUnpackOMFDlg : public CProjectFoldersDialog {
public:
    CUnpackOMFDlg(CSeq* project, const CString& omfPath, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The file's rate as a fraction and its bit depth, set by the caller before the dialog runs.
    LONG m_fileRateNum = 0, m_fileRateDen = 0, m_fileBits = 0;
    // The chosen rate (Hz) and bit depth.
    LONG m_rate = 0, m_bits = 0;
    // Hundredths of a beat per minute, 8.00 to 1000.00.
    CPropIntFix100 m_tempo;

protected:
    void OnConfirmed() override;

private:
    void SelectRate(LONG rate);
    LONG SelectedData(int id) const;

    CSeq* m_project;
};

// Fills the combo box from a list text whose first character separates its items (empty items
// are skipped); an item that begins with a digit carries its value as item data when above 0.
void FillComboFromList(CWnd* combo, const CString& list);

// The unbundle dialog for the bundle (showDialog), or its presets as if confirmed: the name
// from the file, both switches on, the folders below the projects folder (made, as OK makes
// them). IDOK with the choice, IDCANCEL when the user cancelled or the folders cannot be had.
INT_PTR ChooseBundleUnpack(const CString& bundlePath, BOOL showDialog, UnpackChoice* choice);
// The same for an OMF file of the rate fraction and depth into the project; without the dialog
// the remembered rate, depth and tempo are applied as its OK would.
INT_PTR ChooseOmfUnpack(CSeq* project, const CString& omfPath, LONG rateNum, LONG rateDen, LONG bits,
                        BOOL showDialog, UnpackChoice* choice);
