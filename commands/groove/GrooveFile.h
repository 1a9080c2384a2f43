// Groove files (".grv"): named rhythmic patterns, each a cycle of time points with an optional
// duration and velocity per point. The current form has a 20-byte header and records of varying
// length; the older form is a run of 74-byte records. Names are single-byte text of the ANSI code
// page. Files are replaced only through a temporary file in their own folder, renamed over the old
// one when it is whole, so a failed save never loses the grooves already there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct GROOVE_STEP {
    DWORD length = 0;    // ticks from the previous point to this one
    DWORD duration = 0;  // for notes moved to this point; 0 none
    BYTE velocity = 0;   // for notes moved to the previous step's point; 0 none
};

enum : DWORD {
    kGrooveWide = 0x0001,
    kGrooveDifference = 0x0008,
    kGrooveDurations = 0x0010,
    kGrooveWideDurations = 0x0020,
    kGrooveVelocities = 0x0100,
    kGrooveRelativeVelocity = 0x0800,
    kGrooveCurrentForm = 0x4000,
    kGrooveSettings = 0x8000,
    kGrooveNewFlags = 0x4111,
};

struct GROOVE_PATTERN {
    DWORD timebase = 960;
    DWORD numerator = 4;
    DWORD denominator = 4;
    DWORD flags = kGrooveNewFlags;
    std::vector<GROOVE_STEP> steps;
    DWORD resolution = 960;
    DWORD window = 100;
    DWORD windowMode = 0;
    DWORD timeStrength = 100;
    DWORD durationStrength = 100;
    DWORD velocityStrength = 100;
    CString name;
    CString description;

    DWORD GetStepCount() const { return static_cast<DWORD>(steps.size()); }
};
using GroovePtr = std::unique_ptr<GROOVE_PATTERN>;

// The error word of the groove layer: what the last operation met.
enum GrooveError : int {
    kGrooveOk = 0,
    kGrooveReadError = 1,   // a record cut short
    kGrooveWriteError = 2,  // a file that could not be made or written
    kGrooveNoMemory = 3,
    kGrooveBadRecord = 4,   // a record no walk can use: timebase 0, an undefined step, no length at all
    kGrooveNotFound = 5,    // no such file, or not a plain file
};

// Null when memory runs out.
GroovePtr CreateGroovePattern(DWORD timebase, DWORD numerator, DWORD denominator, DWORD stepCount, LPCWSTR name,
                              LPCWSTR description);

// The grooves of a file's bytes, read at timebase (0: as stored); older-form files are recognised
// by their missing header. Reading stops at the end or at the first bad record (error set).
struct GrooveFileContents {
    BOOL currentForm = FALSE;
    WORD version = 0;
    std::vector<GroovePtr> grooves;
    GrooveError error = kGrooveOk;
};
GrooveFileContents ParseGrooveFile(const BYTE* data, size_t size, DWORD timebase);
// One pattern's bytes in the current form (header not included); FALSE when it cannot be stored.
BOOL EncodeGrooveRecord(GROOVE_PATTERN* pattern, std::string* out);
// The same in the older fixed form; FALSE beyond its limits (numerator or denominator above 255,
// more than 56 steps, a step longer than 255 ticks of 192 a quarter).
BOOL EncodeOldGrooveRecord(const GROOVE_PATTERN& pattern, std::string* out);
void AppendGrooveHeader(std::string* out);
// Whether the older form can hold the pattern: 0 it cannot, 1 it can, 2 it can without the
// pattern's durations and velocities.
int CheckOldGrooveFormat(const GROOVE_PATTERN& pattern);

// The file operations, on paths of the program's own form. Each answers the error it met (and
// leaves the file as it was on any failure). A file of a version above 1 is changed only when
// confirmVersion (given the version) says yes; without one it is refused.
using GrooveVersionConfirm = BOOL (*)(void* context, WORD version);
struct GrooveFileOptions {
    GrooveVersionConfirm confirmVersion = nullptr;
    void* context = nullptr;
    // The step that puts the finished temporary file in the old one's place.
    int (*replace)(const char* from, const char* to) = nullptr;
};
GrooveError ReadGrooveFile(LPCWSTR path, DWORD timebase, GrooveFileContents* out);
// The first groove named name (exactly), at timebase; null with error set when there is none.
GroovePtr LoadGrooveFromFile(LPCWSTR path, LPCWSTR name, DWORD timebase, GrooveError* error);
// Every name of the file in file order; nameless records are left out.
std::vector<CString> ListGroovePatterns(LPCWSTR path, GrooveError* error);
// Adds the pattern or replaces the first groove of its name; the file takes the chosen form.
GrooveError SaveGrooveToFile(LPCWSTR path, GROOVE_PATTERN* pattern, BOOL currentForm,
                             const GrooveFileOptions& options = {});
// Removes the grooves of that name (and nameless ones); removing the last one removes the file.
// kGrooveOk with *removed FALSE when the file held no such groove (the file untouched).
GrooveError DeleteGrooveFromFile(LPCWSTR path, LPCWSTR name, BOOL* removed, const GrooveFileOptions& options = {});

// folder + "\" + the file name with ".grv" in place of its extension.
CString BuildGroovePath(const CString& folder, const CString& fileName);
// The "*.grv" files below folder (links not followed), as paths relative to it with backslashes.
std::vector<CString> FindGrooveFiles(const CString& folder);
// The message for an error of the file at path (the file's name first); empty for kGrooveOk.
UINT GetGrooveErrorTextId(GrooveError error);
