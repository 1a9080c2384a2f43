// The macro language's interpreter: the reader that cuts macro text into expressions, the
// evaluator with its keyword table, variables in a per-run arena, and the run driver. A run is
// synchronous on the UI thread; one run at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/macro/Evl.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CTrkEvtSelection;

// Value types of the language (6 only inside lookup: no variable has the name).
enum EvlType : int { kEvlInt = 0, kEvlWord = 1, kEvlLong = 2, kEvlDword = 3, kEvlString = 4, kEvlNothing = 5,
                     kEvlUndefined = 6 };

// A typed value. For int and word only the low 16 bits count; a string points into the run's arena.
struct EvlTypedValue {
    int type = kEvlNothing;
    uint32_t value = 0;
    const WCHAR* text = nullptr;
};

// A macro error, thrown to the run driver; its detail is kept in the run's error state.
struct EvlErrorCode {
    int code;
};

// What the run needs of the project document it works on. Times are whole ticks of the project's
// fixed 960 per quarter.
class IEvlDocument {
public:
    virtual ~IEvlDocument() = default;
    virtual LONG GetTimebase() = 0;
    virtual DWORD GetNowTicks() = 0;
    // FALSE while the transport runs: the time is left alone.
    virtual BOOL SetNowTicks(DWORD ticks) = 0;
    virtual DWORD GetFromTicks() = 0;
    virtual DWORD GetThruTicks() = 0;
    // The selection's range, selecting the selected tracks' events in it.
    virtual void SetTickRange(DWORD from, DWORD thru) = 0;
    virtual DWORD GetEndTicks() = 0;
    virtual LONG GetCurrentTrack() = 0;
    virtual void SetCurrentTrack(LONG track) = 0;
    // Measures and beats counted from 1, through the project's meter map.
    virtual void TicksToMbt(DWORD ticks, LONG* measure, LONG* beat, LONG* tick) = 0;
    virtual DWORD MbtToTicks(LONG measure, LONG beat, LONG tick) = 0;
    virtual void RefreshViews() = 0;
    // The selection the per-event pass walks, with the undo history behind it; null: none.
    virtual CTrkEvtSelection* GetSelection() = 0;
};

// What the run needs of the program around it: warnings, the status bar, the main window, and
// the Escape poll.
class IEvlHost {
public:
    virtual ~IEvlHost() = default;
    virtual void WarningBox(const WCHAR* text) = 0;
    virtual void WarningBoxById(UINT stringId) = 0;
    virtual void SetStatusBarText(const WCHAR* text) = 0;
    virtual HWND GetMainWindow() = 0;
    // TRUE when the user pressed Escape since the last poll.
    virtual BOOL EscapePressed() = 0;
    // The macro folder's configured folder (completes bare names) and its last-used folder.
    virtual CString GetMacroFolder() = 0;
    virtual CString GetMacroLastFolder() = 0;
    // The menu command as the user would choose it (its dialog first); FALSE, nothing done, when
    // there is no main window or the command is not available now.
    virtual BOOL RunMenuCommand(UINT commandId) = 0;
    // The one-value prompt, modal: an integer or word within the limits, or a time in whole ticks
    // shown as measure, beat and tick over the document's meter. IDOK with *value edited, another
    // answer when the user declined, 0 when the program has no prompt to show.
    virtual int PromptValue(int kind, const WCHAR* caption, const WCHAR* prompt, LONG* value, LONG minimum,
                            LONG maximum, IEvlDocument* document) = 0;
    // The open MIDI outputs, numbered from 0, and one message sent to one of them at once: a
    // channel message of two or three bytes, or any other bytes as one long message. FALSE when
    // the port has no open device.
    virtual LONG GetMidiOutCount() = 0;
    virtual BOOL SendMidi(LONG port, const BYTE* bytes, DWORD size) = 0;
};

enum EvlPromptKind : int { kEvlPromptInt = 0, kEvlPromptWord = 1, kEvlPromptTime = 2 };

// The host over the window layer alone: message boxes, the Escape key state, no status bar.
class CEvlPlatformHost : public IEvlHost {
public:
    void WarningBox(const WCHAR* text) override;
    void WarningBoxById(UINT stringId) override;
    void SetStatusBarText(const WCHAR* text) override;
    HWND GetMainWindow() override;
    BOOL EscapePressed() override;
    CString GetMacroFolder() override;
    CString GetMacroLastFolder() override;
    BOOL RunMenuCommand(UINT commandId) override;
    int PromptValue(int kind, const WCHAR* caption, const WCHAR* prompt, LONG* value, LONG minimum, LONG maximum,
                    IEvlDocument* document) override;
    LONG GetMidiOutCount() override;
    BOOL SendMidi(LONG port, const BYTE* bytes, DWORD size) override;
};

// Settings of a run, read once at start from the INI section "EVL View".
struct EvlSettings {
    int maxEvalStack = 32;
    DWORD heapInitSize = 4096;
    BOOL sendMidiRaw = FALSE;
};
// The settings from the program's INI file (a reader of integer keys of that section).
void EvlLoadSettings(int (*readInt)(const WCHAR* key, int defaultValue));
EvlSettings& GetEvlSettings();

struct EvlRunRequest {
    IEvlHost* host = nullptr;
    IEvlDocument* document = nullptr;  // none: the special names and time words are refused
    const WCHAR* text = nullptr;
    WCHAR* result = nullptr;  // the values of the first and third expressions, or "#ERROR#"
    int capacity = 0;
    const WCHAR* variableName = nullptr;  // bound as a long from and back into *variable
    LONG* variable = nullptr;
};

// 0 when a run is in progress (nothing done); else 1, whether the macro succeeded or failed.
int RunEvl(const EvlRunRequest& request);
// The same with the result buffer emptied first and one code unit kept for its terminator.
int RunEvlText(const EvlRunRequest& request);
BOOL IsEvlRunning();

// The macro file's bytes (ANSI 1252) as text; FALSE for bytes the code page does not define.
BOOL EvlDecodeMacroFile(const char* bytes, size_t size, CString* text);

// The reader alone, for tests and the fuzz target: the next expression from the position, or an
// empty result when there is none; *unbalanced tells a remainder that never closes.
CString EvlReadExpressionText(const WCHAR* text, size_t* position, BOOL* unbalanced);

// A command word of the program around the interpreter (the file, track and settings words that
// need the program's documents): called with the call's values, it may give the macro a number and
// make another project the run's for the rest of it. Its errors are raised as the table's are.
struct EvlProgramCall {
    IEvlHost* host = nullptr;
    IEvlDocument* document = nullptr;  // the run's project, null without one; the word may replace it
    DWORD startFrom = 0, startThru = 0;  // the selection's range and current track at the run's start
    LONG startTrack = -1;
    BOOL hasValue = FALSE;
    LONG value = 0;
};
struct EvlProgramWord {
    const WCHAR* name;
    int argCount;  // with the name; -1 for any
    void (*entry)(const EvlArgs& args, EvlProgramCall& call);
    UINT commandId;  // without values its menu command runs, when it has one
};
// The program's words (the rows stay owned by the caller); none until the program gives them.
void SetEvlProgramWords(const EvlProgramWord* words, size_t count);
