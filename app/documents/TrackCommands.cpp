#include "app/documents/TrackCommands.h"

#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

class CCmdInsertTrack final : public CDocCommand {
public:
    CCmdInsertTrack(CSeq* project, LONG id, LONG position, BOOL audio, BOOL withClip, LONG channel)
        : m_project(project), m_id(id), m_position(position), m_channel(channel), m_audio(audio), m_withClip(withClip) {}

    HRESULT Perform() {
        CTrack* track = CTrack::Create(m_project, m_id, m_audio ? -1 : 0, 0);
        if (!track) return E_FAIL;
        if (m_channel >= 0) track->GetStrip().SetChannel(m_channel);
        if (m_withClip && !CStream::Create(track, 1, 0)) {
            CTrack::Detach(track);
            return E_OUTOFMEMORY;
        }
        const LONG at = m_project->TrackIdToIndex(m_id);
        if (m_position >= 0 && at > m_position && FAILED(m_project->MoveTrack(at, m_position))) {
            CTrack::Detach(track);
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT Undo() override {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrackById(m_id, &track)) || !track) return E_UNEXPECTED;
        CTrack::Detach(track);
        return S_OK;
    }
    HRESULT Redo() override { return Perform(); }

private:
    CSeq* m_project;
    LONG m_id, m_position, m_channel;
    BOOL m_audio, m_withClip;
};

}  // namespace

std::unique_ptr<CDocCommand> CreateCmdInsertTrack(CSeq* project, LONG id, LONG position, BOOL audio, BOOL withClip,
                                                  LONG channel) {
    if (!project || id < 0 || id == CSeq::kSystemTrackId) return nullptr;
    auto command = std::make_unique<CCmdInsertTrack>(project, id, position, audio, withClip, channel);
    if (FAILED(command->Perform())) return nullptr;
    return command;
}
