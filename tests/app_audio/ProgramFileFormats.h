// The program's project file formats as its start-up composes them: native files read and
// written with the engine's parts (metrics, legacy bus routing, load finishing, legacy mixer and
// audio readers, OMF notices), for the tests whose documents save and open whole projects.
#pragma once

#include "app/ProjectEngineObjects.h"
#include "app/documents/LegacyBusRouting.h"
#include "app/documents/LegacyMixerCurves.h"
#include "app/documents/LoadFinishingParts.h"
#include "app/documents/OmfImportNotices.h"
#include "app/documents/ProjectMetricsGatherer.h"
#include "projectfiles/ProjectOpen.h"

struct ProgramFileFormats {
    CProjectMetricsGatherer metrics{&CProjectEngineObjects::EngineDocument};
    CLegacyBusRouting routing{&CProjectEngineObjects::EngineDocument};
    CProgramLoadFinishing loadFinishing{&CProjectEngineObjects::EngineDocument};
    CProgramLegacyAudioReaders legacyAudio;
    CProgramLegacyMixer legacyMixer;
    CProgramOmfNotices omfNotices;
    CProjectFileFormats formats{&metrics, &routing, &loadFinishing, &legacyMixer, &legacyAudio, &omfNotices};
};
