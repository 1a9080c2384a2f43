// The installed plug-ins the program offers, one process-wide manager per kind, each with its own
// block of menu command ids: the record at list position i answers the command first + i.
//
// Audio effects come from the plug-in registry's audio filters (classes root,
// "CLSID\{audio plug-in category}\Instance\{class}" with "FriendlyName" and "CLSID", as the filter
// mapper enters them) and its audio-effect media objects (the subkeys of
// "DirectShow\MediaObjects\Categories\{category}", named by "DirectShow\MediaObjects\{class}"); soft synths are the subkeys of
// the classes-root key "MfxSoftSynths"; MIDI effects the subkeys of the machine's
// "Software\Fenwirth Music Software\MIDI Filters". The user's excluded plug-ins
// ("Software\Fenwirth Music Software\ExcludedPlugIns", one subkey per class) stay at the end of
// each list, never shown and never enabled.
//
// A list is scanned on the manager's first use and again on RescanPlugInManagers (after
// something may have installed plug-ins).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

class CMenu;
class CFenwCommand;
struct AudioProcessRun;

// {4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}
inline constexpr GUID kAudioPlugInCategory = {0x4F6C2A10, 0x6E3B, 0x4D52, {0x8A, 0x0E, 0x91, 0xB7, 0xC4, 0xD3, 0xE2, 0x10}};
// {F3602B3F-0592-48DF-A4CD-674721E7EBEB}
inline constexpr GUID kDmoAudioEffectCategory = {0xF3602B3F, 0x0592, 0x48DF, {0xA4, 0xCD, 0x67, 0x47, 0x21, 0xE7, 0xEB, 0xEB}};

// Kinds of record (the interface that tells what a plug-in is).
extern const GUID kPlugInKindFilter;     // IBaseFilter
extern const GUID kPlugInKindMfx;        // a MIDI effect
extern const GUID kPlugInKindSynth;      // a soft synth
extern const GUID kPlugInKindReWire;     // a device of another program
extern const GUID kPlugInKindInventory;  // IUnknown: known to the engine's inventory only

// The "no more room" answer of BuildPlugInMenu.
inline constexpr UINT kNoPlugInMenu = 65535;

class CPlugIn {
public:
    CPlugIn(const GUID& clsid, const GUID& kind, const CString& name, const CString& menuName,
            const CString& description, const CString& helpFile, LONG helpTopic);
    virtual ~CPlugIn() = default;
    CPlugIn(const CPlugIn&) = delete;
    CPlugIn& operator=(const CPlugIn&) = delete;

    GUID clsid;
    GUID kind;
    CString name;      // after grouping, the title its group shares
    CString menuName;  // the item's text inside a group popup
    CString description, helpFile;
    LONG helpTopic;
    // The name as scanned, which grouping leaves alone: what a bin shows for the plug-in.
    CString listedName;
    BOOL realTimeListed = FALSE, processingListed = FALSE, excluded = FALSE;

    // Offline processing from the Process menu: whether the record may run there at all, and
    // the command that applies a new instance of it to the selection (null with the engine's
    // error set when the plug-in cannot be created). id is its menu command.
    BOOL CanRunCommand() const;
    CFenwCommand* CreateCommand(std::shared_ptr<AudioProcessRun> run, UINT id) const;
};

enum class PlugInKind { Audio, ClipAudio, Midi, ClipMidi, Synth, ReWire };

// Listing modes of BuildMenu.
inline constexpr int kPlugInProcessingMode = 0, kPlugInRealTimeMode = 1;

class CPlugInManager {
public:
    struct Block {
        UINT first, last, title, placeholder, grayed;
        const char16_t* titleText;        // when the resource library has none
        const char16_t* placeholderText;
    };
    explicit CPlugInManager(const Block& block) : m_block(block) {}
    virtual ~CPlugInManager() = default;

    // Fills the list; TRUE also for an empty one.
    virtual BOOL Enumerate() { return TRUE; }

