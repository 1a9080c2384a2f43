#include <gtest/gtest.h>

#include "tests/model/MixerFixture.h"

namespace {
using SynthSource = MixerFixture;
}  // namespace

TEST_F(SynthSource, AudioTracksFedByTheRackOrAChainSynth) {
    // Inputs: 0 and 1 are audio inputs, -2 and -3 the rack's outputs.
    struct {
        const char* what;
        LONG output, input;
        bool chainSynth;
        BOOL expect;
    } rows[] = {
        {"audio input", -1, 0, false, FALSE},
        {"rack output", -1, -2, false, TRUE},
        {"second rack output", -1, -3, false, TRUE},
        {"chain synth", -1, 1, true, TRUE},
        {"no input, chain synth", -1, -1, true, TRUE},
        {"MIDI track", 0, -1, true, FALSE},
    };
    LONG id = 10;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        CTrack* t = r.output < 0 ? Audio(id, r.input) : Midi(id, r.output);
        if (r.chainSynth) plugIns.chainSynths[id] = {kSynth1};
        EXPECT_EQ(r.expect, t->HasSynthSource());
        ++id;
    }
    // A project without the MIDI plug-in side finds no synth in the chain.
    plugIns.chainSynths[id] = {kSynth1};
    FakeSeq* bare = new FakeSeq(seq->GetTimeServer());
    EXPECT_FALSE(CTrack::Create(bare, id, -1, 0)->HasSynthSource());
    EXPECT_EQ(CSeq::Close(bare), S_OK);
}
