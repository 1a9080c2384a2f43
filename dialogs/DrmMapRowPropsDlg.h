// The drum map row window: a modeless window beside the drum grid that shows one row's entry (its
// name, input note, output note, port and channel, velocity offset and scale) and writes what the
// user changes into the map as soon as a field is left or Enter is pressed, so that the grid and
// playback follow at once. Escape puts the fields back as the map has them and hides the window. A
// row without an entry yet (a note the tracks play that the map lacks) gets one with its first
// change. A new input note moves the entry to that key in its place in the row order. Ports and
// channels are shown counted from 1, the scale in percent. User-interface thread.
#pragma once

#include "dialogs/Interfaces.h"
#include "ui/framework/GenDialog.h"

class CDrmMapRowPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 876;
    enum : UINT {
        kNameEdit = 1044,
        kInputNoteEdit = 2085,
        kOutputNoteEdit = 2086,
        kPortEdit = 2087,
        kChannelEdit = 2088,
        kVelocityOffsetEdit = 2089,
        kVelocityScaleEdit = 2090,
        kOpenManager = 2129,
    };
    // What the manager button sends the main window.
    static constexpr UINT kManagerCommand = 33758;

    // Creates the window (hidden) at once; IsMade tells whether that worked.
    CDrmMapRowPropsDlg(IDrumRowSite* site, int row, CWnd* parent);
    ~CDrmMapRowPropsDlg() override;
    CDrmMapRowPropsDlg(const CDrmMapRowPropsDlg&) = delete;
    CDrmMapRowPropsDlg& operator=(const CDrmMapRowPropsDlg&) = delete;

    BOOL IsMade() const { return GetSafeHwnd() != nullptr; }
    int GetRowIndex() const { return m_row; }
    // Another row: loaded and shown when it differs from the one shown.
    void SetRowIndex(int row);
    // The row loaded from the map again.
    void Reload();
    // The keyboard to the name field, the window made active.
    void FocusFirstField();
    // The fields written into the map; FALSE when a field is out of range or the map refuses it
    // (the field goes back and takes the keyboard), when a new input note already has an entry, or
    // when there is no map. Nothing is written when nothing changed.
    BOOL ApplyChanges();

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The longest name an entry keeps.
    static constexpr int kNameChars = 31;

    // What the fields show, in the map's own units.
    struct Row {
        int inNote = 0, outNote = 0, port = 0, channel = 9, velocityOffset = 0, scalePercent = 100;
        CString name;
        bool operator==(const Row&) const = default;
    };

private:
    void LoadRow();
    void LoadNote(int note, const CString& newName);
    void ShowFields();
    BOOL Refuse(UINT field);
    HRESULT WriteRow(IDrumMap* map, const Row& wanted, UINT* failed, int* note, BOOL* wrote);

    IDrumRowSite* m_site;
    int m_row;
    BOOL m_rowExists = FALSE;
    Row m_shown;
    BOOL m_applying = FALSE;
};
