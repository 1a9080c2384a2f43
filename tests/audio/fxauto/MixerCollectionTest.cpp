// The mixer's face of the parameter collection: parameters are the connections the definitions
// carry (values sent to a connection reach the pin), a definition without one keeps its neutral
// value, and the surround record takes the collection's values in the mixer's order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "audio/fx/automation/MixerParamCollection.h"
#include "tests/audio/fxauto/CollectionRig.h"

using namespace fxauto_test;

namespace {

// A non-centred linear type: track values are the values sent.
const GUID kLinearType = {0x3397148B, 0x64E8, 0x4F21, {0x83, 0x5E, 0xD1, 0xBC, 0x42, 0x8B, 0x65, 0x4E}};

}  // namespace

TEST(MixerCollection, ConnectionsOfTheDefinitionsFeedTheGainsAndTheSurroundRecordInTheMixersOrder) {
    IUnknown* doc = NewAutomationDoc(48000);
    IAudParamCollection* params = nullptr;
    EXPECT_EQ(E_POINTER, CreateMixerParamCollection(&params, nullptr, nullptr));
    ASSERT_EQ(S_OK, CreateMixerParamCollection(&params, doc, nullptr));
    IUnknown* connections[6] = {};
    for (DWORD i = 0; i < 6; ++i) {
        ASSERT_EQ(S_OK, LinkCreate(doc, 0, u"p", 0.0, TestAttributes(kLinearType, i), nullptr, &connections[i]));
        AudParamDefinition d{kLinearType, 0.0f, 1.0f, 0.0f};
        d.connection = connections[i];
        ASSERT_EQ(S_OK, params->AddParam(d));
        ASSERT_EQ(S_OK, SendValue(connections[i], 0.1 * double(i + 1)));
    }
    // A definition of its own: its neutral value, whatever the others do.
    ASSERT_TRUE(SUCCEEDED(params->AddParam(AudParamDefinition{kLinearType, 0.0f, 1.0f, 0.25f})));  // no group: S_FALSE
    float v = 0;
    ASSERT_EQ(S_OK, params->GetParam(2, &v));
    EXPECT_FLOAT_EQ(0.3f, v);
    ASSERT_EQ(S_OK, params->GetParam(6, &v));
    EXPECT_FLOAT_EQ(0.25f, v);

    // Pans 0..4 from parameter 0 on, the mute from 5; the volume and shape not asked keep theirs.
    SurroundParamValues s{7.0, {9, 9, 9, 9, 9}, 9.0, 42};
    ASSERT_EQ(S_OK, params->GetSurroundParams(-1, 0, 5, -1, &s));
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(0.1 * (i + 1), s.pan[i], 1e-6) << i;
    EXPECT_NEAR(0.6, s.mute, 1e-6);
    EXPECT_EQ(7.0, s.volume);
    EXPECT_EQ(42u, s.shape);
    EXPECT_EQ(E_INVALIDARG, params->GetSurroundParams(-1, 3, -1, -1, &s));  // 3 .. 7: one too many

    // Redefined without a connection, parameter 0 holds the new neutral and lets its connection go.
    ASSERT_EQ(S_OK, params->RedefineParam(0, AudParamDefinition{kLinearType, 0.0f, 1.0f, 0.75f}));
    ASSERT_EQ(S_OK, params->GetParam(0, &v));
    EXPECT_FLOAT_EQ(0.75f, v);
    ASSERT_EQ(S_OK, SendValue(connections[0], 0.5));
    ASSERT_EQ(S_OK, params->GetParam(0, &v));
    EXPECT_FLOAT_EQ(0.75f, v);
    EXPECT_EQ(E_INVALIDARG, params->RedefineParam(7, AudParamDefinition{}));

    for (DWORD i = 7; i-- > 0;) EXPECT_EQ(S_OK, params->RemoveParam(i));
    EXPECT_EQ(E_INVALIDARG, params->GetParam(0, &v));
    params->Release();
    for (IUnknown* c : connections) c->Release();

    // The clips' entry makes a collection without parameters, playing at unity.
    CAudParamCollection* clip = nullptr;
    EXPECT_EQ(E_POINTER, NewAudParamCollection(0, nullptr, nullptr, &clip));
    ASSERT_EQ(S_OK, NewAudParamCollection(123, doc, nullptr, &clip));
    double l = 0, r = 0;
    EXPECT_EQ(S_OK, clip->GetStereoGains(-1, -1, -1, FALSE, &l, &r));
    EXPECT_EQ(1.0, l);
    EXPECT_EQ(1.0, r);
    EXPECT_EQ(0, clip->ParamCount());
    clip->Release();
    doc->Release();
}

// The surround record's shape is the speaker mute code a panner's control sends: the code on the
// control's range of 0..65535, normalized as every value is; a value stored in the older form,
// the code in bits 16-31 of the pattern, reads as that code.
TEST(MixerCollection, TheSurroundShapeIsTheSpeakerCodeTheControlSent) {
    IUnknown* doc = NewAutomationDoc(48000);
    IAudParamCollection* params = nullptr;
    ASSERT_EQ(S_OK, CreateMixerParamCollection(&params, doc, nullptr));
    IUnknown* connection = nullptr;
    ASSERT_EQ(S_OK, LinkCreate(doc, 0, u"p", 0.0, TestAttributes(kLinearType, 0), nullptr, &connection));
    AudParamDefinition d{kLinearType, 0.0f, 1.0f, 0.0f};
    d.connection = connection;
    ASSERT_EQ(S_OK, params->AddParam(d));
    const auto bitForm = [](uint64_t code) {
        double v = 0;
        const uint64_t bits = code << 16;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    const struct {
        double sent;
        DWORD code;
    } cases[] = {
        {0.0, 0}, {1.0 / 65535.0, 0x1}, {34.0 / 65535.0, 0x22}, {double(0xFFF7) / 65535.0, 0xFFF7}, {1.0, 0xFFFF},
        {bitForm(0x22), 0x22}, {bitForm(0xFFF7), 0xFFF7},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, SendValue(connection, c.sent));
        SurroundParamValues s{1.0, {0, 0, 0, 0, 0}, 0.0, 42};
        ASSERT_EQ(S_OK, params->GetSurroundParams(-1, -1, -1, 0, &s));
        EXPECT_EQ(c.code, s.shape) << std::hex << "code " << c.code;
    }
    params->Release();
    connection->Release();
    doc->Release();
}
