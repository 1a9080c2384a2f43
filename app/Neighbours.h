// What start-up and shut-down ask of the other subsystems. Each step answers S_OK when it did
// its job, E_NOTIMPL when its subsystem is not part of this program yet (start-up records that
// and goes on), and any other failure when it failed (start-up then does what that step's failure
// calls for). The program hands one implementation to the application object.
#pragma once

#include <string>

#include "platform/win/Types.h"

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

protected:
    ~IAppNeighbours() = default;
};

// Every neighbour this program does not have yet: each step answers E_NOTIMPL and writes one
// line to the debug log the first time it is asked.
IAppNeighbours* GetAbsentNeighbours();
