#include "app/views/strips/controls/RemoteControlDlg.h"

#include <algorithm>
#include <string>

#include "platform/mfc/String.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "surfaces/BaseMidiConnection.h"
#include "surfaces/MidiInConnectionMgr.h"

namespace {

constexpr int kValueEdits[] = {kRemoteToggleNote, kRemoteGateNote, kRemoteController, kRemoteRpn,
                               kRemoteNrpn,       kRemoteChannel,  kRemotePrefix,     kRemoteSuffix};

std::u16string TextOf(HWND dlg, int id) {
    char16_t buffer[1024] = {};
    ::GetDlgItemTextW(dlg, id, buffer, 1023);
    return buffer;
}

void SetText(HWND dlg, int id, const std::u16string& text) { ::SetDlgItemTextW(dlg, id, text.c_str()); }

std::u16string Number(int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

std::u16string RemoteHexText(const std::vector<BYTE>& bytes) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (BYTE b : bytes) {
        if (!text.empty()) text += u' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

BOOL ParseRemoteHex(const std::u16string& text, std::vector<BYTE>* bytes) {
    std::vector<BYTE> out;
    int high = -1;
    for (char16_t ch : text) {
        int v = -1;
        if (ch >= u'0' && ch <= u'9') v = ch - u'0';
        else if (ch >= u'a' && ch <= u'f') v = ch - u'a' + 10;
        else if (ch >= u'A' && ch <= u'F') v = ch - u'A' + 10;
        else if (ch == u' ' || ch == u',') {
            if (high >= 0) return FALSE;  // a lone digit
            continue;
        } else {
            return FALSE;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(BYTE(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0 || out.size() > CBaseMidiConnection::kMaxFrameBytes) return FALSE;
    *bytes = std::move(out);
    return TRUE;
}

CRemoteControlDlg::CRemoteControlDlg(RemoteAssignment* assignment, CMidiInConnectionMgr* manager, CWnd* parent)
    : CGenDialog(kRemoteControlDialog, parent), m_result(assignment), m_manager(manager) {
    if (assignment) m_edit = *assignment;
    if (m_manager) m_manager->SetSysxLearning(TRUE);
}

CRemoteControlDlg::~CRemoteControlDlg() {
    if (m_manager) m_manager->SetSysxLearning(FALSE);
}

BOOL CRemoteControlDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND combo = ::GetDlgItem(GetSafeHwnd(), kRemoteChannel);
    for (int ch = 1; ch <= 16; ++ch) ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Number(ch).c_str()));
    Show();
    return TRUE;
}

void CRemoteControlDlg::Show() {
    HWND dlg = GetSafeHwnd();
    SetText(dlg, kRemoteToggleNote, Number(m_edit.toggleNote));
    SetText(dlg, kRemoteGateNote, Number(m_edit.gateNote));
    SetText(dlg, kRemoteController, Number(m_edit.controller));
    SetText(dlg, kRemoteRpn, Number(m_edit.rpn));
    SetText(dlg, kRemoteNrpn, Number(m_edit.nrpn));
    SetText(dlg, kRemotePrefix, RemoteHexText(m_edit.prefix));
    SetText(dlg, kRemoteSuffix, RemoteHexText(m_edit.suffix));
    ::SendMessageW(::GetDlgItem(dlg, kRemoteChannel), CB_SETCURSEL, WPARAM(std::clamp(m_edit.channel, 0, 15)), 0);
    SelectType(m_edit.type);
}

void CRemoteControlDlg::SelectType(DWORD type) {
    HWND dlg = GetSafeHwnd();
    m_edit.type = type;
    for (int id : kValueEdits) ::EnableWindow(::GetDlgItem(dlg, id), FALSE);
    for (size_t i = 0; i < std::size(kRemoteTypeButtons); ++i)
        ::CheckDlgButton(dlg, kRemoteTypeButtons[i], i == type ? BST_CHECKED : BST_UNCHECKED);
    auto enable = [&](std::initializer_list<int> ids) {
        for (int id : ids) ::EnableWindow(::GetDlgItem(dlg, id), TRUE);
    };
    switch (type) {
    case CBaseMidiConnection::MT_CONTROLLER: enable({kRemoteController, kRemoteChannel}); break;
    case CBaseMidiConnection::MT_NRPN: enable({kRemoteNrpn, kRemoteChannel}); break;
    case CBaseMidiConnection::MT_RPN: enable({kRemoteRpn, kRemoteChannel}); break;
    case CBaseMidiConnection::MT_SYSX_7BIT:
    case CBaseMidiConnection::MT_SYSX_14BIT_MSB_FIRST:
    case CBaseMidiConnection::MT_SYSX_14BIT_LSB_FIRST: enable({kRemotePrefix, kRemoteSuffix}); break;
    case CBaseMidiConnection::MT_WHEEL: enable({kRemoteChannel}); break;
    case CBaseMidiConnection::MT_NOTE_TOGGLE: enable({kRemoteToggleNote, kRemoteChannel}); break;
    case CBaseMidiConnection::MT_NOTE_GATE: enable({kRemoteGateNote, kRemoteChannel}); break;
    default: break;  // channel aftertouch has no button: every value is left alone
    }
}

void CRemoteControlDlg::Learn() {
    if (!m_manager) return;
    const DWORD channel = m_manager->GetLearnedChannel();
    // A system-exclusive layout learned since the dialog opened or the last learn comes first.
    const DWORD sysx = m_manager->GetLearnedSysxType();
    if (sysx) {
        m_edit.prefix = m_manager->GetLearnedPrefix();
        m_edit.suffix = m_manager->GetLearnedSuffix();
        m_edit.type = sysx;
    } else {
        switch (m_manager->GetLearnedMsgType()) {
        case CBaseMidiConnection::MT_CONTROLLER: m_edit.controller = int(m_manager->GetLearnedCtrl()); break;
        case CBaseMidiConnection::MT_NRPN: m_edit.nrpn = int(m_manager->GetLearnedNrpn()); break;
        case CBaseMidiConnection::MT_RPN: m_edit.rpn = int(m_manager->GetLearnedRpn()); break;
        case CBaseMidiConnection::MT_WHEEL:
        case CBaseMidiConnection::MT_CHANNEL_AFTERTOUCH: break;
        case CBaseMidiConnection::MT_NOTE_TOGGLE:
        case CBaseMidiConnection::MT_NOTE_GATE: m_edit.toggleNote = int(m_manager->GetLearnedNote()); break;
        default: return;
        }
        const DWORD learned = m_manager->GetLearnedMsgType();
        // A learned note always toggles.
        m_edit.type = learned == CBaseMidiConnection::MT_NOTE_GATE ? DWORD(CBaseMidiConnection::MT_NOTE_TOGGLE) : learned;
        m_edit.channel = int(channel);
    }
    Show();
    // The next learn starts from fresh messages.
    m_manager->SetSysxLearning(TRUE);
}

int CRemoteControlDlg::ReadNumber(int id, int low, int high, int fallback) const {
    const std::u16string text = TextOf(GetSafeHwnd(), id);
    int v = 0;
    bool any = false;
    for (char16_t ch : text) {
        if (ch == u' ') continue;
        if (ch < u'0' || ch > u'9' || v > 100000) return fallback;
        v = v * 10 + (ch - u'0');
        any = true;
    }
    return any ? std::clamp(v, low, high) : fallback;
}

void CRemoteControlDlg::OnOK() {
    HWND dlg = GetSafeHwnd();
    m_edit.toggleNote = ReadNumber(kRemoteToggleNote, 0, 127, m_edit.toggleNote);
    m_edit.gateNote = ReadNumber(kRemoteGateNote, 0, 127, m_edit.gateNote);
    m_edit.controller = ReadNumber(kRemoteController, 0, 119, m_edit.controller);
    m_edit.rpn = ReadNumber(kRemoteRpn, 0, 16383, m_edit.rpn);
    m_edit.nrpn = ReadNumber(kRemoteNrpn, 0, 16383, m_edit.nrpn);
    const LRESULT ch = ::SendMessageW(::GetDlgItem(dlg, kRemoteChannel), CB_GETCURSEL, 0, 0);
    if (ch >= 0 && ch < 16) m_edit.channel = int(ch);
    std::vector<BYTE> bytes;
    if (ParseRemoteHex(TextOf(dlg, kRemotePrefix), &bytes)) m_edit.prefix = bytes;
    if (ParseRemoteHex(TextOf(dlg, kRemoteSuffix), &bytes)) m_edit.suffix = bytes;
    if (m_result) *m_result = m_edit;
    CGenDialog::OnOK();
}

BOOL CRemoteControlDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED) {
        if (id == kRemoteLearn) {
            Learn();
            return TRUE;
        }
        for (size_t i = 0; i < std::size(kRemoteTypeButtons); ++i)
            if (kRemoteTypeButtons[i] == id) {
                SelectType(DWORD(i));
                return TRUE;
            }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
