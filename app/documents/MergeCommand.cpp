#include "app/documents/MergeCommand.h"

#include "commands/undo/UndoStep.h"

#include <vector>

#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/TopologyManager.h"

namespace {

class CCmdMergeSeq final : public CUndoStep {
public:
    CCmdMergeSeq(CSeq* source, CSeq* target, LONG position) : m_source(source), m_target(target), m_position(position) {}
    ~CCmdMergeSeq() override { CSeq::Close(m_source); }
    CCmdMergeSeq(const CCmdMergeSeq&) = delete;
    CCmdMergeSeq& operator=(const CCmdMergeSeq&) = delete;

    HRESULT Apply() override {
        std::vector<LONG> sourceIds;
        HRESULT hr = m_source->GetTrackIds(&sourceIds, FALSE);
        if (FAILED(hr)) return hr;
        const bool fresh = m_ids.empty();
        for (size_t k = 0; k < sourceIds.size(); ++k) {
            CTrack* from = nullptr;
            if (FAILED(hr = m_source->GetTrackById(sourceIds[k], &from)) || !from) return Fail(hr);
            LONG id = -1;
            if (fresh) {
                ITopologyManager* topology = m_target->GetTopologyManager();
                if (!topology || FAILED(hr = topology->AllocateTrackId(&id, TRUE))) return Fail(topology ? hr : E_UNEXPECTED);
                m_ids.push_back(id);
            } else {
                id = m_ids[k];
            }
            CTrack* copy = from->Duplicate(m_target, 1, 1, 0, 1, id, nullptr, 0, TRUE);
            if (!copy) return Fail(E_OUTOFMEMORY);
            ++m_made;
            const LONG at = m_target->TrackIdToIndex(id);
            const LONG to = m_position + static_cast<LONG>(k);
            if (at >= 0 && to < at && FAILED(hr = m_target->MoveTrack(at, to))) return Fail(hr);
        }
        return S_OK;
    }
    HRESULT Revert() override {
        HRESULT first = S_OK;
        for (size_t k = m_made; k-- > 0;) {
            CTrack* copy = nullptr;
            if (FAILED(m_target->GetTrackById(m_ids[k], &copy)) || !copy) {
                if (SUCCEEDED(first)) first = E_UNEXPECTED;
                continue;
            }
            CTrack::Detach(copy);
        }
        m_made = 0;
        return first;
    }

private:
    // What was made goes again.
    HRESULT Fail(HRESULT hr) {
        Revert();
        return FAILED(hr) ? hr : E_FAIL;
    }

    CSeq* m_source;
    CSeq* m_target;
    LONG m_position;
    std::vector<LONG> m_ids;  // the copies' ids, by source track
    size_t m_made = 0;
};

}  // namespace

std::unique_ptr<CUndoAction> CreateCmdMergeSeq(CSeq* source, CSeq* target, LONG position) {
    if (!source || !target || source == target) {
        CSeq::Close(source);
        return nullptr;
    }
    auto command = std::make_unique<CCmdMergeSeq>(source, target, position < 0 ? 0 : position);
    if (FAILED(command->Do())) return nullptr;
    return command;
}
