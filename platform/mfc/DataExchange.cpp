#include "platform/mfc/DataExchange.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/mfc/Controls.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"

namespace {

CString windowText(HWND h) {
    CString s;
    int n = ::GetWindowTextLengthW(h);
    WCHAR* buf = s.GetBuffer(n);
    int got = ::GetWindowTextW(h, buf, n + 1);
    s.ReleaseBuffer(got < 0 ? 0 : got);
    return s;
}

// Digits with an optional sign and surrounding blanks; anything else, or overflow, fails.
bool parseInteger(const CString& text, bool allowMinus, long long lo, long long hi, long long& out) {
    CString t = text;
    t.Trim();
    int i = 0, n = t.GetLength();
    bool negative = false;
    if (i < n && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        if (negative && !allowMinus) return false;
        ++i;
    }
    if (i >= n) return false;
    long long v = 0;
    for (; i < n; ++i) {
        WCHAR c = t[i];
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        if (v > hi + 1) return false;
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool parseDouble(const CString& text, double& out) {
    CString t = text;
    t.Trim();
    if (t.IsEmpty()) return false;
    std::string narrow;
    for (int i = 0; i < t.GetLength(); ++i) {
        WCHAR c = t[i];
        if (c > 0x7F) return false;
        narrow.push_back(static_cast<char>(c));
    }
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(narrow.c_str(), &end);
    if (end != narrow.c_str() + narrow.size() || errno == ERANGE) return false;
    out = v;
    return true;
}

void failWith(CDataExchange* pDX, LPCWSTR message) {
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    pDX->Fail();
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    m_hWndLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND h = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return h;
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate && m_hWndLastControl && ::IsWindow(m_hWndLastControl)) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    m_bFail = TRUE;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (pDX->m_bFail || rControl.m_hWnd) return;  // attached once
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h || !rControl.SubclassWindow(h)) pDX->m_bFail = TRUE;  // a missing control is a broken template
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        if (!parseInteger(windowText(h), true, INT32_MIN, INT32_MAX, v)) return failWith(pDX, u"Please enter an integer.");
        value = static_cast<int>(v);
    } else {
        CString s;
        s.Format(u"%d", value);
        ::SetWindowTextW(h, s);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        if (!parseInteger(windowText(h), false, 0, UINT32_MAX, v))
            return failWith(pDX, u"Please enter a whole number of 0 or more.");
        value = static_cast<UINT>(v);
    } else {
        CString s;
        s.Format(u"%u", value);
        ::SetWindowTextW(h, s);
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = windowText(h);
    else ::SetWindowTextW(h, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        double v = 0;
        if (!parseDouble(windowText(h), v)) return failWith(pDX, u"Please enter a number.");
        value = v;
    } else {
        CString s;
        s.Format(u"%.15g", value);
        ::SetWindowTextW(h, s);
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    } else {
        int v = value < 0 || value > 2 ? 0 : value;
        ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(v), 0);
    }
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (HWND b = h; b; b = ::GetWindow(b, GW_HWNDNEXT)) {
        if (b != h && (::GetWindowLongW(b, GWL_STYLE) & WS_GROUP)) break;  // the next group starts
        if (!(::SendMessageW(b, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageW(b, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        // A drop-down list has no edit: the text is the selected item's.
        if ((::GetWindowLongW(h, GWL_STYLE) & 0x3) == CBS_DROPDOWNLIST) {
            int sel = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
            value.Empty();
            if (sel != CB_ERR) {
                int n = static_cast<int>(::SendMessageW(h, CB_GETLBTEXTLEN, static_cast<WPARAM>(sel), 0));
                if (n > 0) {
                    WCHAR* buf = value.GetBuffer(n);
                    int got = static_cast<int>(::SendMessageW(h, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(buf)));
                    value.ReleaseBuffer(got < 0 ? 0 : got);
                }
            }
        } else {
            value = windowText(h);
        }
    } else {
        // The item that starts with the text is selected; without one an editable box shows the text.
        LRESULT i = ::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
        if (i == CB_ERR) ::SetWindowTextW(h, value);
    }
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
    else ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_Slider(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFail) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(h, TBM_GETPOS, 0, 0));
    else ::SendMessageW(h, TBM_SETPOS, TRUE, value);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (pDX->m_bFail || !pDX->m_bSaveAndValidate) return;
    if (value >= minVal && value <= maxVal) return;
    CString m;
    m.Format(u"Please enter an integer between %d and %d.", minVal, maxVal);
    failWith(pDX, m);
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
    if (pDX->m_bFail || !pDX->m_bSaveAndValidate) return;
    if (value >= minVal && value <= maxVal) return;
    CString m;
    m.Format(u"Please enter an integer between %u and %u.", minVal, maxVal);
    failWith(pDX, m);
}

void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal) {
    if (pDX->m_bFail || !pDX->m_bSaveAndValidate) return;
    if (value >= minVal && value <= maxVal) return;
    CString m;
    m.Format(u"Please enter a number between %.15g and %.15g.", minVal, maxVal);
    failWith(pDX, m);
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_bFail) return;
    if (!pDX->m_bSaveAndValidate) {
        // Loading: the edit takes no more than that.
        if (pDX->m_hWndLastControl && pDX->m_bEditLastControl)
            ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        return;
    }
    if (value.GetLength() <= nChars) return;
    CString m;
    m.Format(u"Please enter no more than %d characters.", nChars);
    failWith(pDX, m);
}
