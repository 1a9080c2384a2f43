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

namespace {

// A WAV renderer whose stop fails, as one whose file cannot be finished would.
class FailingStopRenderer final : public CWavFileRenderer {
public:
    using CWavFileRenderer::CWavFileRenderer;
    HRESULT Stop() override {
        CWavFileRenderer::Stop();
        return E_FAIL;
    }
};

class FirstStopFailsFactory final : public IFileRendererFactory {
public:
    explicit FirstStopFailsFactory(const ExportRendererServices& services) : m_services(services) {}
    HRESULT CreateFileRenderer(LONG type, IGraphFileRenderer** renderer) override {
        if (type != 2 || !renderer) return E_INVALIDARG;
        *renderer = m_made++ == 0 ? new FailingStopRenderer(m_services) : new CWavFileRenderer(m_services);
        return S_OK;
    }

private:
    ExportRendererServices m_services;
    int m_made = 0;
};

// A renderer that fails to stop does not leave the renderers after it, the source and the buses
// running; the failure is still the answer.
TEST(ExportGraph, AFailedStopOfOneRendererStillStopsTheRest) {
    topotest::Rig rig;
    ExportRendererServices services;
    FirstStopFailsFactory factory(services);
    rig.services.fileRenderers = &factory;
    auto manager = rig.Make();
    ASSERT_TRUE(manager);
    ASSERT_EQ(S_OK, manager->SetSampleRate(44100));
    IAudioRenderer* failing = nullptr;
    IAudioRenderer* other = nullptr;
    ASSERT_EQ(S_OK, manager->CreateRenderer(2, &failing));
    ASSERT_EQ(S_OK, manager->CreateRenderer(2, &other));
    ASSERT_LT(failing->GetRendererId(), other->GetRendererId());
    ASSERT_EQ(S_OK, manager->RunGraph());
    DWORD state = 0;
    ASSERT_EQ(S_OK, other->GetState(&state));
    ASSERT_EQ(state, 2u);
    EXPECT_EQ(E_FAIL, manager->StopGraph());
    ASSERT_EQ(S_OK, other->GetState(&state));
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(S_OK, manager->DestroyRenderer(LONG(failing->GetRendererId())));
    EXPECT_EQ(S_OK, manager->DestroyRenderer(LONG(other->GetRendererId())));
}

}  // namespace
