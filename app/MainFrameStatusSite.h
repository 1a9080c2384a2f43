// What the main status bar reads of the running program: the active project, the transport and
// the audio engine's settings, loads and dropouts.
#pragma once

#include <memory>

#include "app/MainStatusBar.h"

class CMainFrame;
class CTransportStopForEdit;

class CMainFrameStatusSite : public IMainStatusSite {
public:
    explicit CMainFrameStatusSite(CMainFrame* frame);
    ~CMainFrameStatusSite();

    CFenwirthDoc* GetActiveProjectDoc() override;
    BOOL IsTransportPlaying() override;
    BOOL IsTransportRecording() override;
    BOOL IsAudioEngineRunning() override;
    BOOL GetEngineDropouts(LONG* count) override;
    LONG GetEngineBitDepth() override;
    LONG GetSampleRate(CFenwirthDoc* doc) override;
    float GetProcessorLoad() override;
    float GetDiskLoad() override;
    CString GetAudioFolder(CFenwirthDoc* doc) override;
    BOOL RunDropoutDialog(BOOL* showAgain) override;
    void StopTransportForEdit(CFenwirthDoc* doc, BOOL begin) override;
    void OpenHelpTopic(DWORD topic) override;

private:
    CMainFrame* m_frame;
    std::unique_ptr<CTransportStopForEdit> m_stop;
    // The synths' refused blocks: the total last read, and those that came while playing.
    ULONGLONG m_synthRefusedSeen = 0;
    LONG m_synthDropouts = 0;
    bool m_synthReadPlaying = false;  // the last read was made while the song played
};
