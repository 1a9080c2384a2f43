// Without the audio layers installed the model's audio requests fail instead of making anything.
#include "model/engine/AudEventServices.h"

#include <gtest/gtest.h>

#include "model/AudEvent.h"
#include "model/EngineError.h"
#include "platform/win/Errors.h"

namespace {

TEST(AbsentAudEventServices, NothingIsMadeAndNoErrorIsInvented) {
    IAudEventServices* installed = GetAudEventServices();
    SetAudEventServices(nullptr);
    IAudEventServices* absent = GetAudEventServices();
    ASSERT_NE(absent, nullptr);
    EXPECT_NE(absent, installed);
    EXPECT_EQ(CreateAudEvent(), nullptr);
    CAudEvent* out = reinterpret_cast<CAudEvent*>(1);
    BYTE velocity = 0;
    EXPECT_FALSE(CAudEvent::Load(nullptr, &out, &velocity));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(velocity, 103);
    EXPECT_FALSE(FindFileRefByName(nullptr, nullptr, u"a.wav"));
    EXPECT_EQ(absent->GetDocumentFileSys(nullptr), nullptr);
    EXPECT_FALSE(absent->CreateAudioFileName(nullptr, nullptr, 3, -1));
    LONG code = -1;
    EXPECT_EQ(EngineErrorToHResult(&code, FALSE), S_OK);
    EXPECT_EQ(code, 22);
    SetAudEventServices(installed);
}

}  // namespace
