// The export renderers as the topology manager makes them: a WAV renderer with a node id, in the
// manager's renderer list at the graph's rate; the other kinds answer that they are absent.
#include <gtest/gtest.h>

#include "audio/files/export/WavFileRenderer.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace {

TEST(ExportGraph, TheManagerMakesWavRenderersAndRefusesTheAbsentKinds) {
    topotest::Rig rig;
    ExportRendererServices services;
    CExportRendererFactory factory(services);
    rig.services.fileRenderers = &factory;
    auto manager = rig.Make();
    ASSERT_TRUE(manager);
    ASSERT_EQ(S_OK, manager->SetSampleRate(48000));
    IAudioRenderer* renderer = nullptr;
    ASSERT_EQ(S_OK, manager->CreateRenderer(2, &renderer));
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->GetRendererType(), 2);
    const LONG id = LONG(renderer->GetRendererId());
    EXPECT_NE(id, -1);
    IAudioRenderer* found = nullptr;
    ASSERT_EQ(S_OK, manager->GetRenderer(id, &found));
    EXPECT_EQ(found, renderer);
    DWORD rate = 0;
    ASSERT_EQ(S_OK, renderer->GetSampleRate(&rate));
    EXPECT_EQ(rate, 48000u);
    IUnknown* props = nullptr;
    ASSERT_EQ(S_OK, renderer->GetProperties(&props));
    IWavFileRendererProps* wav = nullptr;
    EXPECT_EQ(S_OK, props->QueryInterface(IID_IWavFileRendererProps, reinterpret_cast<void**>(&wav)));
    wav->Release();
    props->Release();
    IAudioRenderer* none = nullptr;
    EXPECT_EQ(E_NOTIMPL, manager->CreateRenderer(3, &none));
    EXPECT_EQ(E_ACCESSDENIED, manager->CreateRenderer(4, &none));
    EXPECT_EQ(S_OK, manager->DestroyRenderer(id));
    EXPECT_EQ(E_INVALIDARG, manager->GetRenderer(id, &found));
}

}  // namespace
