// What the program's dialogs ask of the windows that open them.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

struct IDrumMap;
struct IUnknown;

// The rows of a drum grid, as its row properties window edits them.
struct IDrumRowSite {
    // The drum map the grid's rows come from, with a reference the caller releases; null when
    // the grid has none.
    virtual IDrumMap* GetRowDrumMap() = 0;
    // The note the grid shows on the row and the name a new entry for it takes; FALSE when the
    // grid has no such row.
    virtual BOOL GetRowNote(int row, int* note, CString* newName) = 0;
    // After a change to the map: the project is modified and its views hear of it.
    virtual void OnDrumMapEdited() = 0;

protected:
    ~IDrumRowSite() = default;
};

// The project whose drum maps the drum map manager edits.
// One output a drum map sends to, and the bank and patch sent there (-1 none).
struct DrumMapOutput {
    LONG port = 0;
    LONG channel = 0;
    LONG bank = -1;
    LONG patch = -1;
};

struct IDrumMapMgrSite {
    // The project's drum maps in port order; the object of one answers IDrumMap and IMfxRouter
    // (no reference added; null past the list).
    virtual int GetDrumMapCount() = 0;
    virtual IUnknown* GetDrumMapAt(int index) = 0;
    virtual CString GetDrumMapPortName(int index) = 0;
    // A new drum map at the end of the list (for the current track when there is one).
    virtual HRESULT AddDrumMap() = 0;
    virtual HRESULT DeleteDrumMap(int index) = 0;
    // The ports a row may play on: hardware outputs, then soft-synth ports.
    virtual int GetOutputPortCount() = 0;
    virtual CString GetOutputPortName(int port) = 0;
    // The presets of the user's drum-map folder, by name, and the file of one.
    virtual std::vector<CString> GetPresetNames() = 0;
    virtual CString GetPresetPath(const CString& name) = 0;
    // The file of the listed preset at index (listed names may repeat).
    virtual CString GetPresetPathAt(int, const CString& name) { return GetPresetPath(name); }
    // S_FALSE when the file does not open, a failure when it cannot be read; the map is then as
    // before. A save replaces the file only once the new one is whole.
    virtual HRESULT LoadPreset(IUnknown* map, const CString& path) = 0;
    virtual HRESULT SavePreset(IUnknown* map, const CString& path) = 0;
    // The outputs the map at index sends to, in its order; none where the project keeps no table
    // of them. Setting one stores its bank and patch and sends them out.
    virtual std::vector<DrumMapOutput> GetMapOutputs(int) { return {}; }
    virtual HRESULT SetMapOutputPatch(int, const DrumMapOutput&) { return E_NOTIMPL; }
    // The banks the output's instrument names, and the names of a bank and of a patch in it
    // (empty where it names none).
    virtual std::vector<LONG> GetOutputBanks(LONG, LONG) { return {}; }
    virtual CString GetOutputBankName(LONG, LONG, LONG) { return CString(); }
    virtual CString GetOutputPatchName(LONG, LONG, LONG, LONG) { return CString(); }
    // A note sent into the drum map at index, as a track playing into it sends it (velocity 0
    // ends it); E_NOTIMPL where there is no MIDI output.
    virtual HRESULT SendNoteToDrumMap(int, int, int, int) { return E_NOTIMPL; }
    // The project is marked changed and its views hear the hint (33 rows, 9 maps or presets).
    virtual void NotifyProject(LONG hint) = 0;
    // Where the window was last, -1 for a value not stored.
    virtual void LoadPosition(int* x, int* y) = 0;
    virtual void SavePosition(int x, int y) = 0;

protected:
    ~IDrumMapMgrSite() = default;
};