    UINT GetFirstCommandId() const { return m_block.first; }
    UINT GetLastCommandId() const { return m_block.last; }
    UINT GetTitleStringId() const { return m_block.title; }
    CString GetTitle() const;
    CString GetPlaceholder() const;

    // The placeholder item becomes the grayed title (the plug-ins not offered there).
    void GrayMenuPlaceholder(CMenu* menu) const;
    // The popup of the list at the title item (or at the placeholder, which is first grayed);
    // its position, or kNoPlugInMenu when the menu has neither.
    UINT BuildMenu(CMenu* menu, int mode, LPCWSTR stopText = nullptr) const;
    // A popup of the list, in real-time mode, at the menu's end (nothing when the list shows
    // nothing); enabled FALSE grays it.
    BOOL AppendMenu(CMenu* menu, BOOL enabled) const;

    // Ids of records inside the block only (excluded ones included).
    BOOL IsPlugInCommand(UINT id) const;
    CPlugIn* GetPlugInByCommand(UINT id) const;
    // Also finds excluded records.
    CPlugIn* FindPlugIn(const GUID& clsid) const;
    BOOL Knows(const GUID& clsid) const { return FindPlugIn(clsid) != nullptr; }
    void MarkExcluded(const GUID& clsid);
    void GroupNamesByPrefix();

    const std::vector<std::unique_ptr<CPlugIn>>& Records() const { return m_list; }
    // At the record's sorted place among those not excluded (before the first whose name is not
    // smaller without regard to case); an excluded one goes to the end.
    void Insert(std::unique_ptr<CPlugIn> record);
    void Clear() { m_list.clear(); }

private:
    Block m_block;
    std::vector<std::unique_ptr<CPlugIn>> m_list;
};

// The process-wide manager of a kind, created and scanned on first use.
CPlugInManager& PlugInManager(PlugInKind kind);
// Reloads the excluded plug-ins and scans every list anew (what an installer may have changed).
void RescanPlugInManagers();
// Drops every manager (exit); the next use scans again.
void DestroyPlugInManagers();
// Changes whenever a list changes (a rescan, an exclusion): a menu kept from before is stale.
UINT PlugInListsGeneration();

// The engine's plug-in inventory the audio scan enters each candidate in; a failure leaves that
// candidate out. None set: every scanned audio plug-in may run in real time.
void SetPlugInInventory(std::function<HRESULT(const GUID&, LPCWSTR)> add);

// The excluded plug-ins, from the user's registry ("Reset" nonzero drops them and the key).
void LoadExcludedPlugIns();
const std::vector<GUID>& ExcludedPlugIns();
// Keeps the class out of the lists from now on (in memory: the caller writes the registry).
void ExcludePlugIn(const GUID& clsid);
// After a plug-in could not be created: asks, with the engine's error text, whether to keep it
// out of the lists; on Yes marks it in the lists and writes its subkey. TRUE when written.
// Nothing is asked (FALSE) when the engine has no pending error.
BOOL OfferToExcludePlugIn(const GUID& clsid, LPCWSTR name);

// The MIDI plug-ins of the machine's "Software\MIDI Plugins" (one subkey per class with its
// "Type" word), read anew at each call; the program's own entry, when its class is registered,
// comes first. Entry i answers the command kMidiPlugInFirstCommand + i.
inline constexpr UINT kMidiPlugInFirstCommand = 57152, kMidiPlugInLastCommand = 57343;
int GetMidiPlugInCount();
// S_OK; S_FALSE without the key; E_FAIL past the entries; E_POINTER for a null out.
HRESULT GetMidiPlugInEntry(int index, GUID* clsid, CString* name, DWORD* type);
// The "MIDI Plugins" popup at its placeholder item, once; the placeholder goes when none qualifies.
void BuildMidiPlugInMenu(CMenu* menu);

// The audio scan's rule for the program's own stereo plug-ins: "Fenwirth Stereo Delay" is listed
// as "Fenwirth Delay (Stereo)".
CString ListedAudioPlugInName(const CString& name);
