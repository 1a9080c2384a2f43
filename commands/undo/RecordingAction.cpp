#include "commands/undo/RecordingAction.h"

#include <new>
#include <set>

#include "commands/DuperSwapper.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

constexpr UINT kRecordingName = 17233;
constexpr LONG kRecordingHintTrack = 15, kRecordingHintNow = 13;

}  // namespace

std::unique_ptr<CUndoRecording> CUndoRecording::Create(CTrkEvtSelection* selection, const std::vector<CStream*>& takes) {
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (!project || takes.empty()) return nullptr;
    for (CStream* take : takes)
        if (!take || !take->GetTrack() || take->GetProject() != project) return nullptr;
    // The holding project's making can throw for want of memory, as well as fail.
    CDuperSwapper* record = nullptr;
    try {
        record = CDuperSwapper::Create(project, nullptr, selection->GetDocument());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!record) return nullptr;
    std::unique_ptr<CUndoRecording> action(new (std::nothrow) CUndoRecording(record));
    if (!action) {
        CDuperSwapper::Release(record);
        return nullptr;
    }
    try {
        std::set<CStream*> seen;
        for (CStream* take : takes) {
            if (!seen.insert(take).second) continue;
            // Takes of one track park on one copy of it.
            const LONG id = take->GetTrack()->GetId();
            if (!record->AddTrack(id, nullptr) || !record->AddNewStream(take)) return nullptr;
            action->AddHint(kRecordingHintTrack, id, 0, nullptr);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    action->AddHint(kRecordingHintNow, 0, 0, nullptr);
    return action;
}

CString CUndoRecording::GetName() { return LoadName(kRecordingName, u"Record"); }

BOOL FileRecordingUndoable(CTrkEvtSelection* selection, const std::vector<CStream*>& takes) {
    CUndoHistory* history = selection ? selection->GetHistory() : nullptr;
    if (!history) return FALSE;
    std::unique_ptr<CUndoRecording> action = CUndoRecording::Create(selection, takes);
    if (!action) return FALSE;
    // Filed as it stands: a pass that cannot be filed keeps its takes rather than lose them.
    if (!history->Add(action.get())) return FALSE;
    action.release();
    return TRUE;
}
