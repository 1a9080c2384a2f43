// Which instrument definition each output port and channel uses: ports and channels on the
// left, instruments on the right, a line joining the selections. Choosing an instrument assigns
// it at once; OK may save the assignments, Cancel puts back those the dialog changed.
#pragma once

#include <memory>

#include "platform/mfc/Dialog.h"
#include "ui/instruments/DefinitionsSnapshot.h"
#include "ui/instruments/EditorContext.h"

class CListBoxPairLine;
class CInstrument;

class CAssignInstrumentsDlg : public CDialog {
public:
    CAssignInstrumentsDlg(InstrumentEditorServices& services, LONG port, LONG channel, CWnd* parent);
    ~CAssignInstrumentsDlg() override;
    INT_PTR DoModal() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;

    const CListBoxPairLine* Connector() const { return m_connector.get(); }

private:
    CInstrument* CommonInstrument() const;
    void ShowCommonInstrument();
    void Assign();
    void DefineInstruments();
    void FillInstruments();
    CString AssignmentsPath() const;

    InstrumentEditorServices& m_services;
    LONG m_port, m_channel;
    int m_save = TRUE;
    HWND m_ports = nullptr, m_instruments = nullptr;
    std::unique_ptr<CListBoxPairLine> m_connector;
    AssignmentSnapshot m_snapshot;
};

void RunAssignInstrumentsDlg(InstrumentEditorServices& services, LONG port, LONG channel, CWnd* parent);
