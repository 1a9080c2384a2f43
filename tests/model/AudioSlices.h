// A clip stream of fake audio events, one a beat apart (tag = index + 1), for the loop tests.
#pragma once

#include <initializer_list>

#include <gtest/gtest.h>

#include "model/Event.h"
#include "model/Stream.h"
#include "tests/model/FakeNeighbours.h"

inline void AppendAudioSlices(CStream* s, std::initializer_list<LONG> lengths) {
    LONG i = 0;
    for (LONG length : lengths) {
        FakeAudEvent audio(length);
        audio.tag = ++i;
        CEvent wave;
        EXPECT_TRUE(wave.InitAsAudio(&audio));
        wave.SetTicks((i - 1) * 960);
        EXPECT_TRUE(s->AppendEvent(wave));
    }
}

inline FakeAudEvent* AudioSliceOf(CStream* s, LONG i) {
    return static_cast<FakeAudEvent*>(s->GetEventAt(i)->GetAudEvent());
}
