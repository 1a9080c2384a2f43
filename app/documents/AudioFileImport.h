// An audio file into the project's tracks: the file's audio becomes clips, each on the current
// audio track or on a new track of its own, as one undoable step of the caller's group.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CAppAudioEngine;
class CAudEvent;
class CSeq;
class CUndoComposite;
class CXTime;
struct IAudConfig;
struct IEditDocument;

// The menu command, the undo name and the texts of the import.
enum : UINT { kImportAudioCommand = 32892, kImportAudioUndoName = 16541, kImportAudioFilter = 16797, kImportAudioExtension = 16798,
              kImportAudioTitle = 17533, kImportAudioTemplate = 251 };

// The import's options that its caller keeps (the application, for the run); null stands for
// these defaults.
struct AudioImportOptions {
    // A file of two channels becomes two mono clips (each on a track of its own) in place of one
    // stereo clip; the dialog's box shows and changes it.
    BOOL multichannel = FALSE;
    // With time stamps, the project's SMPTE offset comes off the time reference
    // ("AddOfsToBwfTimestamps").
    BOOL subtractSmpteOffset = FALSE;
};

// The program's open dialog for an audio file, with the import's options (bit depth, the
// multichannel split, the copy into the project) and the chosen file's format; FALSE when
// cancelled. The chosen path in path, the bit depth (0: the file's own) and copy choice where
// given; the multichannel box starts from options, which take what it shows on OK only (a cancel
// leaves them as they were). The depth and copy choice start from the engine settings (null: the
// file's own depth, copied).
BOOL ShowAudioImportDialog(IAudConfig* settings, CString* path, LONG* bits = nullptr, BOOL* copy = nullptr,
                           AudioImportOptions* options = nullptr);

// New clip objects holding the file's audio, appended to clips (the caller deletes them). An
// empty path asks through the dialog and gets the chosen path. A bit depth other than 16 to 64
// is the file's own. FALSE, nothing appended, when the file cannot be read or the dialog was
// cancelled; error, when given, gets the engine's text for what went wrong (empty on a cancel).
BOOL LoadAudioFileClips(CSeq* project, std::vector<CAudEvent*>* clips, LONG bits, CString* path, BOOL keepWhole,
                        CString* error, AudioImportOptions* options = nullptr);

// The whole import: the clips placed at the time from the track index on, each clip on the audio
// track at its index or, when that is none, on a new audio track there (volume 101/127; a split
// pair panned left and right, the right one first); the index is advanced past what was used.
// With useTimeStamp a Broadcast Wave file's time reference is the time (less the project's SMPTE
// offset with the options' subtractSmpteOffset, never before 0), and the caller's time follows
// it for the next file; a reference too far out for the timeline leaves the time as it is and
// says so in warning. One step joins the group; document (may be null) is the project's document,
// which pauses the engines around the step and hears of it. FALSE, the project unchanged, on
// failure (error as above).
// How a clip imported onto an existing track is faded (the application's options): the curves of
// its fades (1, 2 or -2) and, with autoCrossfade, a crossfade with each clip of the track it
// overlaps, the earlier clip's fade-out taking crossOutCurve and the later one's fade-in
// crossInCurve.
struct AudioImportFades {
    LONG fadeInCurve = 1;
    LONG fadeOutCurve = 1;
    BOOL autoCrossfade = FALSE;
    LONG crossOutCurve = 1;
    LONG crossInCurve = 1;
};

BOOL ImportAudioFile(CUndoComposite* composite, CSeq* project, IEditDocument* document, LONG* trackIndex, CXTime* time,
                     BOOL useTimeStamp, LONG bits, LPCWSTR path, BOOL keepWhole, CString* error,
                     CString* warning = nullptr, const AudioImportFades* fades = nullptr,
                     AudioImportOptions* options = nullptr);

// The engine's copy-on-import setting as choice while the scope lasts, then as it was; without an
// engine (or one that is closed) nothing is changed.
class CImportCopySetting {
public:
    CImportCopySetting(const CAppAudioEngine* engine, BOOL choice);
    ~CImportCopySetting();
    CImportCopySetting(const CImportCopySetting&) = delete;
    CImportCopySetting& operator=(const CImportCopySetting&) = delete;

private:
    IAudConfig* m_config;
    LONG m_was = 1;
    bool m_changed = false;
};
