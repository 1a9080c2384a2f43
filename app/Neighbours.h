// What start-up and shut-down ask of the other subsystems. Each step answers S_OK when it did
// its job, E_NOTIMPL when its subsystem is not part of this program yet (start-up records that
// and goes on), and any other failure when it failed (start-up then does what that step's failure
// calls for). The program hands one implementation to the application object.
#pragma once

#include <string>

#include "platform/win/Types.h"

class CBaseAppViewFactory;

enum class AppStep {
    // InitApplication
    SetMixWordBits,
    ShowSplashScreen,
    CloseSplashScreen,
    SetHostTransportAndMixer,
    AddNotationFont,
    SetPanelPalette,
    LoadDrumMapPresets,
    LoadExcludedPlugIns,
    PreInitializeAudioFx,
    PreInitializeMidiFx,
    PreInitializeSoftSynths,
    RegisterViewFactories,
    SetEngineErrorUI,
    RegisterMissingAudioHandler,
    RegisterOmfMissingMediaHandler,
    AllocRecordPreviewBuffers,
    // StartCore
    MigrateSettings,
    SetRecordEventMask,
    StartMidiActivityMonitor,
    SetInstrMgrHost,
    SetPitchNameObject,
    LoadSoundFontSupport,
    // InitInstance
    AddPlayListTemplate,
    CreateNamedGuids,
    LoadWindowLayoutOptions,
    InitViewFactories,
    LoadScaleLibrary,
    LoadEvlSettings,
    RegisterClipboardFormats,
    InitScreenColors,
    InitializeAudioFx,
    InitializeMidiFx,
    InitializeSoftSynths,
    InitializeReWire,
    InitializeOfflineAudioFx,
    InitializeOfflineMidiFx,
    SetBwfOriginator,
    ApplyScreenColorsToMenus,
    CreateAccessibilityWindow,
    InitCtrlSurfaces,
    LoadInstrumentDefinitions,
    LoadInstrumentMap,
    ShowTipOfTheDay,
    CheckMidiPorts,
    ShowQuickStart,
    SetUnhandledExceptionFilter,
    LoadWindowsMediaRuntime,
    LoadPresetState,
    BuildTrackTemplateMenu,
    // ExitInstance
    FreeWindowsMediaRuntime,
    FreePatternLibrary,
    ClearHostTransportAndMixer,
    TermCtrlSurfaces,
    ShutdownClipboardHolder,
    UnloadSoundFontSupport,
    StopMidiActivityMonitor,
    ClearPitchNameAndInstrMgrHost,
    ShutdownSequencerEngine,
    SaveScreenColors,
    ClearPanelPalette,
    RemoveNotationFont,
    DestroyAudioFx,
    DestroyMidiFx,
    DestroySoftSynths,
    DestroyReWire,
    DestroyOfflineAudioFx,
    DestroyOfflineMidiFx,
    FreeScaleLibrary,
    SaveViewFactorySettings,
    FreeEventFilterBuffer,
    DestroyAccessibilityWindow,
    ReleaseNamedGuids,
    FreeRecordPreviewBuffers,
    SavePresetState,
    RestoreWindowProcHooks,
    // Commands
    NewPlayList,  // the play-list template opens a new visible document
    RunNewProjectMacro,  // the macro file "AUTOEXEC.EVL" of the macro folder runs on a new project
    Count
};

// The step's name as start-up traces it.
const char* AppStepName(AppStep step);

// The sequencer engine's absent answer (its own codes are 0 to 5 and others).
inline constexpr int kSeqEngineAbsent = -1;

// What the new-project dialog answered: the chosen entry's name and, when its per-project folder
// choice is set, the project's folder, audio folder and file path and the dialog's two values.
struct NewProjectChoice {
    std::u16string name;
    BOOL perProjectFolder = FALSE;
    std::u16string projectFolder, audioFolder, projectPath;
    LONG values[2] = {0, 0};
};

struct IAppNeighbours {
    virtual HRESULT Step(AppStep step) = 0;
    // Part of the first run: what MigrateSettings wants to know is in the step above.
    // The sequencer engine's start with the driver model ("Core") and the first-run flag: its
    // result code, or kSeqEngineAbsent.
    virtual int StartSequencerEngine(int core, BOOL firstRun) = 0;
    // The audio engine's settings: E_NOTIMPL without an audio engine.
    virtual HRESULT GetAlwaysCopyAudio(BOOL* value) = 0;
    virtual HRESULT SetTimeCriticalLatency(DWORD latency) = 0;
    // Whether the quick-start dialog is there to offer a project at start.
    virtual BOOL HasQuickStart() = 0;
    // The new-project dialog over the template folder: S_OK with the choice, S_FALSE when the
    // user cancelled, E_NOTIMPL without the dialog.
    virtual HRESULT ChooseNewProject(const WCHAR* templateFolder, NewProjectChoice* choice) = 0;
    // The factory of the view registered under the key (a view command's id); null when that
    // view's subsystem is not part of this program.
    virtual CBaseAppViewFactory* GetViewFactory(int key) = 0;

protected:
    ~IAppNeighbours() = default;
};

// Neighbours that serve some answers themselves and hand every other to the neighbours given
// (which must outlive them).
class CNeighboursOver : public IAppNeighbours {
public:
    explicit CNeighboursOver(IAppNeighbours* rest) : m_rest(rest) {}
    HRESULT Step(AppStep step) override { return m_rest->Step(step); }
    int StartSequencerEngine(int core, BOOL firstRun) override { return m_rest->StartSequencerEngine(core, firstRun); }
    HRESULT GetAlwaysCopyAudio(BOOL* value) override { return m_rest->GetAlwaysCopyAudio(value); }
    HRESULT SetTimeCriticalLatency(DWORD latency) override { return m_rest->SetTimeCriticalLatency(latency); }
    BOOL HasQuickStart() override { return m_rest->HasQuickStart(); }
    HRESULT ChooseNewProject(const WCHAR* templateFolder, NewProjectChoice* choice) override {
        return m_rest->ChooseNewProject(templateFolder, choice);
    }
    CBaseAppViewFactory* GetViewFactory(int key) override { return m_rest->GetViewFactory(key); }

protected:
    ~CNeighboursOver() = default;
    IAppNeighbours* m_rest;
};

// Every neighbour this program does not have yet: each step answers E_NOTIMPL and writes one
// line to the debug log the first time it is asked.
IAppNeighbours* GetAbsentNeighbours();
