/*
 * Progress calls take one of two paths, chosen by the calling thread's id. On the thread that
 * built the object they go straight to ShowHere, which opens, moves or closes the dialog. On
 * another thread they overwrite m_pending under m_lock and post a notice, which HiddenProc turns
 * into ShowHandedOver and so into the same ShowHere. Cancel travels back through m_cancelled on
 * the first path and the atomic m_otherCancelled on the second.
 */
#include "app/AudProgressAdvise.h"

#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Thread.h"
#include "ui/framework/dialogs/PercentDoneDlg.h"

namespace {

constexpr UINT kHandOver = WM_APP + 0x2A1;
constexpr LPCWSTR kHiddenClass = u"TalvoProgressHandOver";

}  // namespace

// The dialog tells of its Cancel at once: a report from another thread hears of it at its next
// question without waiting for the UI thread to show another position.
class CSingleAudAdvise::CAdviseDialog final : public CPercentDoneDlg {
public:
    CAdviseDialog(CSingleAudAdvise& advise, const CString& title, const CString& message, CWnd* owner)
        : CPercentDoneDlg(title, message, TRUE, owner, FALSE, owner), m_advise(advise) {}

protected:
    void OnCancel() override {
        CPercentDoneDlg::OnCancel();
        m_advise.m_cancelled = TRUE;
        if (m_advise.m_dialogOther) m_advise.m_otherCancelled = true;
    }

private:
    CSingleAudAdvise& m_advise;
};

CSingleAudAdvise::CSingleAudAdvise(CWnd* owner) : m_owner(owner), m_uiThread(GetCurrentThreadId()) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    // The class is registered once per process; a later object finds it and goes on to create its
    // window.
    if (!GetClassInfoW(instance, kHiddenClass, &wc)) {
        wc = WNDCLASSW{};
        wc.lpfnWndProc = &CSingleAudAdvise::HiddenProc;
        wc.hInstance = instance;
        wc.lpszClassName = kHiddenClass;
        RegisterClassW(&wc);
    }
    // A message-only window receives its posts on the thread that made it, so construction here
    // decides where reports are shown.
    m_hidden = CreateWindowExW(0, kHiddenClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (m_hidden) SetWindowLongPtrW(m_hidden, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CSingleAudAdvise::~CSingleAudAdvise() {
    if (m_hidden) {
        // Cleared before the window goes, so a message handled during its destruction finds no
        // object.
        SetWindowLongPtrW(m_hidden, GWLP_USERDATA, 0);
        DestroyWindow(m_hidden);
    }
    Close();
}

BOOL CSingleAudAdvise::OnProgress(LONG position, LONG range, LPCWSTR text, LPCWSTR caption, DWORD) {
    if (GetCurrentThreadId() == m_uiThread) return ShowHere(position, range, text, caption, false);
    bool post = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The first call after an end starts a new report and drops the cancel left from the
        // previous one.
        if (!m_otherActive) {
            m_otherActive = true;
            m_otherCancelled = false;
        }
        if (range < 1) {
            m_otherActive = false;
            m_pending.ended = true;
        } else {
            m_pending.position = position;
            m_pending.range = range;
            m_pending.text = text ? text : u"";
            m_pending.caption = caption ? caption : u"";
            m_pending.ended = false;
        }
        // If positions 10, 20 and 30 arrive before the notice is handled, one message is posted
        // and 30 is shown.
        post = !m_pending.waiting;
        m_pending.waiting = true;
    }
    // One notice at a time: the UI thread shows the latest report when it gets to it.
    if (post && (!m_hidden || !PostMessageW(m_hidden, kHandOver, 0, 0))) {
        // With no notice under way, waiting must fall back to false, or no later report would post
        // again.
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending.waiting = false;
    }
    return m_otherCancelled ? FALSE : TRUE;
}

BOOL CSingleAudAdvise::ShowHere(LONG position, LONG range, LPCWSTR text, LPCWSTR caption, bool other) {
    // Tested before m_cancelled, so an end still closes the dialog and clears the cancel.
    if (range < 1) {
        Close();
        return TRUE;
    }
    // Once cancelled the rest of the report is declined without a dialog.
    if (m_cancelled) return FALSE;
    const CString message = text ? text : u"";
    // A new text or a switch between threads gets a fresh dialog; a changed caption alone does
    // not.
    if (m_dialog && (m_dialogText != message || m_dialogOther != other)) Close();
    if (!m_dialog) {
        CWnd* owner = m_owner ? m_owner : AfxGetMainWnd();
        const CString title = caption && *caption ? CString(caption) : message;
        m_dialogOther = other;
        m_dialog = std::make_unique<CAdviseDialog>(*this, title, message, owner);
        m_dialogText = message;
        // Without a display the operation runs on.
        if (!m_dialog->m_hWnd) {
            m_dialog.reset();
            return TRUE;
        }
    }
    // A negative position counts as 0: -5 of 200 shows as 0 of 200.
    const BOOL cancelled = m_dialog->SetProgress(ULONGLONG(position < 0 ? 0 : position), ULONGLONG(range)) ||
                           m_dialog->IsCancelled();
    m_lastPercent = m_dialog->GetPercent();
    m_lastText = m_dialog->GetBarText();
    if (!cancelled) return TRUE;
    m_cancelled = TRUE;
    return FALSE;
}

void CSingleAudAdvise::ShowHandedOver() {
    Pending report;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Copied so that the lock is free while the dialog is worked; a report arriving after this
        // block posts its own notice.
        report = m_pending;
        m_pending.waiting = false;
        m_pending.ended = false;
    }
    if (report.ended) {
        Close();
    } else if (report.range > 0 &&
               !ShowHere(report.position, report.range, report.text.GetString(),
                         report.caption.IsEmpty() ? nullptr : report.caption.GetString(), true)) {
        m_otherCancelled = true;
    }
    ++m_handedOverShown;
}

void CSingleAudAdvise::Close() {
    if (m_dialog) {
        if (m_dialog->m_hWnd && ::IsWindow(m_dialog->m_hWnd)) m_dialog->DestroyWindow();
        m_dialog.reset();
    }
    // m_otherCancelled is left alone here; the other thread's next report resets it.
    m_dialogText.Empty();
    m_dialogOther = false;
    m_cancelled = FALSE;
}

LRESULT CALLBACK CSingleAudAdvise::HiddenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHandOver) {
        if (auto* self = reinterpret_cast<CSingleAudAdvise*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            self->ShowHandedOver();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
