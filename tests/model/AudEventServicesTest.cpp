// Without the audio layers in its record a project's audio requests fail instead of making
// anything; nothing outside a project reaches another project's services.
#include "model/engine/AudEventServices.h"

#include <gtest/gtest.h>

#include "model/AudEvent.h"
#include "model/EngineError.h"
#include "model/engine/ProjectServices.h"
#include "platform/win/Errors.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

TEST(AbsentAudEventServices, NothingIsMadeAndNoErrorIsInvented) {
    IAudEventServices* absent = AudEventServicesOf(nullptr);
    ASSERT_NE(absent, nullptr);
    EXPECT_EQ(absent, AbsentAudEventServices());
    EXPECT_EQ(absent->CreateAudEvent(), nullptr);
    CAudEvent* out = reinterpret_cast<CAudEvent*>(1);
    BYTE velocity = 0;
    EXPECT_FALSE(absent->LoadAudEvent(nullptr, &out, &velocity));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(velocity, 103);
    EXPECT_FALSE(absent->FindFileRefByName(nullptr, nullptr, u"a.wav"));
    EXPECT_EQ(absent->GetDocumentFileSys(nullptr), nullptr);
    EXPECT_FALSE(absent->CreateAudioFileName(nullptr, nullptr, 3, -1));
    SetAudEngineLastError(16);  // another layer's word is not the absent services' word
    LONG code = -1;
    EXPECT_EQ(EngineErrorToHResult(*absent, &code, FALSE), S_OK);
    EXPECT_EQ(code, 22);
    SetAudEngineLastError(0);
}

// Each project asks the services of its own record, never another project's.
TEST(AbsentAudEventServices, EachProjectReachesItsOwn) {
    struct Other final : CAbsentAudEventServices {
        Other() : CAbsentAudEventServices("other") {}
        LONG GetLastErrorClass() override { return 16; }
        void Absent() override {}
    } other;
    FakeTimeConvert conv;
    ProjectServices own;
    own.audioEvents = &other;
    FakeSeq a(&conv, nullptr, own);
    FakeSeq b(&conv);
    EXPECT_EQ(AudEventServicesOf(&a), &other);
    EXPECT_EQ(AudEventServicesOf(&b), FakeAudEventServices());
    EXPECT_EQ(AudEventServicesOf(&a)->CreateAudEvent(), nullptr);
    CAudEvent* made = AudEventServicesOf(&b)->CreateAudEvent();
    EXPECT_NE(made, nullptr);
    DeleteAudEvent(made);
    // The error word of a project's events is its own services' word.
    LONG code = -1;
    EXPECT_EQ(static_cast<DWORD>(EngineErrorToHResult(*AudEventServicesOf(&a), &code, TRUE)), 0x8CA20004u);
    EXPECT_EQ(code, 4);
    SetAudEngineLastError(0);
    EXPECT_EQ(EngineErrorToHResult(*AudEventServicesOf(&b), &code, TRUE), S_OK);
}

}  // namespace
