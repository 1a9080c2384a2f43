// The envelope picker: a check list of parameters with a colour for the selected rows. In
// envelope mode a row's check says whether its parameter is to have an envelope; in selection
// mode whether the caller wants it (with buttons to check and clear every row). OK stores the
// checks in the rows; the rows stay the caller's.
#pragma once

#include <vector>

#include "model/engine/ParamConnection.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "ui/framework/CheckListBox.h"
#include "ui/framework/GenDialog.h"

constexpr UINT kEnvelopePickerDialog = 850, kParamPickerDialog = 851;
constexpr int kPickerList = 2059, kPickerExplanation = 2055, kPickerCheckAll = 2056, kPickerClearAll = 2057,
              kPickerColourButton = 1190, kPickerSwatch = 1189;

class CEnvelopePickerDlg : public CGenDialog {
public:
    enum : int { kSelectionMode = 0, kEnvelopeMode = 1 };

    // One parameter's row.
    struct _ParamStateAssoc {
        ComPtr<IParamConnection> connection;
        GUID parameterType{};
        DWORD parameterNumber = 0;
        GUID containerGuid{};
        // Envelope mode: the parameter has (or is to have) an envelope with events.
        BOOL shown = FALSE;
        // Selection mode: the row is chosen for the caller's purpose.
        BOOL wanted = FALSE;
        COLORREF colour = 0;
        CString name;
    };

    CEnvelopePickerDlg(int mode, std::vector<_ParamStateAssoc*>* rows, const CString& caption, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The colour the swatch shows.
    COLORREF GetSwatchColour() const { return m_swatch; }

protected:
    void OnCheckAll() { SetAll(TRUE); }
    void OnClearAll() { SetAll(FALSE); }
    void OnColour();
    void OnSelChange();
    DECLARE_MESSAGE_MAP()

private:
    BOOL& Flag(_ParamStateAssoc& row) const { return m_mode == kEnvelopeMode ? row.shown : row.wanted; }
    void SetAll(BOOL on);
    void RedrawChecks();
    std::vector<_ParamStateAssoc*> SelectedRows();

    CCheckListBox m_list;
    int m_mode;
    CString m_caption;
    std::vector<_ParamStateAssoc*>* m_rows;
    COLORREF m_swatch = 0;
};
