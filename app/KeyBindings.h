// Computer keys and MIDI notes bound to commands, macro files, window layouts and control panels:
// sixteen binding sets (the global one and one per kind of view), kept in the registry below
// "Bindings", exported and imported as INI files, and carried out when a key goes down.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/KeyRouting.h"
#include "platform/mfc/String.h"

// A binding target: low word 0xFFFF unbound, 0..0xFFFC a command index; low word 0xFFFF, 0xFFFE
// or 0xFFFD with a global atom in the high word: a macro file, a window layout, a control panel.
using BindingTarget = DWORD;
constexpr BindingTarget kUnboundTarget = 0xFFFF;
// The main window's messages: a remote MIDI note (wParam the note) and a target posted by a
// control panel or surface (lParam the target).
constexpr UINT kMidiRemoteNoteMessage = 0x8065;
constexpr UINT kBindingTargetMessage = 0x807F;
constexpr WORD kMacroTargetKind = 0xFFFF, kLayoutTargetKind = 0xFFFE, kPanelTargetKind = 0xFFFD;

constexpr int kBindableCommandCount = 636;
constexpr int kBindableKeyCount = 633;
constexpr int kBindingNoteCount = 128;
constexpr int kBindingSetSize = kBindingNoteCount + kBindableKeyCount;
constexpr int kBindingSetCount = 16;

// Accelerator-style modifier bits of a key entry.
constexpr BYTE kKeyVirtual = 0x01, kKeyAlways = 0x02, kKeyShift = 0x04, kKeyCtrl = 0x08, kKeyAlt = 0x10;

struct BindableKey {
    BYTE modifiers;
    WORD key;  // a virtual-key code (kKeyVirtual set) or a character
    // How the key is named in storage: key x 256 + modifiers.
    DWORD Code() const { return (DWORD(key) << 8) | modifiers; }
};

// The bindable command at an index (-1 outside 0..635 and at unused positions).
int GetCommandAt(int index);
// The first index holding the command, 0 when none does.
int GetCommandIndex(int commandId);
// The key table entry at an index (0..632).
const BindableKey& GetBindableKey(int index);
// The entry of a key code (bit 0x02 is added), -1 when the table has none.
int FindKeyIndex(DWORD code);

// The key table entry of a key-down message, with the modifiers held now (Enter with the
// extended bit is keypad Enter; a printable non-alphanumeric key is its character); -1 when the
// message is no key-down or the key is not bindable.
int KeyIndexOfMessage(const MSG* msg);

// What carrying out a target needs of the program.
class IKeyBindingHost {
public:
    virtual ~IKeyBindingHost() = default;
    virtual HWND GetMainWindow() = 0;
    // The window is enabled and its command-update routing enables the command.
    virtual BOOL IsCommandEnabled(HWND window, UINT commandId) = 0;
    virtual BOOL HasActiveProject() = 0;
    // The layout folder's file name+".FenwirthWindowLayout" opened on the active project.
    virtual BOOL OpenLayout(const CString& name) = 0;
    // The macro file run on the active project; the panel file opened.
    virtual BOOL RunMacro(const CString& fileName) = 0;
    virtual BOOL OpenPanel(const CString& name) = 0;
    virtual void Beep() = 0;
    // The sequencer engine posts kMidiRemoteNoteMessage to the window for each note played while
    // the shift note (0..127) or controller (128 + number) is held; or it stops.
    virtual void SetMidiRemoteTarget(HWND window, int shiftCode) = 0;
    virtual void ClearMidiRemoteTarget() = 0;
};

// Set ids are the commands that open the set's kind of view (0: the global set).
class CKeyBindings : public IKeyBindings {
public:
    explicit CKeyBindings(IKeyBindingHost& host);
    ~CKeyBindings() override;
    CKeyBindings(const CKeyBindings&) = delete;
    CKeyBindings& operator=(const CKeyBindings&) = delete;

    void Init();
    BOOL SaveToRegistry();
    BOOL LoadFromRegistry();
    BOOL LoadLegacyRegistry();
    BOOL ExportIni(LPCWSTR file);
    // FALSE for a file without a version (after message 17854), a newer file the user declines
    // (17855), or a file that lacks a set's section.
    BOOL ImportIni(LPCWSTR file);

