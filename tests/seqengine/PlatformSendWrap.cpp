// The platform's MIDI send finds its port under a process-wide lock of the MIDI layer, which that
// layer's own tests count; the timer pass's counts here leave the send out, so that they are the
// core's own. The program is linked with the send wrapped (tests/CMakeLists.txt).
#include "platform/mm/Midi.h"
#include "tests/support/CountingAllocator.h"

extern "C" MMRESULT __real__Z15midiOutShortMsgP10HMIDIOUT__j(HMIDIOUT out, UINT message);

extern "C" MMRESULT __wrap__Z15midiOutShortMsgP10HMIDIOUT__j(HMIDIOUT out, UINT message) {
    talvotest::LeaveOutOfCountOnThisThread(true);
    const MMRESULT r = __real__Z15midiOutShortMsgP10HMIDIOUT__j(out, message);
    talvotest::LeaveOutOfCountOnThisThread(false);
    return r;
}
