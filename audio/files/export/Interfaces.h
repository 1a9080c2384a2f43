// The export renderers' faces: the WAV renderer's option object, and what every file renderer is
// made with (the wave file services, the engine's mixing width and dither setting, the naming of
// unnamed files and the making of clips from finished ones).
#pragma once

#include "audio/files/WaveFileIo.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

class CAudEvent;
class CBroadcastWave;

extern const IID IID_IWavFileRendererProps;

struct IWavFileRendererProps : public IUnknown {
    // E_INVALIDARG for null; E_ACCESSDENIED while no record is stored.
    STDMETHOD(GetBroadcastWave)(CBroadcastWave* out) PURE;
    // Null removes the stored record.
    STDMETHOD(SetBroadcastWave)(const CBroadcastWave* record) PURE;
};

// The current audio document's naming of new audio files in its data folder.
struct IExportFileNames {
    // A name that no file has yet, with the prefix and extension (no dot).
    virtual HRESULT MakeUniqueFileName(LPCWSTR prefix, LPCWSTR extension, CString* name) = 0;

protected:
    ~IExportFileNames() = default;
};

// Turns a finished export file into a clip of the current audio document.
struct IExportClipMaker {
    virtual HRESULT CreateClipFromFile(LPCWSTR path, WORD bitsPerSample, CAudEvent** clip) = 0;

protected:
    ~IExportClipMaker() = default;
};

struct ExportRendererServices {
    WaveFileServices files;
    BOOL mix64 = FALSE;         // the engine mixes in 64-bit floats
    LONG ditherAlgorithm = 0;   // "DitherAlgorithm"
    IExportFileNames* names = nullptr;  // absent: every file needs a name from the caller
    IExportClipMaker* clips = nullptr;  // absent: no clip is made from a finished file
};