    BOOL SelectSet(UINT setId, HWND frame);
    BOOL HandleKeyMessage(const MSG* msg);
    // 0 nothing bound, 1 bound but not carried out, 2 carried out.
    int Execute(BindingTarget target);
    void ExecuteIndex(int index);
    void ExecuteTarget(BindingTarget target);
    // Remote notes to the window while remote control is on and enable is set; else none.
    void ApplyMidiRemote(HWND window, BOOL enable);

    // IKeyBindings
    BOOL SetContext(UINT contextId, HWND frame) override { return SelectSet(contextId, frame); }
    BOOL TranslateKey(const MSG* msg) override { return HandleKeyMessage(msg); }

    // The set's target at an index (notes 0..127, then 128 + key entry); unbound for a bad set.
    BindingTarget GetTarget(UINT setId, int index) const;
    // Binds (the target's atom is the set's from now on; an old atom is deleted).
    BOOL SetTarget(UINT setId, int index, BindingTarget target);
    void ClearSet(UINT setId);
    UINT CurrentSet() const { return m_current; }

    // From the current set on from *position: a key bound to the command; *position is moved
    // behind it.
    BOOL FindKeyForCommand(UINT commandId, BindableKey* key, int* position) const;
    BOOL GetGlobalCommandForKey(const BindableKey& key, UINT* commandId) const;
    BOOL GetCurrentCommandForKey(const BindableKey& key, UINT* commandId) const;

    void SetSuspended(BOOL on) { m_suspended = on; }
    BOOL IsSuspended() const { return m_suspended; }
    BOOL RemoteControl() const { return m_remoteControl; }
    int ShiftCode() const { return m_shiftCode; }
    void SetShiftCode(int code);
    int ListType() const { return m_listType; }
    void SetListType(int type) { m_listType = type; }
    void SetRemoteControl(BOOL on) { m_remoteControl = on; }

    // Runs the bindings editor (the dialog's OK keeps its edits, Cancel puts every set back).
    BOOL Edit();

    // Every set's targets, each file target with a reference of its own on its atom; Restore
    // hands them back (and those references with them), Drop lets them go.
    std::vector<BindingTarget> TakeSnapshot() const;
    void RestoreSnapshot(const std::vector<BindingTarget>& snapshot);
    static void DropSnapshot(const std::vector<BindingTarget>& snapshot);
    // The set ids in storage order.
    static UINT SetIdAt(int position);

private:
    struct Set {
        UINT id;
        std::array<BindingTarget, kBindingSetSize> targets;
    };
    Set* FindSet(UINT id);
    const Set* FindSet(UINT id) const;
    void ReadEntry(Set& set, int index, DWORD type, const BYTE* data, DWORD size);
    BOOL BindFileName(Set& set, int index, const CString& text);
    void WriteTargetText(BindingTarget target, CString* text) const;
    BOOL CommandForKey(const Set* set, const BindableKey& key, UINT* commandId) const;

    IKeyBindingHost& m_host;
    BOOL m_busy = FALSE;
    BOOL m_suspended = FALSE;
    int m_listType = 0;
    BOOL m_shiftIsController = FALSE;
    int m_shiftCode = 0;
    BOOL m_remoteControl = TRUE;
    std::array<Set, kBindingSetCount> m_sets;
    UINT m_current = 0;
    BOOL m_haveCurrent = FALSE;
    HWND m_targetWindow = nullptr;
};

// Posts the target to the main window (kBindingTargetMessage); FALSE without one.
BOOL PostBindingTarget(BindingTarget target);

// A file target's text (strings 17902-17904 with the file name); empty for commands and unbound.
void DescribeBindingTarget(BindingTarget target, CString* text);
// The file name a macro, layout or panel target holds; empty for others.
CString BindingTargetFileName(BindingTarget target);
// A bare file name: no folder part, no "..", no drive; what a binding may name.
bool IsBareBindingFileName(const CString& name);

// Ctrl+, Alt+, Shift+ (virtual keys only), then the key's name.
CString GetBindingKeyName(const BindableKey& key);
