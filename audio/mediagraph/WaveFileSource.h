// The media graph's source for wave files: the engine's own RIFF reader finds the format and the
// samples, and the file's frames are delivered as they stand (PCM or float, any channel count).
#pragma once

#include "platform/dshow/FilterGraph.h"

// VFW_E_INVALID_FILE_FORMAT when the file is no readable wave, VFW_E_UNSUPPORTED_STREAM for a
// format whose frames are not whole bytes.
HRESULT CreateWaveFileSource(LPCWSTR path, IBaseFilter** filter);
// Makes it the source of ".wav" and ".wave" files in every graph.
HRESULT RegisterWaveFileSource();
