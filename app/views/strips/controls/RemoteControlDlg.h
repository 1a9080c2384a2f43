// The remote-control assignment of a strip control: which MIDI message it follows (controller,
// NRPN, RPN, pitch wheel, a note that toggles or gates, or a system-exclusive message around its
// value), on which channel. Learn fills it in from the last message the project's MIDI input
// manager saw. The dialog edits the assignment only; its caller makes or changes the connection.
#pragma once

#include <vector>

#include "platform/win/Types.h"
#include "ui/framework/GenDialog.h"

class CMidiInConnectionMgr;

constexpr UINT kRemoteControlDialog = 387;
constexpr int kRemoteTypeButtons[] = {1152, 1195, 1194, 1984, 1985, 1986, 1605, 1603, 1604};
constexpr int kRemoteToggleNote = 1606, kRemoteGateNote = 1607, kRemoteController = 1608, kRemoteRpn = 1609,
              kRemoteNrpn = 1610, kRemoteChannel = 1611, kRemotePrefix = 1987, kRemoteSuffix = 1988,
              kRemoteLearn = 1335;

struct RemoteAssignment {
    DWORD type = 7;  // a toggling note
    int toggleNote = 0;
    int gateNote = 0;
    int controller = 0;
    int rpn = 0;
    int nrpn = 0;
    LONG port = -1;
    int channel = 0;
    std::vector<BYTE> prefix = std::vector<BYTE>(10, 0);
    std::vector<BYTE> suffix = std::vector<BYTE>(10, 0);
};

// Bytes as hex pairs separated by spaces, and back; FALSE for text that is not whole bytes (or
// more than 253 of them).
std::u16string RemoteHexText(const std::vector<BYTE>& bytes);
BOOL ParseRemoteHex(const std::u16string& text, std::vector<BYTE>* bytes);

class CRemoteControlDlg : public CGenDialog {
public:
    // System-exclusive learning is on while the dialog lives.
    CRemoteControlDlg(RemoteAssignment* assignment, CMidiInConnectionMgr* manager, CWnd* parent = nullptr);
    ~CRemoteControlDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void SelectType(DWORD type);
    void Learn();
    void Show();
    int ReadNumber(int id, int low, int high, int fallback) const;

    RemoteAssignment* m_result;
    RemoteAssignment m_edit;
    CMidiInConnectionMgr* m_manager;
};
