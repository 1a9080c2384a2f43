// What a load or save tells the user: the project file exception with its result code, the
// report of a project's load warnings, the file statistics record and the legacy console groups.
#pragma once

#include <vector>

#include "model/engine/AutomationFwd.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;
class CFenwirthDoc;
struct IUnknown;

// A failed load or save of the project model: its result code and a message (empty: the code's
// own text).
class CSeqFileException : public CFileException {
public:
    CSeqFileException(LONG code, const CString& message) : CFileException(none, -1, nullptr), m_code(code), m_message(message) {}
    // The message, or the code's string, in at most size characters; *helpContext 0.
    BOOL GetErrorMessage(WCHAR* buffer, UINT size, UINT* helpContext = nullptr) const;
    CString GetErrorMessage() const;
    static UINT StringIdForCode(LONG code);
    LONG m_code;
    CString m_message;
};

// The string id a load warning is reported with; 0 for the codes that show nothing here (11 the
// missing-files dialog, 20 the project's own text).
UINT FileProblemStringId(LONG code);
// The load warning of a video track that could not be read: the project opens with an empty
// video list, its notes name the files that were in it.
inline constexpr LONG kLoadWarningVideoLeftOut = 27;
// The message of a warning told with its load notes (the notes one a line after its first line);
// empty for other codes and for a warning of notes alone with none.
CString FileProblemNotesText(CSeq* project, LONG code);
// Shows each of the project's load warnings in order.
void ReportFileProblems(CSeq* project);

// The "FILESTATS" record: size, creation time (seconds since 1970), editing seconds, counter.
struct FileStats {
    DWORD size = 16;
    DWORD created = 0;
    DWORD editSeconds = 0;
    DWORD counter = 0;
};
// The project's record; FALSE when it has none or the record is not 16 bytes of size 16.
BOOL ReadFileStats(CSeq* project, FileStats* out);
// Creates the record {16, now, 0, 0} when missing; otherwise adds the seconds since *stamp (the
// document's own stamp, milliseconds of the tick counter) to the editing time and, when counting
// and modified, one to the counter. *stamp becomes now.
void UpdateFileStats(CSeq* project, DWORD* stamp, BOOL count, BOOL modified);
// The events of every clip of every track.
LONG CountProjectEvents(CSeq* project);
// The statistics text (string 16669): the creation time as local time, the editing time in
// hours, minutes and seconds, the counter, the events, the timebase, the audio bit depth and the
// version that saved the project.
CString FormatFileStats(const FileStats& stats, CSeq* project, LONG bitDepth);

// One gang of the legacy console groups and its members.
struct LegacyGroupMember {
    LONG controlCode, trackIndex, stripKind;
    float low, high;
};
struct LegacyGang {
    LONG mappingKind = 0;
    std::vector<LegacyGroupMember> members;
};
// The "Console View Groups" bag: a header (a, b), a + b gang records of 28 bytes, each followed by
// its n member records of 20 bytes. S_OK; STG_E_READFAULT (nothing returned) for negative counts or
// records past the end of the data.
HRESULT ParseConsoleViewGroups(const BYTE* data, DWORD size, std::vector<LegacyGang>* gangs);

// The connection group a legacy console control stood for: the control code and strip kind give
// the parameter, the track id (or bus number) the container. S_OK with the group (a reference
// added); S_FALSE for a control with nothing to attach or no such group; E_FAIL for a strip kind
// that is neither track nor bus; E_UNEXPECTED for a control the table does not know.
HRESULT FindLegacyControlGroup(LONG controlCode, LONG stripKind, LONG trackId, IParamConnectionGroups* groups,
                               IParamConnectionGroup** group);
// The legacy console groups of the bag (null name: "Console View Groups") become the automation
// document's gangs, in order: each gang takes its mapping mode and its members' groups with their
// ranges. A record with more gangs than the document has stops at the last one. The bag goes
// (a damaged one too: nothing of it is read). S_FALSE without such a bag; E_POINTER without an
// automation document (the bag stays).
HRESULT ImportConsoleViewGroups(CSeq* project, IUnknown* automationDoc, LPCWSTR name = nullptr);
