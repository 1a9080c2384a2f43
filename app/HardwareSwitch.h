// Which open project owns the hardware: the sequencer engine binds its project, its remote-control
// connections listen, its patches are cached in the MIDI outputs, its automatic system-exclusive
// banks are sent and its SoundFont banks loaded. The project the user works in takes over 3000 ms
// after it became the active one, if it still is then; playback and opening a project bind at once.
// Everything runs on the user-interface thread, driven by the main window's timers 1 and 2.
#pragma once

#include "platform/win/Types.h"

class CFenwirthDoc;
class CSeq;

// What the switch asks of the main window and the transport.
struct IHardwareSwitchSite {
    // The window whose timers 1 and 2 the switch sets (the main window).
    virtual HWND TimerWindow() = 0;
    virtual BOOL IsTransportPlaying() = 0;
    virtual CFenwirthDoc* GetActiveProjectDoc() = 0;
    // A switch waits while a modal dialog is open, a window holds the capture, Ctrl is held or
    // the audio devices are suspended.
    virtual BOOL CanSwitchNow() = 0;
    // Null: the idle prompt.
    virtual void ShowStatus(LPCWSTR text) = 0;
    virtual void ResetDropoutIndicator() = 0;
    // The engine's current (echo) track of the bound project.
    virtual void SetEngineCurrentTrack(LONG trackId) = 0;

protected:
    ~IHardwareSwitchSite() = default;
};

// The sound card's SoundFont manager: the banks of the project that owns the hardware.
struct IHardwareSoundFonts {
    // FALSE when no bank could be loaded (no manager device: the project is only remembered).
    virtual BOOL ActivateProject(LPCWSTR path, CSeq* project) = 0;
    // TRUE when the project was the current one and its banks were let go.
    virtual BOOL DeactivateProject(CSeq* project) = 0;

protected:
    ~IHardwareSoundFonts() = default;
};

class CHardwareSwitch {
public:
    static constexpr UINT_PTR kCheckTimer = 1;
    static constexpr UINT_PTR kSwitchTimer = 2;
    static constexpr UINT kCheckPeriod = 500;
    static constexpr UINT kSwitchDelay = 3000;
    static constexpr UINT kRetryDelay = 1000;

    CHardwareSwitch(IHardwareSwitchSite& site, IHardwareSoundFonts& soundFonts);
    CHardwareSwitch(const CHardwareSwitch&) = delete;
    CHardwareSwitch& operator=(const CHardwareSwitch&) = delete;

    // Binds the hardware to the document (null: to none) at once; nothing while playing.
    void SetActiveEngineDocument(CFenwirthDoc* doc);
    // A project document closes: it is forgotten here and its SoundFont banks are let go; the
    // release's result.
    BOOL OnDocumentClosing(CFenwirthDoc* doc);
    // Every timer of the main window; ids other than 1 and 2 are not ours.
    void OnTimer(UINT_PTR id);

    CFenwirthDoc* BoundDocument() const { return m_bound; }
    CFenwirthDoc* PendingDocument() const { return m_pending; }

private:
    void Check();
    void Switch();
    void StartSwitchTimer(UINT delay);
    void StopSwitchTimer();

    IHardwareSwitchSite& m_site;
    IHardwareSoundFonts& m_soundFonts;
    CFenwirthDoc* m_bound = nullptr;
    CFenwirthDoc* m_pending = nullptr;
};
