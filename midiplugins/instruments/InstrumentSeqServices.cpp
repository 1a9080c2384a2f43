/*
 * Answers the engine's instrument lookups from two sources: the soft-synth device behind a
 * project's port, and the instrument assigned to a port and channel. Note-name requests carry no
 * channel, so they go to the port's drum-channel instrument.
 */
#include "midiplugins/instruments/InstrumentSeqServices.h"

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"

namespace {

constexpr LONG kDrumChannel = 9;

}  // namespace

IInstrument* CInstrumentSeqServices::GetSynthPortInstrument(CSeq* project, LONG port, LONG channel) {
    if (!project) return nullptr;
    // The instruments go with the port, which only the rack's edits replace: asked on the
    // editing thread, the answer lasts until its next edit.
    const CMidiOutUse held = CSeqPortList::Given(project, m_outputs, m_link).GetOutput(port);
    auto* synth = dynamic_cast<CMidiOutSoftware*>(held.Get());
    return synth ? synth->GetChannelInstrument(channel) : nullptr;
}

IInstrument* CInstrumentSeqServices::GetDefinedInstrument(LONG port, LONG channel) {
    return GetAssignedInstrument(port, channel);
}

BOOL CInstrumentSeqServices::GetDefinedNoteName(LONG port, LONG bank, LONG patch, LONG note, CString* name) {
    CInstrument* instrument = GetAssignedInstrument(port, kDrumChannel);
    if (!instrument || note < 0 || note > 127) return FALSE;
    CNameList* names = instrument->GetNoteNames(static_cast<SHORT>(bank), static_cast<SHORT>(patch));
    if (!names) return FALSE;
    // TRUE lets a name inherited from a based-on list count. A bare number from GetName's fallback
    // doesn't, and then name stays untouched.
    const BOOL named = names->HasName(note, TRUE);
    if (named && name) *name = names->GetName(note);
    // The list came with a reference, let go once the text is copied.
    names->Release();
    return named;
}
