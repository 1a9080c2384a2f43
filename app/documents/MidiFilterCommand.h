// A MIDI effect run offline over the selection as one undoable step. An effect that makes events
// of its own fills a new clip on each selected MIDI track; one that makes none is handed the
// selected events of each selected clip, and what it gives back takes their place.
#pragma once

#include <vector>

#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"
#include "platform/com/Guid.h"

struct IMfxEventFilter;
class CMidiFxContext;
class CMidiEventQueue;

class CCmdMidiFilter final : public CFenwCommand, IForEachStream, IForEachTrack, IForEachEvent {
public:
    // The effect stays referenced until Disconnect or the command goes.
    CCmdMidiFilter(IMfxEventFilter* effect, const CLSID& clsid, UINT id);
    ~CCmdMidiFilter() override;
    CCmdMidiFilter(const CCmdMidiFilter&) = delete;
    CCmdMidiFilter& operator=(const CCmdMidiFilter&) = delete;

    UINT GetCommandId() override { return m_id; }
    // Set when the effect refused to run: the project is left as it was and the user is told.
    UINT GetWarning() override { return m_warning; }
    IMfxEventFilter* GetEffect() const { return m_effect; }
    const CLSID& GetClassId() const { return m_class; }

    // Gives the effect a host context over the selection (its range and the span of its selected
    // events). FALSE when the context cannot be made or the effect refuses it.
    BOOL Connect(CTrkEvtSelection* selection);
    // The effect leaves its context and is let go; undo and redo never call it again.
    void Disconnect();
    BOOL IsConnected() const { return m_context != nullptr; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    // Start, process and stop over from..thru with input; the effect's output is left in output.
    BOOL RunEffect(LONG from, LONG thru, CMidiEventQueue* input, CMidiEventQueue* output);

    IMfxEventFilter* m_effect;
    CLSID m_class;
    UINT m_id;
    CMidiFxContext* m_context = nullptr;
    LONG m_earliest = 0x7FFFFFFF, m_latest = 0, m_latestEnd = 0;
    LONG m_from = 0, m_thru = 0, m_songEnd = 0;
    // The selected MIDI tracks of the live project, in display order, gathered by Prepare.
    std::vector<LONG> m_tracks;
    BOOL m_gathering = FALSE;
    BOOL m_failed = FALSE;
    UINT m_warning = 0;
};
