// The render engine's mixer face as the project graph gets it: without an open engine no sample
// is made; a parameter collection holds its parameters' values and gives the gains from them.
#include <gtest/gtest.h>

#include "audio/engine/RenderEngine.h"
#include "audio/graph/project/EngineMixFace.h"
#include "tests/audio/graph/mixer/MixerTestSupport.h"

namespace {

AudParamDefinition Param(float neutral) { return AudParamDefinition{GUID_NULL, 0.0f, 1.0f, neutral}; }

struct Collection {
    explicit Collection(CEngineMixFace& face) { EXPECT_EQ(S_OK, face.CreateAudParamCollection(&params, &host)); }
    ~Collection() {
        if (params) params->Release();
    }
    mixtest::Host host;
    IAudParamCollection* params = nullptr;
};

TEST(EngineMixFace, WithoutAnOpenEngineNoSampleIsMadeAndACollectionNeedsItsHost) {
    CRenderGate closed;
    CEngineMixFace face(&closed);
    IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(E_UNEXPECTED, face.AllocMediaSample(&sample, 1, "test"));
    EXPECT_EQ(nullptr, sample);
    EXPECT_EQ(E_INVALIDARG, face.AllocMediaSample(&sample, 0, "test"));
    EXPECT_EQ(E_INVALIDARG, face.AllocMediaSample(&sample, kMaxSampleChain + 1, "test"));
    IAudParamCollection* params = nullptr;
    EXPECT_EQ(E_POINTER, face.CreateAudParamCollection(&params, nullptr));
    EXPECT_EQ(nullptr, params);
    EXPECT_EQ(S_OK, face.AttachMeter(nullptr));
    EXPECT_FALSE(face.IsGapFadeOn());
    EXPECT_FALSE(face.IsScrubbingWithAlt());
}

// Parameters 0 volume, 1 pan, 2 mute; the gains worked out by hand from the balance and the
// default law (sqrt 2 times the cosine and sine of the pan's quarter turn).
TEST(EngineMixFace, TheCollectionsGainsFollowTheHeldVolumePanAndMute) {
    struct Case {
        float volume, pan, mute;
        LONG volumeIndex, panIndex, muteIndex;
        BOOL balance;
        double left, right;
    } cases[] = {
        {0.5f, 0.5f, 0.0f, 0, 1, 2, TRUE, 0.5, 0.5},
        {1.0f, 0.25f, 0.0f, 0, 1, 2, TRUE, 1.0, 0.5},   // balance left of centre
        {1.0f, 1.0f, 0.0f, 0, 1, 2, TRUE, 0.0, 1.0},    // hard right
        {0.5f, 0.0f, 0.0f, 0, 1, -1, TRUE, 0.5, 0.0},   // mute not used
        {0.8f, 0.5f, 0.5f, 0, 1, 2, TRUE, 0.0, 0.0},    // muted at 0.5
        {0.8f, 0.5f, 0.49f, 0, -1, 2, TRUE, 0.8, 0.8},  // not quite muted, no pan
        {0.3f, 0.0f, 1.0f, -1, -1, -1, TRUE, 1.0, 1.0}, // nothing used: unity
        {1.0f, 0.5f, 0.0f, -1, 1, -1, FALSE, 1.0, 1.0},          // sqrt 2 cos 45 degrees
        {1.0f, 0.0f, 0.0f, -1, 1, -1, FALSE, 1.41421356, 0.0},   // the law's hard left
    };
    CEngineMixFace face(nullptr);
    for (const Case& c : cases) {
        Collection k(face);
        ASSERT_NE(nullptr, k.params);
        for (float v : {c.volume, c.pan, c.mute}) ASSERT_EQ(S_OK, k.params->AddParam(Param(v)));
        double left = -1, right = -1;
        ASSERT_EQ(S_OK, k.params->GetGains(c.volumeIndex, c.panIndex, c.muteIndex, c.balance, &left, &right));
        EXPECT_NEAR(c.left, left, 1e-3) << c.volume << " " << c.pan << " " << c.mute;
        EXPECT_NEAR(c.right, right, 1e-3) << c.volume << " " << c.pan << " " << c.mute;
        // Held values do not move along the timeline.
        double li = 1, ri = 1, ls = 1, rs = 1;
        k.params->Seek(48000, FALSE);
        EXPECT_EQ(S_FALSE, k.params->GetGainRamps(c.volumeIndex, c.panIndex, c.muteIndex, c.balance, &li, &ri, &ls, &rs, 256));
        EXPECT_EQ(0.0, li + ri + ls + rs);
        EXPECT_EQ(0x7FFFFFFF, k.params->GetNextChange());
    }
}

TEST(EngineMixFace, TheCollectionRefusesIndexesPastItsParametersAndFollowsItsDefinitions) {
    CEngineMixFace face(nullptr);
    Collection k(face);
    ASSERT_NE(nullptr, k.params);
    ASSERT_EQ(S_OK, k.params->AddParam(Param(0.25f)));
    ASSERT_EQ(S_OK, k.params->AddParam(Param(0.75f)));
    double left = 0, right = 0;
    EXPECT_EQ(E_INVALIDARG, k.params->GetGains(2, -1, -1, TRUE, &left, &right));
    EXPECT_EQ(E_INVALIDARG, k.params->GetGains(0, -1, -1, TRUE, nullptr, &right));
    double li, ri, ls, rs;
    EXPECT_EQ(E_INVALIDARG, k.params->GetGainRamps(-1, 5, -1, TRUE, &li, &ri, &ls, &rs, 64));
    SurroundParamValues values{};
    EXPECT_EQ(E_INVALIDARG, k.params->GetSurroundParams(-1, 0, -1, -1, &values));  // five pan values needed
    float value = 0;
    EXPECT_EQ(E_INVALIDARG, k.params->GetParam(2, &value));
    EXPECT_EQ(E_INVALIDARG, k.params->RedefineParam(2, Param(0.0f)));
    EXPECT_EQ(E_INVALIDARG, k.params->RemoveParam(2));

    ASSERT_EQ(S_OK, k.params->RedefineParam(1, Param(0.5f)));
    ASSERT_EQ(S_OK, k.params->GetParam(1, &value));
    EXPECT_FLOAT_EQ(0.5f, value);
    ASSERT_EQ(S_OK, k.params->RemoveParam(0));
    ASSERT_EQ(S_OK, k.params->GetParam(0, &value));
    EXPECT_FLOAT_EQ(0.5f, value);
    EXPECT_EQ(E_INVALIDARG, k.params->GetParam(1, &value));
    ASSERT_EQ(S_OK, k.params->GetGains(0, -1, -1, TRUE, &left, &right));
    EXPECT_DOUBLE_EQ(0.5, left);
}

}  // namespace
