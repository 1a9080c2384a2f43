// What a track template brings into a project when it is imported: twelve switches kept by the
// application under "TrackTemplate Import Settings".
#pragma once

#include "platform/win/Types.h"

struct TrackTemplateOptions {
    BOOL useTracks = TRUE;
    BOOL useTrackColors = FALSE;
    BOOL useTrackFolders = FALSE;
    BOOL useExistingFolderName = FALSE;
    BOOL useBuses = TRUE;
    BOOL useExistingBus = TRUE;
    BOOL matchBusOnName = TRUE;
    BOOL matchBusOnEffectsName = FALSE;
    BOOL useMSR = TRUE;
    BOOL useEffects = TRUE;
    BOOL useSends = TRUE;
    BOOL useSynths = TRUE;
};

// The switches in their stored order, with their registry names.
struct TrackTemplateOptionField {
    const WCHAR* name;
    BOOL TrackTemplateOptions::*member;
};
extern const TrackTemplateOptionField kTrackTemplateOptionFields[12];

// Read without making the key; a missing key or value gives the default.
TrackTemplateOptions LoadTrackTemplateImportSettings();
void StoreTrackTemplateImportSettings(const TrackTemplateOptions& options);
