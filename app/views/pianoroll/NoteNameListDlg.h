// Chooses how the piano roll names its keys: from the current track's instrument for the bank and
// patch it plays (automatic), or by one named note-name list of the instrument definitions.
#pragma once

#include "foundation/props/PropEnum.h"
#include "ui/framework/GenDialog.h"

class CNameList;

class CNoteNameListDlg : public CGenDialog {
public:
    enum EMode : int { kAutomatic = 0, kNamedList = 1 };
    static constexpr UINT kTemplate = 265;
    static constexpr int kAutomaticRadio = 1285, kNamedListRadio = 1286, kListCombo = 1287, kAssignButton = 428,
                         kObsolete = 1288;

    CNoteNameListDlg(LONG port, LONG channel, CWnd* parent);
    ~CNoteNameListDlg() override;
    CNoteNameListDlg(const CNoteNameListDlg&) = delete;
    CNoteNameListDlg& operator=(const CNoteNameListDlg&) = delete;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    EMode GetMode() const { return m_mode.GetValue(); }
    void SetMode(EMode mode) { m_mode.SetValue(mode); }
    // A counted reference the dialog keeps; null when none.
    CNameList* GetChosenList() const { return m_chosenList; }
    void SetChosenList(CNameList* list);
    LONG GetPort() const { return m_port; }
    LONG GetChannel() const { return m_channel; }

private:
    void EnableForMode(EMode mode);
    void OnAssignInstruments();

    CPropEnum<EMode> m_mode{kAutomatic, kAutomatic, kNamedList};
    CNameList* m_chosenList = nullptr;
    LONG m_port;
    LONG m_channel;
};
