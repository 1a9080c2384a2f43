// The parts of a project file body that belong to engine objects outside the data model: the
// automation document, the engine's file sections (audio data, remote-control connections, the
// audio file list, the audio bridge), the persisted objects of the metronome, MIDI echo, topology
// configuration, bags, sound-font banks, system-exclusive banks, drum maps, destinations, folders
// and preset host. A project takes them from its services record (fileParts); with the absent
// ones it cannot be written or read (E_FAIL), so no file ever lacks their data.
#pragma once

#include "platform/com/Persist.h"

class CSeq;
class CSysxBank;
class CPersistArchive;
template <class CharT>
class CStringT;
typedef CStringT<WCHAR> CString;

enum class SeqFileSection {
    Automation,         // self-delimited data of the automation document
    AudioData,          // the project's audio data
    RemoteConnections,  // remote-control input connections; gives a file result code
    FileList,           // the audio document's file list
    BridgeFirst,        // the audio bridge's two sections; each gives a file result code
    BridgeSecond,
};

enum class SeqFileChild {
    TopoConfig,    // made for the call
    LegacyAux,     // made for the call; only when the loader counts legacy aux entries
    Metronome,
    MidiEcho,      // made for the call: written with its defaults, read and discarded
    SeqBags,
    SoundFonts,
    DrumMap,       // of router index
    Destinations,  // of the per-project host
    Folders,
    PresetHost,
};

// Steps of a load that only tell the engine where it stands.
enum class SeqFileStep {
    UpgradeAutomation,  // old file, after the automation document is read
    PrepareEngine,      // after the engine state check
    RebindSynths,       // soft-synth outputs of the loaded tracks
    FinishBridgeLoad,   // the bridge finishes its load and the transport takes the loop record
};

struct ISeqFileParts {
    // Null for an absent object; every non-null child is handed back through ReleaseChild.
    virtual IPersistStreamInit* GetChild(CSeq* project, SeqFileChild kind, LONG index) = 0;
    virtual void ReleaseChild(SeqFileChild kind, IPersistStreamInit* child) = 0;
    // Legacy aux entries the loader counts; the child is written only when this is not zero.
    virtual LONG GetLegacyAuxCount() = 0;
    // Writes or reads a section at the archive's position; *code gets the section's file result
    // (22 when it has none to give).
    virtual HRESULT SerializeSection(CSeq* project, SeqFileSection section, CPersistArchive* ar, LONG* code) = 0;
    // The engine's state as a file result code: 22 it can take part, 1 it cannot, other codes a reason.
    virtual HRESULT CheckEngineState(CSeq* project, LONG* code) = 0;
    // The loader's file path and the data-folder text from the file; FALSE when the loader's
    // switches keep the audio folder (and the audio format word) from being applied.
    virtual BOOL GetAudioFolderSource(CSeq* project, CString* filePath, CString* folderText) = 0;
    // Records the folder (and the loader's audio format word) in the audio document, which
    // creates folders when it needs them.
    virtual HRESULT SetAudioDataFolder(CSeq* project, const CString& folder) = 0;
    virtual HRESULT RunStep(CSeq* project, SeqFileStep step) = 0;
    // The progress report of a save (string 0x68BC) or load (0x68BD) through the engine's message
    // callback; every opened report is closed, whatever the outcome.
    virtual void OpenProgress(CSeq* project, UINT stringId, LONG total) = 0;
    virtual void AdvanceProgress(CSeq* project) = 0;
    virtual void CloseProgress(CSeq* project) = 0;
    // A new bank for the key, entered in the project; null when it cannot be made.
    virtual CSysxBank* CreateSysxBank(CSeq* project, SHORT key) = 0;
    virtual IPersistStreamInit* GetSysxBankChild(CSysxBank* bank) = 0;

protected:
    ~ISeqFileParts() = default;
};

// The audio data folder of a loaded file: a relative folder text joined to the file's folder; a
// relative text that climbs out of the file's folder gives the file's folder itself. An absolute
// text, an empty text or an empty file path gives the text: the program's file parts ask before
// a project records outside its own folder.
CString ResolveAudioDataFolder(const CString& filePath, const CString& folderText);

// The children of the two engine records a project file carries, for the program's file parts to
// answer GetChild and ReleaseChild with: the project's own metronome settings, and a fresh MIDI
// echo record (written with its defaults, read and discarded) that the release deletes. Null for
// the other kinds.
IPersistStreamInit* GetSeqRecordChild(CSeq* project, SeqFileChild kind);
void ReleaseSeqRecordChild(SeqFileChild kind, IPersistStreamInit* child);
