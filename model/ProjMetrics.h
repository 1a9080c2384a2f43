// The summary of a project that the project file keeps beside the project itself, so that a
// loader can judge a file before reading it: bus and track counts, the range of audio outputs,
// the project's audio folder, the audio file counter and the compatibility record.
#pragma once

#include <vector>

#include "foundation/persist/DocCompatibility.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// What Compute reads from the open project and the audio engine.
struct ProjMetricsSource {
    struct Track {
        LONG output;   // negative: audio output -output
        BOOL special;  // the project's special track
    };
    // Both the audio document and the engine object are there.
    BOOL attached = FALSE;
    LONG engineValue = 0;
    LONG busCount = 0;  // buses of the audio graph
    LONG nextAudioFileNumber = 0;
    CString audioDataFolder;     // the engine configuration's folder
    CString projectAudioFolder;  // the audio document's folder
    CString projectFilePath;     // where the project is saved
    std::vector<Track> tracks;   // the regular tracks in order
    const CDocCompatibility* compat = nullptr;  // the project's record
    LONG maxTrackValue = 0;     // the audio document's largest per-track value
    LONG bitDepth = 0;
    LONG otherBitDepth = 0;
};

// The audio folder as the metrics store it: empty for the program-wide data folder; relative to
// the project file's folder when it lies below it (whole path components, either separator,
// case-insensitive); else as it is.
CString MetricsAudioFolder(const CString& dataFolder, const CString& projectFolder, const CString& projectFilePath);
// Whether folder is the folder of the file at filePath or lies below it (names compared whole,
// ignoring case): the folders a project file stores relative to itself.
BOOL IsFolderBesideFile(const CString& folder, const CString& filePath);

// Results of CheckCompatibility.
enum : LONG {
    METRICS_OPEN_REFUSED = 8,   // the file needs a newer program
    METRICS_OPEN_WARNING = 20,  // opens, with this problem to record
    METRICS_OPEN_OK = 22,
};

class CProjMetrics : public COVKPersistObject {
public:
    CProjMetrics();
    CProjMetrics(const CProjMetrics&) = delete;
    CProjMetrics& operator=(const CProjMetrics&) = delete;
    ~CProjMetrics() override;

    // The initial values; the compatibility record and the strings stay.
    void Reset();
    // E_FAIL when the project is not attached to the audio engine.
    HRESULT Compute(const ProjMetricsSource& source);
    // fileRecord is the compatibility record read from the file being opened; the running program
    // writes format "5.0.0". The load message receives texts 17778 and 17777 (refused) or 17778
    // and 17776 (warning); the caller records problem 20 for a warning.
    LONG CheckCompatibility(const CDocCompatibility& fileRecord, CString* loadMessage) const;

    BOOL IsInlineOnly() override;
    // Version 0: nine u32 counts; 1: the audio folder; 2: the audio file counter; 3: the
    // compatibility record as a child.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    LONG m_nMaxAudioOutput = 0;
    LONG m_nMinAudioOutput = 0x7FFFFFFF;
    LONG m_nBusCount = 0;
    LONG m_nBusCountMin1 = 0;
    LONG m_nEngineValue = 0;
    LONG m_nAuxBusesNeeded = 0;
    LONG m_nAuxBusCount = 0;
    LONG m_nReserved = 0;
    LONG m_nTrackCount = 0;
    LONG m_nNextAudioFileNumber = 0;
    CString m_strAudioFolder;
    CDocCompatibility m_compat;
    // Not persisted.
    BOOL m_bComputed = FALSE;
    BOOL m_bBundle = FALSE;
    LONG m_nLoadOption = 0;
    CString m_strProjectPath;
};

// The metrics of the last project pre-scanned from a legacy song file.
CProjMetrics& GetLastProjMetrics();
