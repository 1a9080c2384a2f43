// The small picture buttons of the track strips: mute (of the explicit mute and of the mute
// parameter), solo, record arm and input echo. Each draws itself from skin bitmaps shared by the
// buttons of its class, toggles on a click or Enter, writes the track and follows it back.
#pragma once

#include "app/views/strips/controls/TVControl.h"

class CTrack;

// A two-state button: a click that starts and ends inside toggles it, with a gang colour tab at
// its right end.
class CTVButtonControl : public CTVControl {
public:
    CTVButtonControl(CNWControlSite* site, CTVStripBase* strip);
    ~CTVButtonControl() override;

    // Each button class inverts its state in the model.
    virtual void Toggle() = 0;

    void Draw(CDC* dc) override;
    BOOL SetSize(const SIZE& size, BOOL redraw) override;
    void MoveTo(const POINT& at, BOOL redraw) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT, const POINT*) override {}
    BOOL OnAction(int code) override;
    void OnMouseEnter() override {}
    void OnMouseLeave() override {}

    void DrawColourTab(CDC* dc);
    const RECT& GetColourTab() const { return m_tab; }
    static LONG GetLiveCount();

protected:
    void UpdateTab();
    // The face of a mono or stereo switch: its word on a lit ground for mono.
    void DrawMonoStereoFace(CDC* dc, BOOL stereo);

    RECT m_tab{};
    RECT m_rectCopy{};
};

class CTVInputEchoButton : public CTVButtonControl {
public:
    CTVInputEchoButton(CNWControlSite* site, CTVStripBase* strip);

    void Toggle() override;
    void SetValue(double v, BOOL notify) override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    // The bitmap the button shows now.
    UINT CurrentPicture() const;
};

// An audio strip's phase button: on (1.0) while the track plays in normal phase, off while its
// phase is inverted. A click is one step of the undo history; the strip's track keeps the phase.
class CTVPhaseButton : public CTVButtonControl {
public:
    CTVPhaseButton(CNWControlSite* site, CTVStripBase* strip);

    void Toggle() override;
    void SetValue(double v, BOOL notify) override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;
};

// An audio strip's interleave button: on (1.0) while the track plays in stereo, off in mono. A
// click (refused while recording) is one step of the undo history; a mode the engine refuses
// leaves the button as it was.
class CTVInterleaveButton : public CTVButtonControl {
public:
    CTVInterleaveButton(CNWControlSite* site, CTVStripBase* strip);

    void Toggle() override;
    void SetValue(double v, BOOL notify) override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;
};

// The lane button: the track's clips in lanes of their own (on) or all in one row. The strip's
// lanes flag is the strip state's, saved with the track window.
class CTVLaneButton : public CTVButtonControl {
public:
    CTVLaneButton(CNWControlSite* site, CTVStripBase* strip);

    void Toggle() override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    // The strip's lanes flag (FALSE without a strip state).
    BOOL LanesShown() const;
};

// The waveform-preview switch of an audio strip: the track's preview mode in the pane. Only a
// soft-synth track that is not frozen can switch it on.
class CTVWaveformPreviewButton : public CTVControl {
public:
    CTVWaveformPreviewButton(CNWControlSite* site, CTVStripBase* strip);

    // The value a click sets: on while the track's preview is off.
    void Toggle();
    // The track's preview mode is not 0.
    BOOL PreviewOn() const;

    void SetValue(double v, BOOL notify) override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void GetTooltipText(CString* out) const override;
};

// The inline piano-roll button of a MIDI strip: the strip's inline editor shown or not.
class CTVPrvButton : public CTVButtonControl {
public:
    CTVPrvButton(CNWControlSite* site, CTVStripBase* strip);

    void Toggle() override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    // The strip's inline-editor flag (FALSE without a strip state).
    BOOL EditorShown() const;
};

// Kinds of the mute, solo and arm buttons.
enum : int {
    kMsrMute = 0,
    kMsrMuteParam = 1,
    kMsrSolo = 2,
    kMsrArm = 3,
    kMsrBusMute = 4,
    kMsrBusSolo = 5,
};

class CTVMSRButton : public CTVControl {
public:
    CTVMSRButton(CNWControlSite* site, CTVStripBase* strip, int kind);
    ~CTVMSRButton() override;

    int GetKind() const { return m_kind; }
    // What the track says for mute, solo and arm (0 or 1); 0 without a track.
    double GetModelState() const;
    // Flips the button as a click does.
    void Toggle();
    // The shown value becomes the model's, without writing it.
    void SyncFromModel();
    // The bitmap the button shows now.
    UINT CurrentPicture() const;

    void SetValue(double v, BOOL notify) override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void OnLButtonDown(UINT flags, const POINT* pt) override;
    void OnLButtonDblClk(UINT flags, const POINT* pt) override;
    BOOL OnAction(int code) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void GetTooltipText(CString* out) const override;

protected:
    CTrack* Track() const;
    // The base's value setter, past the model writes.
    void StoreValue(double v, BOOL notify);

    int m_kind;
};

class CTVMuteButton : public CTVMSRButton {
public:
    CTVMuteButton(CNWControlSite* site, CTVStripBase* strip, int kind);

    void SetValue(double v, BOOL notify) override;
    void Refresh() override;
    void GetTooltipText(CString* out) const override;
};

// Whether a Ctrl key is down now (a Ctrl+click changes only the clicked track).
BOOL StripCtrlKeyDown();
