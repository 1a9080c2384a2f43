// The timer pass's sends reach the virtual MIDI device, which records each message (under its lock,
// into a growing capture) as a stand-in for the hardware; the platform's own tests show that the
// send finds its port without a shared lock. The timer pass's counts here leave the send out, so
// that they are the core's own. The program's definition takes the place of the platform
// library's for every caller (the libraries are shared objects in the test build) and forwards
// to it.
#include "platform/mm/Midi.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/NextDefinition.h"

namespace {

using SendFn = MMRESULT (*)(HMIDIOUT, UINT);

// Looked up before main: the send runs on the timer thread.
const SendFn g_platformSend = talvotest::NextDefinition<SendFn>("_Z15midiOutShortMsgP10HMIDIOUT__j", "midiOutShortMsg");

}  // namespace

MMRESULT midiOutShortMsg(HMIDIOUT out, UINT message) {
    talvotest::LeaveOutOfCountOnThisThread(true);
    const MMRESULT r = g_platformSend(out, message);
    talvotest::LeaveOutOfCountOnThisThread(false);
    return r;
}
