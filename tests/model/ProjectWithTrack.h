// A project made through its engine objects (so that it has an audio document), with audio
// track 1 in it; closed again at the end.
#pragma once

#include <gtest/gtest.h>

#include "model/SeqPerProjectHost.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

struct ProjectWithTrack {
    explicit ProjectWithTrack(IProjectEngineObjects* engine) {
        services.hostParts = &hostFactory;
        services.engineObjects = engine;
        seq = CSeq::CreateProject(services, nullptr, FALSE, 0);
        EXPECT_NE(seq, nullptr);
        if (!seq) return;
        track = new FakeProjectTrack(seq, 1, TRUE);
        EXPECT_EQ(seq->InsertTrack(track), S_OK);
    }
    ~ProjectWithTrack() {
        if (seq) {
            EXPECT_EQ(CSeq::Close(seq), S_OK);
        }
    }
    FakeHostFactory hostFactory;
    ProjectServices services;
    CSeq* seq = nullptr;
    FakeProjectTrack* track = nullptr;
};
