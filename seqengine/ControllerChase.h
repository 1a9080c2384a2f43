// The controller chase: before playback starts at a tick, every output is brought into the state
// it would have there. Per output port and channel the last controller (0..119), patch, wheel and
// parameter values before the start, and the last note where the instrument asks for it, are
// delivered at the start tick. It reads the published played clips only, and its table's room is
// made before playback, so a chase on the play thread allocates nothing.
#pragma once

#include <cstddef>
#include <vector>

#include "model/Event.h"
#include "platform/win/Types.h"

class CStream;
class CTrack;
struct PumpPlayedClip;
struct PumpPlayedClips;

struct IChaseHost {
    // While the sequencer is busy only the streams that play take part.
    virtual BOOL IsSequencerBusy() = 0;
    virtual BOOL IsStreamPlaying(const CStream* stream) = 0;
    // The port and channel's instrument definition asks for its notes to be chased.
    virtual BOOL ChasesNotes(LONG port, int channel) = 0;
    // The track's mute automation is on (0.5 and above) at the tick.
    virtual BOOL IsMutedAt(CTrack* track, LONG tick) = 0;
    // The queue set's delivery of one event for a track at a tick.
    virtual BOOL DeliverEvent(CTrack* track, LONG tick, const CEvent& event) = 0;

protected:
    ~IChaseHost() = default;
};

// The key an event is chased under, 0 for an event that is not chased.
DWORD ChaseKey(const CEvent& event, LONG port, int channel, BOOL chaseNotes);

class CControllerChase {
public:
    // Distinct states (a controller, note, patch or wheel of a port and channel) one chase holds;
    // states past it are not chased, and counted.
    static constexpr size_t kDefaultCapacity = 8192;
    explicit CControllerChase(size_t capacity = kDefaultCapacity);

    // The clips [first, last) in order of their start (clipOf(*it): the clip), as the table
    // publishes them; a clip the table does not hold is skipped. The number of events delivered.
    template <class It, class ClipOf>
    int Run(LONG startTick, const PumpPlayedClips& table, It first, It last, ClipOf clipOf, IChaseHost* host);

    // States the last chases found no room for.
    size_t GetDropped() const { return m_dropped; }

private:
    struct Chased {
        DWORD key;
        CEvent event;
        LONG tick;
        CTrack* track;
        size_t clip;  // which clip of the chase set it
    };
    void Begin();
    // FALSE once the clip starts after the tick: the clips after it do too.
    BOOL AddClip(LONG startTick, const PumpPlayedClips& table, const PumpPlayedClip& clip, IChaseHost* host);
    int Deliver(LONG startTick, IChaseHost* host);
    // A later state of the key replaces an earlier one (onlyNew: only a key not held yet).
    void Put(DWORD key, const CEvent& event, LONG tick, CTrack* track, bool onlyNew = false);

    std::vector<Chased> m_table;  // by key; never grows past its reserved room
    size_t m_capacity;
    size_t m_dropped = 0;
    size_t m_clip = 0;  // the clip being read
};

const PumpPlayedClip* FindPlayedClip(const PumpPlayedClips& table, const CStream* clip);

template <class It, class ClipOf>
int CControllerChase::Run(LONG startTick, const PumpPlayedClips& table, It first, It last, ClipOf clipOf,
                          IChaseHost* host) {
    if (!host) return 0;
    Begin();
    for (It it = first; it != last; ++it) {
        const PumpPlayedClip* clip = FindPlayedClip(table, clipOf(*it));
        if (clip && !AddClip(startTick, table, *clip, host)) break;
    }
    return Deliver(startTick, host);
}
