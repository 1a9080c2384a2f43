// What a panel asks of the program around it besides its tracks' mixer values and its output:
// menu commands, macros, keys, the tracks' other properties and the transport. The defaults do
// nothing and answer "no", as a panel bound to no program must.
#pragma once

#include "platform/win/Types.h"

class CPanel;

struct IPanelHost {
    virtual ~IPanelHost() = default;
    // The program's command (as the key bindings name one) posted to the main window.
    virtual void PostCommand(UINT id) { (void)id; }
    // The macro text run on the panel's project; with a name, a variable of that name bound from
    // *value and its final value handed back there. FALSE when it did not run.
    virtual BOOL RunMacro(const WCHAR* text, const WCHAR* variableName, int* value) {
        (void)text, (void)variableName, (void)value;
        return FALSE;
    }
    // A virtual key going down or up, as though typed.
    virtual void SendKey(UINT virtualKey, BOOL down) { (void)virtualKey, (void)down; }
    // 0 in the ordinary windows, 1 in the main window's mode, 3 in a property edit field.
    virtual int GetFocusContext() { return 0; }
    // A command by name with a value: this program has none, so nothing happens.
    virtual void RunNamedCommand(const WCHAR* command, int value) { (void)command, (void)value; }
    virtual BOOL IsTransportRunning() { return FALSE; }
    virtual BOOL IsTransportRecording() { return FALSE; }
    // A track's property by selector: 0 mute, 1 archive, 2 solo, 3 record arm (1 or 0), 4 output,
    // 5 channel, 8 time offset, 9 key offset, 10 velocity offset. Volume and pan go through the
    // panel's mixer hooks. FALSE where there is no such track.
    virtual BOOL SetTrackProperty(int index, int selector, int value) {
        (void)index, (void)selector, (void)value;
        return FALSE;
    }
    virtual BOOL GetTrackProperty(int index, int selector, int* value) {
        (void)index, (void)selector, (void)value;
        return FALSE;
    }
    // A track made at the index, unmuted; FALSE when it could not be.
    virtual BOOL CreateTrack(int index) {
        (void)index;
        return FALSE;
    }
    // The engine's audio inputs; 0 while it is closed.
    virtual int GetAudioInputCount() { return 0; }
    virtual int GetPlayState() { return 0; }
    virtual void SetPlayState(int state) { (void)state; }
    virtual void SetModified() {}
    virtual void OnTrackChanged(int index) { (void)index; }
    virtual void Beep() {}
};

// Keystroke text sent through the host: the "{...}" tokens as keys, letters, digits and spaces as
// their own keys, anything else passed over.
void SendPanelKeystrokes(IPanelHost* host, const WCHAR* text);
