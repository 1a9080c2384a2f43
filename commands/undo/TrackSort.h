// The display rows sorted by one key of the tracks, ascending or descending, as one undo step.
// Folders move as blocks: a folder row and its members stay together and sort by the folder's
// value among the tracks outside folders; the members are then sorted among themselves by their
// own values. Rows whose keys are equal keep their order in both directions.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CSeq;
class CTrkEvtSelection;
class CUndoHistory;
struct IEditDocument;

enum ETrackSortBy : int {
    kSortByName = 0,
    kSortByMute = 1,
    kSortByArchive = 2,
    kSortBySelection = 3,
    kSortBySize = 4,
    kSortByOutput = 5,
    kSortByChannel = 6,
};
enum ETrackSortOrder : int { kSortDescending = 0, kSortAscending = 1 };
enum : UINT { kSortFailedText = 17146 };

// The value of a numeric key (1 to 6) for a track or folder id. With grouping a track in a folder
// takes its folder's value. 0 for other keys and unknown ids.
LONG GetTrackSortKey(CSeq* project, const CTrkEvtSelection* selection, LONG id, int sortBy, BOOL grouping);
// The ids (tracks and folders) sorted in place by the key; ties keep their places of the
// project's display order.
void SortTrackRows(CSeq* project, const CTrkEvtSelection* selection, int sortBy, int order, BOOL grouping,
                   std::vector<LONG>& ids);
// The project's display order sorted, folders as blocks. E_FAIL without a folder collection.
HRESULT SortedRowOrder(CSeq* project, const CTrkEvtSelection* selection, int sortBy, int order,
                       std::vector<LONG>* sorted);
// The new display order applied and filed as one step. FALSE when it could not be applied or
// kept; the rows stay as they were.
BOOL RunTrackOrderCommand(CSeq* project, IEditDocument* document, CUndoHistory* history, const std::vector<LONG>& old,
                          const std::vector<LONG>& sorted, BOOL refresh);
// The whole sort; FALSE when the display order cannot be read or the new one applied.
BOOL SortTracks(CSeq* project, IEditDocument* document, CUndoHistory* history, const CTrkEvtSelection* selection,
                int sortBy, int order);
