// The project a render plays: a copy of the live one made through its own save, in memory, and
// loaded into a project of its own with an engine document and graph of its own. What the mix
// options leave out is switched off in the copy only, so the live project, solos and mutes
// included, is never touched by a render; the copy is closed when the render is done.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/win/Types.h"

class CSeq;
class CTopologyManager;
class CTrkEvtSelection;
struct BounceSettings;
struct IAudioRenderer;
struct ProjectServices;
struct IProjectEngineObjects;

// What a render of a selection plays of one MIDI clip the selection holds only some events of (by
// track and clip index, as the live project has them): the events at `removed` (ascending) leave,
// and the notes at `shortened` end at the range's end, their new lengths in ticks.
struct RenderClipTrim {
    LONG track = -1, clip = -1;
    LONG events = 0;  // the clip's event count: a copy's clip with another count is left alone
    std::vector<LONG> removed;
    std::vector<std::pair<LONG, DWORD>> shortened;
};

// The trims of the partly selected MIDI clips of the project over the range [from, thru) (fixed
// ticks): an event the selection does not hold leaves; a held one inside the range stays; a held
// note that starts in the range and reaches past its end is cut there; a held event over the
// range's start stays as it is; every other one (before the range or from its end on) leaves.
std::vector<RenderClipTrim> SelectionClipTrims(CSeq* project, const CTrkEvtSelection& selection, LONGLONG from,
                                               LONGLONG thru);

class CRenderCopy {
public:
    // S_OK and the copy, the engine's project until it is closed (the live project is the
    // engine's again then); a save or load that fails gives E_FAIL and no copy, the live project
    // the engine's. path: the live project's file (null: none), from which the save's audio file
    // names are read.
    static HRESULT Make(const ProjectServices& services, CSeq* project, LPCWSTR path, std::unique_ptr<CRenderCopy>* out);
    ~CRenderCopy();
    CRenderCopy(const CRenderCopy&) = delete;
    CRenderCopy& operator=(const CRenderCopy&) = delete;

    CSeq* Project() const { return m_copy; }
    // The bytes of the save the copy was read from.
    size_t SavedBytes() const { return m_savedBytes; }
    // The tracks' states the mix options leave out (an option at 0 leaves it out): option 7
    // mutes, option 9 archived tracks, option 10 inverted phases, option 11 trims; solos go with
    // the mutes unless only selected tracks were to sound (soloSelectedOnly).
    // The envelopes: option 0 the tracks', 1 the clips', 2 the buses' (the output buses' too),
    // 3 the effects' parameters, 4 the mixer's.
    // Option 6 leaves the tracks' own effects out.
    // Then the buses: option 2 their automation, 5 the effects of buses of kind 0, 8 their mutes,
    // 12 their sends; the outputs too unless tracks or buses are bounced (source kind 0 or 1).
    void Neutralise(const BounceSettings& settings);

    // The tracks a render of a selection leaves out (by index, as the live project has them) are
    // archived in the copy, whatever option 9 did to them.
    void ArchiveTracks(const std::vector<LONG>& indices);
    // The clips a render of a selection leaves out (by track and clip index, as the live project
    // has them) are muted in the copy.
    void MuteClips(const std::vector<std::pair<LONG, LONG>>& clips);
    // The copy's clips play as the trims say.
    void TrimClips(const std::vector<RenderClipTrim>& trims);
    // The render hears the track's own output alone, as it leaves the track: its main output goes
    // straight to the devices' output in place of the main bus, so no bus, send or output bus
    // after it changes it.
    HRESULT TapTrackOutput(LONG trackId);
    // The render takes the whole mix: every main on a port after its own level and mute, and
    // what feeds a main that plays nowhere through the captured one.
    HRESULT GatherMains();
    // Behind each source bus (of kind 0, in ascending order) a tee bus, "Bounce Tee Bus": its
    // first output goes on where the source played, so the mix after it is as it was, and a
    // second one feeds a file renderer of the kind, "Wave File Renderer", which prepare gives
    // its format and names. One render then writes every source's files. The renderers are the
    // copy graph's (they go with the copy), handed back as they are made, in the order of the
    // sources (after a failure, those made so far).
    // E_UNEXPECTED for a source that is not a bus of kind 0.
    HRESULT ConnectBounceGraph(const std::set<LONG>& sources, LONG kind,
                               const std::function<HRESULT(LONG source, IAudioRenderer* renderer)>& prepare,
                               std::vector<IAudioRenderer*>* renderers);

private:
    CTopologyManager* Topology() const;
    void NeutraliseBuses(const BounceSettings& settings);
    void SetAutomationRenderMode(const DWORD* option);
    CRenderCopy(CSeq* copy, CSeq* live, IProjectEngineObjects* engine, size_t bytes)
        : m_copy(copy), m_live(live), m_engine(engine), m_savedBytes(bytes) {}
    CSeq* m_copy;
    CSeq* m_live;
    IProjectEngineObjects* m_engine;
    size_t m_savedBytes;
};
