// The program's progress display for the audio engine's long operations: each report (the first
// call after an end until the next call with a range of 0) opens a progress dialog over the main
// window, moves its bar and closes it; Cancel answers "stop" to the rest of the report.
// Only the UI thread touches the dialog: a report from another thread is handed over through a
// hidden window and answers at once (with "stop" once the user cancelled).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/engine/EngineError.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CPercentDoneDlg;
class CWnd;

class CSingleAudAdvise final : public CAudProgressAdvise {
public:
    // Made on the UI thread; the dialog's owner is the main window at each report's start (or
    // the given one).
    explicit CSingleAudAdvise(CWnd* owner = nullptr);
    ~CSingleAudAdvise();
    CSingleAudAdvise(const CSingleAudAdvise&) = delete;
    CSingleAudAdvise& operator=(const CSingleAudAdvise&) = delete;

    BOOL OnProgress(LONG position, LONG range, LPCWSTR text, LPCWSTR caption, DWORD flags) override;

    // The open dialog (null between reports); what the last report showed.
    CPercentDoneDlg* Display() const { return m_dialog.get(); }
    int LastPercent() const { return m_lastPercent; }
    const CString& LastText() const { return m_lastText; }
    // Reports from other threads handed over and shown (tests wait on it).
    LONG HandedOverShown() const { return m_handedOverShown; }

private:
    struct Pending {
        LONG position = 0, range = 0;
        CString text, caption;
        DWORD flags = 0;
        bool ended = false;  // the report ended after its last position
        bool waiting = false;
    };
    class CAdviseDialog;
    BOOL ShowHere(LONG position, LONG range, LPCWSTR text, LPCWSTR caption, bool other);
    void ShowHandedOver();
    void Close();
    static LRESULT CALLBACK HiddenProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    CWnd* m_owner;
    DWORD m_uiThread;
    HWND m_hidden = nullptr;
    std::unique_ptr<CPercentDoneDlg> m_dialog;
    CString m_dialogText;
    bool m_dialogOther = false;  // the dialog shows another thread's report
    BOOL m_cancelled = FALSE;  // of the UI thread's report
    int m_lastPercent = 0;
    CString m_lastText;
    LONG m_handedOverShown = 0;
    // Another thread's report.
    std::mutex m_lock;
    Pending m_pending;
    bool m_otherActive = false;
    std::atomic<bool> m_otherCancelled{false};
};
