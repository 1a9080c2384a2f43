/*
 * Answers for subsystems the program lacks, and turns an AppStep into its trace name. The steps
 * and the engine, audio and new-project calls go through Note, which writes a debug line the first
 * time a service is asked for, and then return a code that tells the caller the service is absent.
 * One shared object serves all callers and remembers which services have been noted.
 */
#include "app/Neighbours.h"

#include "platform/win/Debug.h"
#include "platform/win/Errors.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Indexed by the numeric value of AppStep, so the names must stand in the same order as the
// enumerators; a step inserted in the middle of the enum needs its name at the same place here.
const char* const kStepNames[] = {
    "SetMixWordBits", "ShowSplashScreen", "CloseSplashScreen", "SetHostTransportAndMixer", "AddNotationFont",
    "SetPanelPalette", "LoadDrumMapPresets", "LoadExcludedPlugIns", "PreInitializeAudioFx", "PreInitializeMidiFx",
    "PreInitializeSoftSynths", "RegisterViewFactories", "SetEngineErrorUI", "RegisterMissingAudioHandler",
    "RegisterOmfMissingMediaHandler", "AllocRecordPreviewBuffers", "MigrateSettings", "SetRecordEventMask",
    "StartMidiActivityMonitor", "SetInstrMgrHost", "SetPitchNameObject", "LoadSoundFontSupport",
    "AddPlayListTemplate", "CreateNamedGuids", "LoadWindowLayoutOptions", "InitViewFactories", "LoadScaleLibrary",
    "LoadEvlSettings", "RegisterClipboardFormats", "InitScreenColors", "InitializeAudioFx", "InitializeMidiFx",
    "InitializeSoftSynths", "InitializeReWire", "InitializeOfflineAudioFx", "InitializeOfflineMidiFx",
    "SetBwfOriginator", "ApplyScreenColorsToMenus", "CreateAccessibilityWindow", "InitCtrlSurfaces",
    "LoadInstrumentDefinitions", "LoadInstrumentMap", "ShowTipOfTheDay", "CheckMidiPorts", "ShowQuickStart",
    "SetUnhandledExceptionFilter", "LoadWindowsMediaRuntime", "LoadPresetState", "BuildTrackTemplateMenu",
    "FreeWindowsMediaRuntime", "FreePatternLibrary", "ClearHostTransportAndMixer", "TermCtrlSurfaces",
    "ShutdownClipboardHolder", "UnloadSoundFontSupport", "StopMidiActivityMonitor", "ClearPitchNameAndInstrMgrHost",
    "ShutdownSequencerEngine", "SaveScreenColors", "ClearPanelPalette", "RemoveNotationFont", "DestroyAudioFx",
    "DestroyMidiFx", "DestroySoftSynths", "DestroyReWire", "DestroyOfflineAudioFx", "DestroyOfflineMidiFx",
    "FreeScaleLibrary", "SaveViewFactorySettings", "FreeEventFilterBuffer", "DestroyAccessibilityWindow",
    "ReleaseNamedGuids", "FreeRecordPreviewBuffers", "SavePresetState", "RestoreWindowProcHooks",
    "NewPlayList", "RunNewProjectMacro",
};
// Compares the counts only: a missing or surplus name stops the build, while two swapped names
// still compile.
static_assert(sizeof kStepNames / sizeof kStepNames[0] == static_cast<size_t>(AppStep::Count));

class CAbsentNeighbours final : public IAppNeighbours {
public:
    HRESULT Step(AppStep step) override {
        Note(static_cast<size_t>(step), AppStepName(step));
        return E_NOTIMPL;
    }
    int StartSequencerEngine(int, BOOL) override {
        Note(kSeqIndex, "StartSequencerEngine");
        return kSeqEngineAbsent;
    }
    HRESULT GetAlwaysCopyAudio(BOOL* value) override {
        // The value is set even though the call fails, so a caller that looks only at it reads
        // FALSE and not an uninitialised variable.
        if (value) *value = FALSE;
        Note(kCopyAudioIndex, "GetAlwaysCopyAudio");
        return E_NOTIMPL;
    }
    HRESULT SetTimeCriticalLatency(DWORD) override {
        Note(kLatencyIndex, "SetTimeCriticalLatency");
        return E_NOTIMPL;
    }

    // These two write no debug line, since FALSE and null are ordinary answers of the interface.
    BOOL HasQuickStart() override { return FALSE; }
    CBaseAppViewFactory* GetViewFactory(int) override { return nullptr; }
    HRESULT ChooseNewProject(const WCHAR*, NewProjectChoice*) override {
        Note(kNewProjectIndex, "ChooseNewProject");
        return E_NOTIMPL;
    }

private:
    // Calls that are not steps take the slots just past the last step, from Count to Count + 3.
    static constexpr size_t kSeqIndex = static_cast<size_t>(AppStep::Count);
    static constexpr size_t kCopyAudioIndex = kSeqIndex + 1;
    static constexpr size_t kLatencyIndex = kSeqIndex + 2;
    static constexpr size_t kNewProjectIndex = kSeqIndex + 3;
    // The exchange returns the old flag and sets it in one atomic operation, so two threads asking
    // at once still produce a single line. An index beyond the array is dropped silently.
    void Note(size_t index, const char* name) {
        // The application's start-up trace records every absent answer; the debug output hears
        // of each service once.
        if (index < sizeof m_noted / sizeof m_noted[0] && !m_noted[index].exchange(true))
            OutputDebugStringA((std::string(name) + ": not part of this program yet\n").c_str());
    }
    // The 4 matches the four indexes above; a further index needs a larger array, or its service
    // is never reported.
    std::atomic<bool> m_noted[static_cast<size_t>(AppStep::Count) + 4] = {};
};

}  // namespace

const char* AppStepName(AppStep step) {
    // A negative value turns into a huge size_t, so the one comparison below rejects it as well as
    // Count and beyond.
    size_t i = static_cast<size_t>(step);
    return i < sizeof kStepNames / sizeof kStepNames[0] ? kStepNames[i] : "?";
}

IAppNeighbours* GetAbsentNeighbours() {
    // Built on the first call and kept until the program exits; callers borrow the pointer and
    // must not delete it.
    static CAbsentNeighbours absent;
    return &absent;
}
