// Groove Quantize: the selected MIDI events move toward the points of a groove (from a groove file
// or built from the notes on the clipboard) instead of a regular grid; notes can take the groove's
// durations and velocities, each change scaled by its own strength. Events farther from every
// point than the capture window stay (mode 0) or fall back to the regular grid (mode 1).
#pragma once

#include "commands/FenwCommand.h"
#include "commands/groove/GrooveFile.h"
#include "commands/selection/SelectionCallbacks.h"

class CMeterMap;
class CSeq;
class CStream;

enum : UINT { kCmdGrooveQuantize = 32866 };

// The options of Groove Quantize, kept for the life of the program.
struct GrooveQuantizeOptions {
    LONG resolution = 0;  // 0 until set: the page offers 240
    LONG window = 100;
    LONG timeStrength = 100;
    LONG durationStrength = 100;
    LONG velocityStrength = 100;
    LONG windowMode = 0;
    LONG fileIndex = 0;
    LONG patternIndex = 0;
    BOOL allKinds = TRUE;
    BOOL spare = FALSE;
    CString grooveFile;
    CString pattern;
};
GrooveQuantizeOptions& GetGrooveQuantizeOptions();

// t (whole ticks) moved to the nearer point of the groove's cycles, which start at *anchor (set
// from t's measure when -1); duration and velocity (either may be null) take the point's values.
// FALSE for a groove no walk can use (fewer than two steps or no length at all).
BOOL MapToGroove(LONG* anchor, const CMeterMap* meters, const GROOVE_PATTERN& groove, LONG* time, LONG* duration,
                 LONG* velocity);

// The first stream of the project holding a note of at least one tick, and its length in ticks.
CStream* FindNoteStream(CSeq* project, LONG* length);
// A groove of one point per distinct event time of the stream, the pattern rounded up to whole
// steps of resolution ticks; null without a note stream.
GroovePtr BuildGrooveFromStream(CStream* stream, LONG length, LONG resolution, LPCWSTR name);
GroovePtr BuildGrooveFromClipboard(LONG resolution, LPCWSTR name);
BOOL ClipboardHasNoteStream();

class CCmdGrooveQuantize final : public CFenwCommand, IForEachStream {
public:
    // The command keeps its own copy of the groove.
    CCmdGrooveQuantize(const GrooveQuantizeOptions& options, const GROOVE_PATTERN& groove);
    UINT GetCommandId() override { return kCmdGrooveQuantize; }
    CString GetMacroName() override { return u"EditGrooveQuantize40"; }
    // A groove without two points to choose from is refused with the unusable-groove message.
    UINT GetWarning() override { return m_warning; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    GrooveQuantizeOptions m_options;
    GROOVE_PATTERN m_groove;
    const CMeterMap* m_meters = nullptr;
    LONG m_from = 0, m_thru = 0, m_windowTicks = 0, m_anchor = -1;
    UINT m_warning = 0;
};
