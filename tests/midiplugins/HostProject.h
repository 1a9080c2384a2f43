// A project with a time server for the host context's tests: 120 BPM, then 60 BPM from tick
// 3840; 4/4 from measure 1.
#pragma once

#include <gtest/gtest.h>

#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"

struct HostProject {
    HostProject() {
        CTimeServer* ts = CreateTimeServer();
        EXPECT_EQ(seq.SetTimeConverter(ts->GetTimeServerFace()), S_OK);
        ts->GetTimeServerFace()->Release();
        TempoEntry t;
        MakeTempoEntry(&t, 0, 12000);
        seq.GetTempoMap()->ResetToEntry(nullptr, t);
        MakeTempoEntry(&t, 3840, 6000);
        seq.GetTempoMap()->SetTempoEntry(nullptr, t, nullptr);
        MeterEntry m{};
        m.measure = 1, m.beats = 4, m.beatUnit = 2;
        seq.GetMeterMap()->ResetToEntry(m);
    }
    CSeq seq{nullptr};
};
