// The SoundFont banks of the project that owns the hardware: the manager's device is found among
// the MIDI outputs by name, the project's bank files are found along its search path and loaded,
// and the presets of every loaded bank are published as the patch names of the instrument
// "SoundFont Device" on that output. UI thread only.
#pragma once

#include "app/HardwareSwitch.h"
#include "platform/mfc/String.h"
#include "platform/mm/SoundFontManager.h"
#include "platform/win/Types.h"

class CSeq;
class CSoundFontBanks;
struct IInstrMgrHostApp;

#define SOUNDFONT_INSTRUMENT_NAME u"SoundFont Device"

// The settings of the "SoundFonts" key and the projects folder.
struct ISoundFontSettings {
    virtual DWORD SynthEmulation() = 0;
    virtual CString SearchFolders() = 0;
    virtual void SetSearchFolders(LPCWSTR folders) = 0;
    virtual CString ProjectsFolder() = 0;

protected:
    ~ISoundFontSettings() = default;
};

// The application's "SoundFonts" key and its "WrkFolder" record.
class CAppSoundFontSettings final : public ISoundFontSettings {
public:
    DWORD SynthEmulation() override;
    CString SearchFolders() override;
    void SetSearchFolders(LPCWSTR folders) override;
    CString ProjectsFolder() override;
};

class CSoundFontManager final : public IHardwareSoundFonts {
public:
    // A null table: no manager in this run; projects are only remembered.
    CSoundFontManager(const SFManagerTable* table, IInstrMgrHostApp& host, ISoundFontSettings& settings);
    ~CSoundFontManager();

    // FALSE without a manager (or when its device count fails): nothing further happens.
    BOOL Start();
    BOOL SelectDevice();
    BOOL ActivateProject(LPCWSTR path, CSeq* project) override;
    BOOL DeactivateProject(CSeq* project) override;
    void PortsChanged(LPCWSTR currentPath);
    void Shutdown();

    // The chosen file, stored relative to the project's folder when it lies inside it; the bank
    // is loaded at once, and its entry removed again when that fails. FALSE then.
    BOOL AssignBankFile(CSeq* project, LPCWSTR projectPath, LONG bank, LPCWSTR chosen);
    BOOL RemoveBankFile(LONG bank);

    BOOL HasDevice() const { return m_table && m_device != 0xFFFF; }
    WORD Device() const { return m_device; }
    ISoundFontSettings& Settings() { return m_settings; }
    LONG Port() const { return m_port; }
    CSeq* CurrentProject() const { return m_current; }

    // Project folder; projects folder; the search folders (each entry followed by ';').
    static CString SearchPath(LPCWSTR projectPath, LPCWSTR projectsFolder, LPCWSTR searchFolders);
    // The file as named when it exists, else its name in the first search path entry that has it.
    static BOOL FindBankFile(LPCWSTR path, LPCWSTR searchPath, CString* found);
    // Where choosing a bank's file starts: the folder of the bank's file when it has one (found
    // along the search path); for a project never saved, the first search folder, else the
    // projects folder; else the project's folder.
    static CString AssignStartFolder(LPCWSTR bankFile, LPCWSTR projectPath, LPCWSTR projectsFolder,
                                     LPCWSTR searchFolders);
    // The message string for a manager's load error.
    static UINT LoadErrorString(LONG code);

private:
    BOOL LoadBank(LPCWSTR path, LONG bank);
    void ClearBank(LONG bank);
    void ClearAllBanks();
    void RebuildPatchNames();
    void RemovePatchNames(LONG bank);
    void RemoveAllPatchNames();
    void CloseDevice();

    const SFManagerTable* m_table;
    IInstrMgrHostApp& m_host;
    ISoundFontSettings& m_settings;
    WORD m_devices = 0;
    WORD m_device = 0xFFFF;
    LONG m_port = -1;
    CSeq* m_current = nullptr;
    CString m_currentPath;
};
