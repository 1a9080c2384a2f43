// Fit Improvisation: the tempo map is rebuilt so that each interval between two events of a
// reference clip (a performance tapped without a click) lasts one beat, and the events of the
// other MIDI clips move to the ticks that keep them sounding when they did. The first selected
// clip is the reference; the command has no options. Undo and redo swap the tempo map and the
// clips back and forth.
#pragma once

#include <vector>

#include "commands/FenwCommand.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/SelectionCallbacks.h"

class CStream;

class CCmdFitImprovisation final : public CFenwCommand, IForEachStream {
public:
    UINT GetCommandId() override { return kCmdFitImprovisation; }
    CString GetMacroName() override { return u"EditFitImprov40"; }
    // Runs over every other MIDI clip of the project, with the first selected clip, in track and
    // clip order, as the reference; FALSE without one.
    BOOL Do(CTrkEvtSelection* selection) override;
    UINT GetWarning() override { return m_warning; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;

    // The reference's event times, whole ticks, in index order.
    std::vector<LONG> m_taps;
    LONG m_beat = 960;
    UINT m_warning = 0;
};
