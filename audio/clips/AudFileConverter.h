// Brings an audio file into a project: decides whether the source can be streamed as it is, and
// otherwise writes one or two new wave files at the project's rate in a depth the engine mixes
// (16, 24 or 32-bit float), mono, stereo or split into two mono files. The source's loop and
// slice records are kept for the caller. A failed or cancelled conversion deletes its outputs.
#pragma once

#include <string>
#include <vector>

#include "platform/win/Types.h"

struct IFileSys;
struct IMalloc;

// The progress of a conversion; FALSE cancels it.
struct IAudConvertProgress {
    virtual BOOL OnProgress(ULONGLONG bytesDone, ULONGLONG bytesTotal) = 0;

protected:
    ~IAudConvertProgress() = default;
};

// Names for new files in the project's audio folder, made from the source's name.
struct IAudFileNamer {
    // FALSE when no name can be made.
    virtual BOOL MakeAudioFileName(const std::u16string& baseName, std::u16string* path) = 0;

protected:
    ~IAudFileNamer() = default;
};

#define AUDCONVERT_MIX_TO_MONO 0
#define AUDCONVERT_KEEP 1
#define AUDCONVERT_SPLIT 2

class CAudFileConverter {
public:
    CAudFileConverter() = default;
    CAudFileConverter(const CAudFileConverter&) = delete;
    CAudFileConverter& operator=(const CAudFileConverter&) = delete;

    HRESULT Convert();

    IFileSys* sourceFileSys = nullptr;
    std::u16string sourceName;
    LONG sourceOffset = 0;  // byte offset of a wave embedded in a larger file
    IFileSys* destFileSys = nullptr;
    IAudFileNamer* namer = nullptr;
    IAudConvertProgress* progress = nullptr;
    IMalloc* taskAllocator = nullptr;  // for the resampler; null: the process's
    LONG documentRate = 44100;         // used when targetRate < 1
    LONG defaultBits = 24;             // the engine's recording depth
    LONG targetRate = -1;
    LONG targetBits = 0;  // 0: from the source
    LONG channelMode = AUDCONVERT_SPLIT;
    BOOL forceCopy = FALSE;
    LONG frameLimit = -1;  // source frames to convert; -1 all
    LONGLONG timeLimitMs = -1;  // milliseconds of the source to convert; -1 all
    // Also copies each wave appended to the source into a file of its own (in its own format,
    // after the source's outputs); implies forceCopy and AUDCONVERT_KEEP.
    BOOL convertEmbedded = FALSE;

    // Results.
    std::vector<std::u16string> outputNames;
    BOOL hasLoop = FALSE;
    std::vector<BYTE> loopRecord;
    std::vector<BYTE> sliceRecord;
    LONG sourceRate = 0;
    // A source cut short (its header states more samples than it holds): the frames missing. What
    // it holds is converted; the source's open told the error object.
    LONG missingFrames = 0;
};

class CAudClip;
class CFileRefTable;
struct IFileRefDocument;

// The clip's length kept as its loop's source length; a clip that is no loop yet becomes one
// loop of its whole length (no beats, no pitch following).
void MakeWholeLoop(CAudClip& clip);

// Fills clips[0] (and clips[1] for a split stereo file) from an audio file brought into the
// project by converter (its source and destination set by the caller): each clip gets one segment
// over a produced file; the file's loop record ("acid") makes loop settings, its slice record
// ("strc") transients; with makeLoop the clip becomes a loop whatever the file says. Loop clips'
// audio is made resident. startTimeMs (-1: none) limits the import to that many milliseconds of
// the source. FALSE with the engine's last error on failure.
BOOL ImportAudioFileToClips(CAudFileConverter& converter, CFileRefTable& table, IFileRefDocument* document,
                            CAudClip* clips[2], BOOL noSplit, BOOL makeLoop, LONGLONG startTimeMs = -1);

// The loop record of a file ("acid", 24 bytes or more) as the clip's loop settings, rate being the
// project's; shorter records change nothing.
void ApplyLoopRecord(CAudClip& clip, const std::vector<BYTE>& acid, LONG rate);
// Whether a loop record marks its file as a one-shot (a sound played once, not repeated).
BOOL LoopRecordIsOneShot(const std::vector<BYTE>& acid);
// The slice record ("strc") as the clip's transients, positions scaled by f (project rate over
// the file's); entries past the record's end are not read.
void ApplySliceRecord(CAudClip& clip, const std::vector<BYTE>& strc, double f);
