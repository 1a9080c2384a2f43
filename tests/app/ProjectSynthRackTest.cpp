#include <gtest/gtest.h>

#include "app/ProjectEngineObjects.h"
#include "model/engine/MfxInterfaces.h"
#include "midiplugins/host/DXiContext.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/TimeServer.h"
#include "model/engine/ProjectServices.h"

namespace {

// Every project the program makes has a rack; its synths get a soft-synth host context that
// answers the project's maps on the synth's own timeline and passes other faces to a project
// host context.
TEST(ProjectSynthRack, ProjectsGetARackWithASoftSynthHostContext) {
    CProjectEngineObjects engine;
    ProjectServices services;
    services.engineObjects = &engine;
    CTimeServer* ts = CreateTimeServer();
    {
        CSeq project(ts->GetTimeServerFace(), services);
        ts->GetTimeServerFace()->Release();
        CSynthRack* rack = project.GetSynthRack();
        ASSERT_NE(rack, nullptr);
        int count = -1;
        EXPECT_EQ(rack->GetSynthCount(&count), S_OK);
        EXPECT_EQ(count, 0);

        IUnknown* context = nullptr;
        ASSERT_EQ(rack->GetDXiContext(&context), S_OK);
        ASSERT_NE(context, nullptr);
        void* face = nullptr;
        ASSERT_EQ(context->QueryInterface(IID_IDXiContext, &face), S_OK);
        static_cast<IUnknown*>(face)->Release();
        ASSERT_EQ(context->QueryInterface(IID_IMfxInstruments, &face), S_OK);
        static_cast<IUnknown*>(face)->Release();
        ASSERT_EQ(context->QueryInterface(IID_IMfxTempoMap, &face), S_OK);
        auto* tempo = static_cast<IMfxTempoMap*>(face);
        EXPECT_EQ(tempo->GetTicksPerQuarter(), 960);
        EXPECT_EQ(tempo->MsToTicks(600), 960);  // a new tempo map: 100 BPM
        tempo->Release();
        context->Release();
        engine.EmptySynthRack(rack);
    }
}

}  // namespace
