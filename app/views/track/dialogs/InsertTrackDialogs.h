// The questions of track insertion: how many audio and MIDI tracks to append (and the MIDI
// tracks' channel), and which kind one track inserted without a current track is.
#pragma once

#include "foundation/props/PropInt.h"
#include "ui/framework/GenDialog.h"

class CInsertTracksDlgEx : public CGenDialog {
public:
    static constexpr UINT kTemplate = 2495;
    enum : int { kAudioCount = 2286, kMidiCount = 2287, kChannel = 2376 };
    explicit CInsertTracksDlgEx(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    LONG GetAudioCount() const { return m_audio.GetValue(); }
    LONG GetMidiCount() const { return m_midi.GetValue(); }
    // 0-15, or -1: the tracks keep their own.
    LONG GetChannel() const { return m_channel; }

private:
    CPropInt m_audio, m_midi;
    LONG m_channel;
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
