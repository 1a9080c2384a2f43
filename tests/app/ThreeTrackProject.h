// A project document of this process with tracks 1, 2 and 3, made on engine objects of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "model/Track.h"

struct ThreeTrackProject {
    // Fails the calling test when the project cannot be made.
    void Make() {
        services.engineObjects = &engine;
        services.trackLink = &link;
        doc = std::make_unique<CFenwirthMFCDoc>(services);
        doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(doc->InitEmptyProject());
        for (LONG id : {1, 2, 3}) ASSERT_NE(CTrack::Create(doc->GetSeq(), id, 0, TRUE), nullptr);
    }
    CTrack* Track(LONG id) { return doc->GetTrack(id); }

    CProjectEngineObjects engine;
    ProjectServices services;
    CProjectTrackLink link;
    std::unique_ptr<CFenwirthMFCDoc> doc;
};
