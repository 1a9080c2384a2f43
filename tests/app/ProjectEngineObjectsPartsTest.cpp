#include <gtest/gtest.h>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/ProjectEngineObjects.h"
#include "model/Seq.h"
#include "model/TimeServer.h"
#include "model/engine/ProjectServices.h"

namespace {

// Two sets of engine objects in one process, each made with its own transport and place for the
// engine's project (their timer choices: ProjectSynthRack): a project's edits stop the transport
// of the objects that made it, the engine's project is kept where its own objects were told to
// keep it (what was made before them, as the transport face is, reads it there), and neither set
// sees the other's.
TEST(ProjectEngineObjectsParts, EachSetKeepsWhatItWasMadeWith) {
    CAppTransport firstTransport, secondTransport;
    CEngineProjectSlot firstProject;
    CProjectEngineObjects first(ProjectEngineParts{.transport = &firstTransport, .engineProject = &firstProject});
    CProjectEngineObjects second(ProjectEngineParts{.transport = &secondTransport});
    EXPECT_EQ(first.GetTransport(), &firstTransport);
    EXPECT_EQ(second.GetTransport(), &secondTransport);
    EXPECT_EQ(first.GetSequencerHost(), nullptr);

    ProjectServices firstServices, secondServices;
    firstServices.engineObjects = &first;
    secondServices.engineObjects = &second;
    CTimeServer* ts = CreateTimeServer();
    {
        CSeq a(ts->GetTimeServerFace(), firstServices);
        CSeq b(ts->GetTimeServerFace(), secondServices);
        ts->GetTimeServerFace()->Release();
        EXPECT_EQ(GetEditGuardTransport(&a), &firstTransport);
        EXPECT_EQ(GetEditGuardTransport(&b), &secondTransport);

        first.SetEngineSeq(&a);
        EXPECT_EQ(firstProject.Get(), &a);
        EXPECT_EQ(first.GetEngineSeq(), &a);
        EXPECT_EQ(second.GetEngineSeq(), nullptr);
        second.SetEngineSeq(&b);
        EXPECT_EQ(second.GetEngineSeq(), &b);
        EXPECT_EQ(firstProject.Get(), &a);
        first.SetEngineSeq(nullptr);
        EXPECT_EQ(firstProject.Get(), nullptr);
        EXPECT_EQ(second.GetEngineSeq(), &b);
        second.SetEngineSeq(nullptr);

        first.EmptySynthRack(a.GetSynthRack());
        second.EmptySynthRack(b.GetSynthRack());
    }
}

}  // namespace
