// After the MIDI port setup changed, a MIDI track goes to the port its output device has now; a
// track that names no device of its own (a hardware port: only soft synths give one) keeps its
// port whatever number it is on.
#include "model/Track.h"
#include "seqengine/MidiDevices.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/support/ProjectClips.h"

namespace playtest {
namespace {

using ProgramRebindOutputs = ProgramPlayback;

TEST_F(ProgramRebindOutputs, ATrackThatNamesNoDeviceKeepsItsPort) {
    std::vector<SmfEvent> notes = {{0, {0x90, 60, 100}}, {240, {0x80, 60, 0}}};
    ASSERT_NO_FATAL_FAILURE(OpenSong(SmfOf(480, {notes})));
    CStream* clip = talvotest::FirstClipOf(doc->GetSeq());
    ASSERT_NE(clip, nullptr);
    CTrack* track = clip->GetTrack();
    CSeqPortList ports = CSeqPortList::OfProject(doc->GetSeq());
    const int count = ports.GetOutputCount();
    ASSERT_GE(count, 1);
    // One past the last port, which the port list wraps onto the first device.
    track->GetStrip().SetOutputPort(count);
    ASSERT_EQ(track->GetStrip().GetSynthClassId(), GUID{});
    CFenwirthDoc::RebindMidiOutputs();
    EXPECT_EQ(track->GetStrip().GetOutput(), count);
    track->GetStrip().SetOutputPort(0);
    CFenwirthDoc::RebindMidiOutputs();
    EXPECT_EQ(track->GetStrip().GetOutput(), 0);
}

}  // namespace
}  // namespace playtest
