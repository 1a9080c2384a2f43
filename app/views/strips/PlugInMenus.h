// The plug-in lists the effects bins insert from: the audio effects registered in the system's
// filter category of audio plug-ins (classes root, "CLSID\{category}\Instance\{class}" with the
// values "FriendlyName" and "CLSID", as the filter mapper enters them) and the soft synths under
// the classes-root key "MfxSoftSynths" (one subkey per class id, its default value the name), and
// the MIDI effects installed under "Software\Fenwirth Music Software\MIDI Filters" (one subkey
// per class id, named by the class key's default value).
// Each list becomes a popup of a menu under its own command range; excluded classes (the user's
// "Software\Fenwirth\Talvo\Excluded Plug-ins", the class id as value name) are left out.
// The lists are read afresh each time: a plug-in installed meanwhile is offered.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

class CMenu;

// {4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}
inline constexpr GUID kAudioPlugInCategory = {0x4F6C2A10, 0x6E3B, 0x4D52, {0x8A, 0x0E, 0x91, 0xB7, 0xC4, 0xD3, 0xE2, 0x10}};

struct PlugInEntry {
    GUID clsid;
    CString name;
};

class CPlugInManager {
public:
    enum Kind { kAudio, kSoftSynth, kMidiEffect };
    explicit CPlugInManager(Kind kind) : m_kind(kind) {}

    // The command range of the kind's menu items.
    UINT FirstCommand() const;
    UINT LastCommand() const;
    UINT GetTitleStringId() const;
    CString GetTitle() const;
    // The registered plug-ins of the kind, in name order, excluded ones left out.
    std::vector<PlugInEntry> List() const;
    // Appends a popup of the plug-ins under the manager's title (nothing when there are none);
    // the entries it offered, by command, are kept for GetPlugInByCommand.
    BOOL AppendMenu(CMenu* menu, BOOL enabled);
    // The entry of a command of the last menu built; FALSE for one outside it.
    BOOL GetPlugInByCommand(UINT command, PlugInEntry* out) const;
    // Whether a class is one of the kind's (the soft-synth test of the bins).
    BOOL Knows(const GUID& clsid) const;

private:
    Kind m_kind;
    std::vector<PlugInEntry> m_offered;
};

// Records the class under the excluded plug-ins key with its name; it is offered no more.
HRESULT ExcludePlugInClass(const GUID& clsid, const CString& name);
