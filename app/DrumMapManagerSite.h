// The drum map manager's view of one project document, and the drum-map presets of the user's
// drum-map folder ("*.map" files) that the manager and the MIDI output menus list.
#pragma once

#include <vector>

#include "dialogs/Interfaces.h"

class CFenwirthDoc;
class CSeqPerProjectHost;
class CTrack;

// The preset names of the drum-map folder, scanned again (see DrumMapPresets.h); none without a
// folder.
std::vector<CString> ListDrumMapPresets();
// The file of the listed preset of that name, else the file a new preset of that name gets.
CString DrumMapPresetPath(const CString& name);
// The file of the listed entry at index when it still shows that name (names may repeat).
CString DrumMapPresetPathAt(int index, const CString& name);
// The drum map's state, and with a host the bank and patch of the outputs it uses, written to
// the file through a file beside it, which replaces the file only once it is whole: S_OK, or a
// failure with the old file as it was.
HRESULT SaveDrumMapPreset(IUnknown* map, const CString& path, CSeqPerProjectHost* host = nullptr);
// The same read back; with a host the outputs' bank and patch are sent. S_FALSE when the file
// does not open; a damaged file is refused with the map as it was.
HRESULT LoadDrumMapPreset(IUnknown* map, const CString& path, CSeqPerProjectHost* host);

// The main window is asked to open the drum map manager and, when the track plays into a drum
// map, to show that map; posted, so a menu or view that asks has finished first.
void OpenDrumMapManagerFor(CTrack* track);

class CDrumMapManagerSite : public IDrumMapMgrSite {
public:
    explicit CDrumMapManagerSite(CFenwirthDoc* doc) : m_doc(doc) {}
    virtual ~CDrumMapManagerSite() = default;

    CFenwirthDoc* GetDocument() const { return m_doc; }

    int GetDrumMapCount() override;
    IUnknown* GetDrumMapAt(int index) override;
    CString GetDrumMapPortName(int index) override;
    HRESULT AddDrumMap() override;
    HRESULT DeleteDrumMap(int index) override;
    int GetOutputPortCount() override;
    CString GetOutputPortName(int port) override;
    std::vector<CString> GetPresetNames() override { return ListDrumMapPresets(); }
    CString GetPresetPath(const CString& name) override { return DrumMapPresetPath(name); }
    CString GetPresetPathAt(int index, const CString& name) override { return DrumMapPresetPathAt(index, name); }
    HRESULT LoadPreset(IUnknown* map, const CString& path) override;
    HRESULT SavePreset(IUnknown* map, const CString& path) override;
    HRESULT SendNoteToDrumMap(int index, int channel, int note, int velocity) override;
    std::vector<DrumMapOutput> GetMapOutputs(int index) override;
    HRESULT SetMapOutputPatch(int index, const DrumMapOutput& output) override;
    std::vector<LONG> GetOutputBanks(LONG port, LONG channel) override;
    CString GetOutputBankName(LONG port, LONG channel, LONG bank) override;
    CString GetOutputPatchName(LONG port, LONG channel, LONG bank, LONG patch) override;
    void NotifyProject(LONG hint) override;
    // "LastX" and "LastY" under "DrumMapManager" of the application's key.
    void LoadPosition(int* x, int* y) override;
    void SavePosition(int x, int y) override;

private:
    CFenwirthDoc* m_doc;
};
