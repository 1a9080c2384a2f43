// What a start shows while the sequencer waits before it plays (a count-in, an external clock or
// time code): the main window's status bar takes the focus and shows the wait, and Escape, Enter
// or Space pressed there cancels the start. UI thread only.
#pragma once

#include <memory>

#include "app/AppTransport.h"
#include "platform/mfc/String.h"
#include "seqengine/SeqEngineHost.h"

class CMainStatusBar;
class CWnd;

class CStartPlayAdvise final : public ISeqStartFeedback {
public:
    // syncMode: the project's (0 internal, 1 MIDI clock, 2 MIDI time code, 3 audio); with
    // foregroundForSmpte the main window comes to the front at the first time code shown.
    CStartPlayAdvise(CMainStatusBar* bar, CWnd* mainWindow, LONG syncMode, BOOL foregroundForSmpte);
    // Ends the wait mode when it is on: the focus goes back to the main window.
    ~CStartPlayAdvise();
    CStartPlayAdvise(const CStartPlayAdvise&) = delete;
    CStartPlayAdvise& operator=(const CStartPlayAdvise&) = delete;

    BOOL ShowCountIn(LONG beatsLeft) override;
    BOOL WaitForMidiClock() override { return WaitForSync(); }
    BOOL WaitForTimeCode(LONG) override { return WaitForSync(); }
    BOOL ShowTimeCode(LONG hours, LONG minutes, LONG seconds, LONG frames) override;
    BOOL WaitForOtherSync() override { return WaitForSync(); }

    // The text of a wait for sync in the mode.
    static UINT SyncWaitString(LONG syncMode);

private:
    BOOL WaitForSync();
    // Into wait mode, the text (when given) in the message pane, then the messages pumped: TRUE
    // when a cancel key reached the bar.
    BOOL Wait(const CString* text);

    CMainStatusBar* m_bar;
    CWnd* m_mainWindow;
    LONG m_syncMode;
    BOOL m_foregroundForSmpte;
    LONG m_lastCount = -1, m_lastFrame = -1;
    CString m_smpteFormat;
};

// An advise for each start of the program's transport, over the main frame's status bar; none
// while there is no shown main frame (the sequencer's waits are then bounded).
class CMainFrameStartWait final : public IStartWaitSite {
public:
    ISeqStartFeedback* BeginStartWait(CSeq* project) override;
    void EndStartWait() override { m_advise.reset(); }

private:
    std::unique_ptr<CStartPlayAdvise> m_advise;
};
