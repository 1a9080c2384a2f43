// MIDI to Shapes: the controller events of one kind (pitch wheel, channel aftertouch, a controller,
// an RPN or an NRPN) on one channel or on every channel leave the MIDI clips of the selected
// tracks (else of the current track) over the selection's range, and become jump points of the
// track's envelope for that controller, one envelope per channel. The track gets the MIDI output
// the envelope plays through. One undo step: the swap of the clips and envelopes, and the outputs.
#pragma once

#include <memory>
#include <vector>

#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"
#include "model/engine/AutomationFwd.h"
#include "platform/com/Guid.h"

class CStream;
class CTrack;
class CUndoAction;

enum : UINT { kCmdMidiToShapes = 32948 };

class CCmdMidiToShapes final : public CFenwCommand, IForEachTrack {
public:
    enum : LONG { kWheel = 1, kChannelAftertouch = 2, kController = 3, kRpn = 4, kNrpn = 5 };

    // A command run without its dialog (a macro's) takes controller 0 of every channel.
    explicit CCmdMidiToShapes(LONG type = kController, LONG number = 0, LONG channel = -1);
    ~CCmdMidiToShapes() override;
    UINT GetCommandId() override { return kCmdMidiToShapes; }
    BOOL HasCustomSnapshot() override { return TRUE; }
    UINT GetWarning() override { return m_warning; }
    // The track converted when the selection holds no track (the views' current track).
    void SetCurrentTrack(LONG trackId) { m_currentTrack = trackId; }
    void SetOptions(LONG type, LONG number, LONG channel);
    LONG GetType() const { return m_type; }
    LONG GetNumber() const { return m_number; }
    LONG GetChannel() const { return m_channel; }

    BOOL Do(CTrkEvtSelection* selection) override;
    BOOL Undo() override;
    BOOL Redo() override;

    // The selection holds a MIDI track, or MIDI events (the document greys the command while
    // recording as well).
    static BOOL IsEnabled(const CTrkEvtSelection* selection);
    // A 7-bit value as a level: up to 64 over 128, above over 127 (64 -> 0.5, 127 -> 1.0).
    static double ControllerToUnit(int v);
    // A 14-bit value: up to 8192 over 16384, above over 16383.
    static double WideToUnit(int v);
    // The envelope parameter of a kind; FALSE for a kind outside 1..5.
    static BOOL ParameterOf(LONG type, BYTE* eventKind, GUID* parameterType);
    // The envelope's parameter key: the channel in the top byte, the number in the low 24 bits.
    static DWORD ParameterKey(LONG channel, LONG number) {
        return (static_cast<DWORD>(channel < 0 ? 0 : channel & 0x0F) << 24) | (static_cast<DWORD>(number) & 0xFFFFFF);
    }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    BOOL RegisterTrack(CDuperSwapper* record, CTrack* track);
    // The points of one channel into the track's envelope for key, a new one when it has none.
    BOOL WriteEnvelope(CTrack* track, const GUID& type, DWORD key, const std::vector<std::pair<LONGLONG, double>>& points);
    // After each swap only the envelopes in the project stay in their groups.
    void FollowEnvelopes();
    // The parameters of the envelopes in the project take their values at the now time.
    void ApplyAtNow();

    struct Output {
        LONG track;
        GUID type;
        DWORD key;
        // The track's group of the parameter read its envelope before: joining an envelope turns
        // reading on, and undo turns it off again.
        BOOL groupWasReading = TRUE;
        // The parameter's value before the command, given back by undo.
        BOOL hadValue = FALSE;
        double valueBefore = 0.0;
    };
    // The group of the track's connection for the output's parameter, AddRef'ed; null for none.
    IParamConnectionGroup* GroupOf(const Output& o) const;
    LONG m_type, m_number, m_channel;
    LONG m_currentTrack = -1;
    LONGLONG m_from = 0, m_thru = 0;
    std::vector<LONG> m_targets;
    std::vector<Output> m_outputs;
    // Live envelopes written into (their record copies beside) and envelopes made by the command.
    std::vector<std::pair<CStream*, CStream*>> m_envelopes;
    std::vector<CStream*> m_made;
    std::vector<std::unique_ptr<CUndoAction>> m_connections;
    LONG m_converted = 0;
    UINT m_warning = 0;
};
