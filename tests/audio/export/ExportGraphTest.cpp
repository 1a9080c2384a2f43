// The export renderers as the topology manager makes them: a WAV renderer with a node id, in the
// manager's renderer list at the graph's rate, an MP3 renderer beside it; Windows Media answers
// that it is absent.
#include <gtest/gtest.h>

#include "audio/files/export/ExportRendererFactory.h"
#include "audio/files/export/WavFileRenderer.h"
#include "tests/audio/graph/topology/TopologyTestSupport.h"

namespace {

TEST(ExportGraph, TheManagerMakesWavAndMp3RenderersAndRefusesTheAbsentKind) {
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
    IAudioRenderer* mp3 = nullptr;
    ASSERT_EQ(S_OK, manager->CreateRenderer(3, &mp3));
    EXPECT_EQ(mp3->GetRendererType(), 3);
    EXPECT_NE(mp3->GetRendererId(), renderer->GetRendererId());
    EXPECT_EQ(S_OK, manager->DestroyRenderer(LONG(mp3->GetRendererId())));
    IAudioRenderer* none = nullptr;
    EXPECT_EQ(E_ACCESSDENIED, manager->CreateRenderer(4, &none));
    EXPECT_EQ(S_OK, manager->DestroyRenderer(id));
    EXPECT_EQ(E_INVALIDARG, manager->GetRenderer(id, &found));
}

}  // namespace
