// The program-wide options the application object keeps: what start-up reads, in the order it
// reads them, with their stored names and defaults. Other parts read them from the application.
#pragma once

#include "platform/win/Types.h"

struct SelectionFadeSettings {
    int fadeInMs = 10;   // 0 to 5000
    int fadeOutMs = 10;  // 0 to 5000
    int fadeInCurve = -2;
    int fadeOutCurve = 2;
    BOOL alterExistingTimes = FALSE;
    BOOL alterExistingCurves = FALSE;
    BOOL shiftToShow = FALSE;
};

// The curves a new clip fade and crossfade take (1, 2 or -2), set by the frame's fade commands.
struct DefaultFadeCurves {
    int first = 1;
    int second = 1;
    int crossFirst = 1;
    int crossSecond = 1;
};

struct AppOptionBlock {
    // LoadFirstOptions
    BOOL multiColMenus = TRUE;
    BOOL updateNowOnTimer = TRUE;
    int vuMeterPeriod = 40;
    int eqPlotPeriod = 200;
    // LoadOptions
    BOOL dontCachePatches = FALSE;
    int newTimeUpdateDeltaMs = 50;
    BOOL midiPanEnvelopeLeftOnTop = TRUE;
    int nonTalvoOffsetMode = 0;
    int nonTalvoDefaultDrumMap = 0;
    int autoSaveMinutes = 0;
    int autoSaveChanges = 0;
    BOOL autoCrossfade = FALSE;
    BOOL cropMidi = FALSE;
    BOOL winEat1stClick = FALSE;
    BOOL askSysxAutoSend = TRUE;
    BOOL stickyNow = TRUE;
    BOOL setNowTimeWithGapping = FALSE;
    BOOL allowPerProjectAudio = TRUE;
    BOOL alwaysLaunchTemplate = FALSE;
    BOOL alwaysCopyAudio = TRUE;
    BOOL useBwfTimestamps = FALSE;
    BOOL exportBwf = FALSE;
    BOOL addOfsToBwfTimestamps = FALSE;
    BOOL allowUnArmedRecord = FALSE;
    BOOL releaseWaveForOtherApps = FALSE;
    BOOL alwaysEchoCurrTrk = TRUE;
    BOOL gainShapeScaling = FALSE;
    BOOL displayRecordPreview = TRUE;
    int baseOctave = 0;
    BOOL rpnMsbLsb = FALSE;
    BOOL gradientBackgrounds = TRUE;
    int auditionDuration = 3;
    BOOL displayTimeNotMBT = FALSE;  // set when "DisplayTimeMBT" is 0
    BOOL showMeterText = FALSE;
    int accessibilityMode = 0;
    int smpteSwitchMode = 0;
    int smpteOnPlaySwitchMode = 0;
    DWORD wavePreviewInputBuffers = 4;
    DWORD wavePreviewBufferPages = 8;
    DWORD wavePreviewSampleFrequency = 1;
    BOOL wavePreviewOverlay = TRUE;
    int rmsAtt = 300;
    int rmsRel = 300;
    int peakAtt = 0;
    int peakRel = 1000;
    BOOL tvSegmentedMeters = FALSE;
    BOOL cvSegmentedMeters = FALSE;
    int peakHoldTime = 750;
    int peakHoldDecayRate = 50;
    BOOL tvShowIcons = FALSE;
    BOOL tvLargeIcons = TRUE;
    BOOL mixerShowIcons = FALSE;
    BOOL mixerLargeIcons = TRUE;
    BOOL inspectorShowIcons = FALSE;
    BOOL inspectorLargeIcons = TRUE;
    BOOL tvShowIconsInHeader = TRUE;
    BOOL tvShowCustomIconsInHeader = TRUE;
    BOOL tvShowIconsInStrip = TRUE;
    // The track view's rows: "MinStripHeight" of the profile (1 to 999), "DefaultStripHeight" of
    // "Track View" (above the least, below 10000; else the least).
    int minStripHeight = 18;
    int defaultStripHeight = 18;
    // The inline-editor flag a new MIDI track's row starts with: the last one toggled (run only).
    BOOL inlineEditorDefault = FALSE;
    // Start-up's record event mask ("RxEventMask")
    DWORD rxEventMask = 0x5B;
};

// The icon options, one setter each (SetIconOption).
enum class IconOption {
    TVShowIcons,
    TVLargeIcons,
    MixerShowIcons,
    MixerLargeIcons,
    InspectorShowIcons,
    InspectorLargeIcons,
    TVShowIconsInHeader,
    TVShowCustomIconsInHeader,
    TVShowIconsInStrip,
};

// The fifteen user folders, in their order.
enum UserPathId {
    kWrkFolder,
    kTplFolder,
    kTrackTplFolder,
    kTrackIconsFolder,
    kEvlFolder,
    kLayoutFolder,
    kWavFileFolder,
    kVideoFileFolder,
    kSysxFileFolder,
    kPlayListFolder,
    kGrooveFolder,
    kPanelFolder,
    kHelpFolder,
    kPatternFolder,
    kDrumMapFolder,
    kUserPathCount
};
