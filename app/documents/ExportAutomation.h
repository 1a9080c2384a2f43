// The project's envelopes played into an offline render (export, mixdown, bounce). The windows go
// through the same sender that plays them live, with reference time as its timeline: the render's
// start gives the values there first (its look-ahead), each later window goes on from where the
// last one ended, and the pass ends with the document's record mode as it was.
#pragma once

#include "audio/engine/OfflineRender.h"
#include "seqengine/AutomationSender.h"

class CSeq;

class CExportAutomation final : public IOfflineAutomation, private IAutomationSendHost {
public:
    explicit CExportAutomation(CSeq* project) : m_project(project), m_sender(this) {}
    ~CExportAutomation() { End(); }
    CExportAutomation(const CExportAutomation&) = delete;
    CExportAutomation& operator=(const CExportAutomation&) = delete;

    HRESULT Begin() override;
    HRESULT Render(LONGLONG from, LONGLONG length, LONG mode) override;
    LONGLONG GetCurrentTime() override { return m_current; }
    HRESULT End() override;

private:
    HRESULT GetAutomationDoc(fwauto::IAutomationDoc** doc) override;
    BOOL HasProject() override { return m_project ? TRUE : FALSE; }
    // The sender's times are reference times already.
    LONGLONG MusicalToRefTime(LONGLONG time) override { return time; }
    // The render runs straight through, nothing is recorded, and no device clock restarts it.
    BOOL GetLoop(LONGLONG*, LONGLONG*) override { return FALSE; }
    BOOL IsRecording() override { return FALSE; }
    BOOL GetAudioRestartClock(LONGLONG*) override { return FALSE; }
    // Every window already reaches a second past the rendered position.
    LONGLONG GetSendAhead() override { return 0; }

    CSeq* m_project;
    AutomationSender m_sender;
    bool m_begun = false;
    LONGLONG m_current = 0;
};
