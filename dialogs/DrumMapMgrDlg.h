// The drum map manager: a modeless window over one project's drum maps. The user picks a map from
// the list and edits its rows in place (input note, output note, name, channel, port, velocity
// offset and scale), adds and deletes rows and maps, undoes through the map's own history, and
// loads, saves and deletes the presets of the drum-map folder. Every change goes through the
// map's IDrumMap face and then tells the project (hint 33), which marks it changed. The window
// asks its parent to destroy it (message 0x806D with -1); it never deletes itself.
// User-interface thread.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "dialogs/Interfaces.h"
#include "ui/framework/GenDialog.h"
#include "ui/framework/shell/EIPListCtrl.h"

struct DrumMapEntry;
struct DrumMapKey;

class CDrumMapMgrDlg : public CGenDialog, public CEIPListCtrl::IHost {
public:
    static constexpr UINT kTemplate = 883;
    static constexpr UINT kManagerMessage = 0x806D;
    static constexpr LPARAM kCloseRequest = -1, kSelectRequest = 0, kRefreshRequest = 33;
    enum : UINT {
        kPresetCombo = 2110,
        kOutputsList = 2111,
        kRowsList = 2112,
        kMapList = 2124,
        kCaption = 2153,
        kSavePreset = 1267,
        kDeletePreset = 2119,
        kNewMap = 2116,
        kDeleteMap = 2117,
        kAddRow = 2114,
        kDeleteRows = 2115,
        kUndo = 2152,
    };
    enum Column { kInNote, kOutNote, kName, kChannel, kPort, kVelOffset, kVelScale, kColumns };
    // The outputs list: each output the map sends to, with the bank and patch sent there.
    enum OutputColumn { kOutDestination, kOutBank, kOutPatch, kOutputColumns };
    static constexpr int kMaxRows = 128;

    // The current index is the start index, or the last map when there are fewer.
    CDrumMapMgrDlg(IDrumMapMgrSite* site, int startIndex, CWnd* parent);
    ~CDrumMapMgrDlg() override;
    CDrumMapMgrDlg(const CDrumMapMgrDlg&) = delete;
    CDrumMapMgrDlg& operator=(const CDrumMapMgrDlg&) = delete;

    // The modeless window from the template, shown; FALSE when it could not be made.
    BOOL CreateModeless();
    int GetCurrentIndex() const { return m_index; }
    BOOL HasDrumMap() const { return m_map != nullptr; }
    // Another of the project's maps shown; an index outside the list is ignored.
    void SelectDrumMap(int index);
    // The project's maps changed (hint 33): the lists are filled again, unless this window made
    // the change itself.
    BOOL OnProjectChanged(LONG hint);

    // The cell text of an output, as the outputs list shows it.
    CString OutputText(int column, const DrumMapOutput& output);
    // The cell text of a row, as the rows list shows it.
    CString CellText(int column, const DrumMapEntry& entry, const DrumMapKey& key);
    // A typed preset name with every character a file name cannot hold made "_".
    static CString SafeFileName(const CString& name);
    // The step keys of a value cell: the value after the key, clamped; FALSE when the key is no
    // step key or the value lies outside the range.
    static BOOL StepValueByKey(UINT key, int low, int high, int small, int large, int* value);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // CEIPListCtrl::IHost for the rows list.
    void OnChoice(UINT id, const CEIPListCtrl::CellRef& cell) override;
    void GetChoices(UINT id, CEIPListCtrl::CellRef& cell, std::vector<CString>& choices) override;
    void OnCellButton(UINT id, const CEIPListCtrl::CellRef& cell) override;
    void OnMoveRow(UINT id, int source, int target) override;
    void OnKeyDown(UINT id, UINT key, const CEIPListCtrl::CellRef& cell) override;
    // Space let go ends the audition Shift+Space started.
    void OnKeyUp(UINT id, UINT key, const CEIPListCtrl::CellRef& cell) override;
    void OnToggle(UINT, const CEIPListCtrl::CellRef&) override {}
    void OnChoiceDone() override {}

    // The commands, as the buttons and the combo give them.
    void NewDrumMap();
    void DeleteDrumMap();
    void AddRow();
    void DeleteRows();
    void UndoEdit();
    void SavePreset();
    void LoadPreset();
    void DeletePreset();
    // The row's input note into the current map at the velocity, one note at a time; row -1 ends
    // the note that sounds.
    void AuditionRow(int row, int velocity);

protected:
    void OnClose();
    // The window's place is kept for the next opening.
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    int MapCount() const;
    void TakeCurrentDrumMap();
    void ReleaseDrumMap();
    void UpdateCaption();
    void UpdateButtons();
    void FillMapList();
    void FillRowsList();
    void FillPresetCombo();
    void FillOutputsList();
    void WriteRow(int row);
    BOOL ReadRow(int row, DrumMapKey* key, DrumMapEntry* entry);
    // After an edit of the rows: the project told, the map list's names again, the preset no
    // longer what the map holds.
    void RowsEdited();
    void SetModified(BOOL modified);
    void NotifyProject(LONG hint);
    // The row keeps its place in the list under its new note; FALSE when the user keeps the row
    // that has the note already. *replaced tells that such a row went.
    BOOL MoveRowToNote(int oldNote, int newNote, BOOL* replaced);
    // Stores one field of a row.
    HRESULT StoreField(int column, const DrumMapKey& key, int value);
    void StashRowFlags();
    void RestoreRowFlags();
    CString ComboText();
    int Ask(UINT prompt, UINT caption, const CString& argument = CString());
    void Warn(UINT message, const CString& argument = CString());

    IDrumMapMgrSite* m_site;
    CWnd* m_parent;
    int m_index;
    IDrumMap* m_map = nullptr;
    CEIPListCtrl m_rows;
    CEIPListCtrl m_outputs;
    std::vector<DrumMapOutput> m_outputRows;
    CListCtrl m_maps;
    std::vector<CString> m_presets;
    BOOL m_presetModified = FALSE;
    BOOL m_selfUpdate = FALSE;
    BOOL m_filling = FALSE;
    BOOL m_closeAsked = FALSE;
    int m_soundingNote = -1;
    int m_soundingChannel = 0;
    int m_soundingMap = -1;
    // Row index -> {solo, mute} while a preset is saved.
    std::map<int, std::pair<BOOL, BOOL>> m_stash;
};
