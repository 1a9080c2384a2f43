// The timer pass's sends reach the virtual MIDI device, which records each message (under its lock,
// into a growing capture) as a stand-in for the hardware; the platform's own tests show that the
// send finds its port without a shared lock. The timer pass's counts here leave the send out, so
// that they are the core's own. The program is linked with the send wrapped (tests/CMakeLists.txt).
#include "platform/mm/Midi.h"
#include "tests/support/CountingAllocator.h"

extern "C" MMRESULT __real__Z15midiOutShortMsgP10HMIDIOUT__j(HMIDIOUT out, UINT message);

extern "C" MMRESULT __wrap__Z15midiOutShortMsgP10HMIDIOUT__j(HMIDIOUT out, UINT message) {
    talvotest::LeaveOutOfCountOnThisThread(true);
    const MMRESULT r = __real__Z15midiOutShortMsgP10HMIDIOUT__j(out, message);
    talvotest::LeaveOutOfCountOnThisThread(false);
    return r;
}
