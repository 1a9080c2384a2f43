// Insert Series of Controllers: a straight ramp of pitch wheel, controller, RPN or NRPN values on
// one channel over a time range of the selected MIDI tracks (or of the current track), after the
// events of the same kind, channel and number in the range are taken out. Undo and redo are swaps
// of the clips it registered.
#pragma once

#include <vector>

#include "commands/FenwCommand.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/SelectionCallbacks.h"

class CEvent;
class CStream;

struct InsertControllersOptions {
    enum : LONG { kWheel = 0, kController = 1, kRpn = 2, kNrpn = 3 };
    LONG from = 0, thru = 0;  // whole ticks
    LONG number = 7;          // controller, RPN or NRPN number
    LONG channel = 1;         // 1..16
    LONG begin = 0, end = 0;  // -8192..8191; wheel values are centred on 0
    LONG type = kController;
};
// The options of the dialog and the macro call, kept for the life of the program.
InsertControllersOptions& GetInsertControllersOptions();
// The range follows the selection when nothing was stored or the selection's range is not empty.
void FollowSelectionRange(InsertControllersOptions* options, LONGLONG selFrom, LONGLONG selThru);

// Warnings a command can leave for the document to show.
enum : UINT { kWarnTempoOutOfRange = 16395, kWarnOutOfMemory = 17146, kWarnNoTrack = 17561 };

class CCmdInsertControllers final : public CFenwCommand, IForEachTrack {
public:
    CCmdInsertControllers() : m_options(GetInsertControllersOptions()) {}
    explicit CCmdInsertControllers(const InsertControllersOptions& options) : m_options(options) {}
    UINT GetCommandId() override { return kCmdInsertControllers; }
    CString GetMacroName() override { return u"EditControlFill"; }
    void GetMacroValues(std::vector<EvlValue>* values) override;
    // The clips of the target tracks are registered in Prepare; the selection's are not copied.
    BOOL HasCustomSnapshot() override { return TRUE; }
    UINT GetWarning() override { return m_warning; }
    InsertControllersOptions& Options() { return m_options; }
    // The track the ramp goes to when the selection holds no track (the views' current track).
    void SetCurrentTrack(LONG trackId) { m_currentTrack = trackId; }

    // The values written for the options, in order, as (tick, value) with wheel values 0..16383.
    static std::vector<std::pair<LONG, LONG>> PlanRamp(const InsertControllersOptions& options);

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    BOOL RegisterTrack(CDuperSwapper* record, CTrack* track);
    BOOL MakeTemplate(CEvent* ev) const;

    InsertControllersOptions m_options;
    LONG m_currentTrack = -1;
    std::vector<LONG> m_targets;
    UINT m_warning = 0;
};
