// The clip properties of the selected clips as a sheet: the clip page (name, start, length, mute,
// linked clips and the clip's effects bin), the loop page (looping, stretch, beats, tempo and
// pitch) of a single clip, and the audio files page of a single audio clip. The sheet only edits
// a copy of the gathered values; the caller applies them as one undo step.
#pragma once

#include <memory>
#include <vector>

#include "commands/edit/ClipCommands.h"
#include "platform/mfc/String.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

class CClipFxBinWnd;
class CClipsView;
class CFenwirthDoc;
class CStream;

// What OK hands back: the edited values and which of them to apply.
struct ClipPropEdits {
    ClipPropValues values;
    BOOL name = FALSE, start = FALSE, length = FALSE, mute = FALSE, loop = FALSE;
};

// Beats and tempo a loop can have: 0 when both fit, else the id of the message that refuses them
// (the beats are looked at first). withBeats FALSE asks about the tempo alone.
UINT ClipLoopRangeFault(LONG beats, double tempo, BOOL withBeats);
// A typed number: FALSE for an empty text or one with anything after the number.
BOOL ParseClipPropNumber(const CString& text, double* value);

class CClipPropPageInTrack final : public CGenPropertyPage {
public:
    CClipPropPageInTrack(ClipPropEdits* edits, CFenwirthDoc* doc, CStream* binClip, CClipsView* view);
    ~CClipPropPageInTrack() override;
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    BOOL TakeNumber(int id, LONG initial, BOOL same, LONG minimum, LONG* out, BOOL* changed);

    ClipPropEdits* m_edits;
    ClipPropValues m_initial;
    CFenwirthDoc* m_doc;
    CStream* m_binClip;
    CClipsView* m_view;
    std::unique_ptr<CClipFxBinWnd> m_bin;
    BOOL m_muteClicked = FALSE;
};

class CClipPropPageAction final : public CGenPropertyPage {
public:
    CClipPropPageAction(ClipPropEdits* edits, BOOL hideTempoGroup);
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnReset() override;

private:
    void UpdateControls();
    void ShowValues();
    BOOL Checked(int id) const;
    void Check(int id, BOOL on);
    // The focus-loss checks of the beats and tempo edits and the marks of the pitch and
    // reference items; FALSE when a value was refused (the controls then show the stored ones).
    BOOL CheckBeats();
    BOOL CheckTempo();
    void CheckPitch();
    void Refuse(UINT message, LONG beats, double tempo);

    ClipPropEdits* m_edits;
    BOOL m_hideTempo;
    BOOL m_modified = FALSE;
    BOOL m_refusing = FALSE;  // a refusal's message is up
    LONG m_semitones = 0;
    double m_cents = 0.0;
};

class CClipPropPageAudioFiles final : public CGenPropertyPage {
public:
    CClipPropPageAudioFiles(std::vector<CString> files, CString projectAudioFolder);
    BOOL OnInitDialog() override;

private:
    std::vector<CString> m_files;
    CString m_projectFolder;
};

class CClipPropSheet final : public CGenPropertySheet {
public:
    // binClip: the clip whose effects bin the clip page shows (null: none); files: the single
    // audio clip's audio files, for its page.
    CClipPropSheet(const ClipPropValues& values, CFenwirthDoc* doc, CStream* binClip, CClipsView* view,
                   std::vector<CString> files, CString projectAudioFolder);
    ~CClipPropSheet() override;
    INT_PTR DoModal() override;
    const ClipPropEdits& Edits() const { return m_edits; }
    // The page the sheet opens on: the one active when it last closed, when this sheet has it.
    static int RememberedPage();

private:
    ClipPropEdits m_edits;
    std::unique_ptr<CClipPropPageInTrack> m_inTrack;
    std::unique_ptr<CClipPropPageAction> m_action;
    std::unique_ptr<CClipPropPageAudioFiles> m_files;
};
