// The questions of track insertion: how many audio and MIDI tracks to append (the MIDI tracks'
// channel, the bus the audio tracks play to and one they send to), and which kind one track
// inserted without a current track is.
#pragma once

#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "ui/framework/GenDialog.h"

class CTopologyManager;

class CInsertTracksDlgEx : public CGenDialog {
public:
    static constexpr UINT kTemplate = 2495;
    enum : int {
        kAudioCount = 2286,
        kMidiCount = 2287,
        kChannel = 2376,
        kOutput = 2372,
        kMakeDefault = 2373,
        kSend = 2375
    };
    // topology: the project's graph, whose plain and main buses are the destinations (may be null:
    // none offered).
    explicit CInsertTracksDlgEx(CTopologyManager* topology = nullptr, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    LONG GetAudioCount() const { return m_audio.GetValue(); }
    LONG GetMidiCount() const { return m_midi.GetValue(); }
    // 0-15, or -1: the tracks keep their own.
    LONG GetChannel() const { return m_channel; }
    // The bus id the audio tracks play to, -1: where new tracks play anyway.
    LONG GetOutput() const { return m_output; }
    // Whether the output becomes the project's default destination first.
    BOOL GetMakeDefault() const { return m_makeDefault.GetValue(); }
    // The bus id the audio tracks send to, -1: no send.
    LONG GetSend() const { return m_send; }

private:
    void FillSends();

    CTopologyManager* m_topology;
    CPropInt m_audio, m_midi;
    CPropBool m_makeDefault;
    LONG m_channel, m_output = -1, m_send = -1;
};

class CInsertTrackTypeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 765;
    static constexpr int kFirstChoice = 1701;
    explicit CInsertTrackTypeDlg(CWnd* parent = nullptr) : CGenDialog(kTemplate, parent) {}
    void DoDataExchange(CDataExchange* pDX) override;
    // 0: an audio track; 1: a MIDI track.
    int GetChoice() const { return m_choice; }

private:
    int m_choice = 0;
};
