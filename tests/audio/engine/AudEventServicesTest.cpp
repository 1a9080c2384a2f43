// The model's audio event services as the engine answers them: the class of the engine's one
// last error word, and the absent audio events, which fail and leave E_NOTIMPL in that word.
#include "audio/engine/AudEventServices.h"

#include <gtest/gtest.h>

#include "audio/engine/EngineError.h"
#include "model/engine/AudEventServices.h"

namespace {

TEST(EngineAudEventServices, ReadTheEngineWordWithoutTakingIt) {
    IAudEventServices* s = GetEngineAudEventServices();
    struct Case {
        HRESULT hr;
        LONG cls;
    } cases[] = {{S_OK, 0}, {AUDERR_FILEREF, 15}, {AUDERR_ENGINE, 17}, {E_NOTIMPL, 10}, {AUDERR_APP_1, 19}};
    for (const Case& c : cases) {
        SetLastEngineErrorWord(c.hr);
        EXPECT_EQ(s->GetLastErrorClass(), c.cls) << std::hex << c.hr;
        EXPECT_EQ(PeekLastEngineErrorWord(), c.hr);  // still there for the UI
    }
    s->ClearLastError();
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
}

TEST(EngineAudEventServices, AbsentAudioEventsFailWithTheWordSet) {
    IAudEventServices* s = GetEngineAudEventServices();
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(s->CreateAudEvent(), nullptr);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_NOTIMPL);

    SetLastEngineErrorWord(S_OK);
    CAudEvent* out = reinterpret_cast<CAudEvent*>(1);
    BYTE velocity = 0;
    EXPECT_FALSE(s->LoadAudEvent(nullptr, &out, &velocity));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(velocity, 103);
    EXPECT_EQ(s->GetLastErrorClass(), 10);

    SetLastEngineErrorWord(S_OK);
    EXPECT_FALSE(s->FindFileRefByName(nullptr, nullptr, u"a.wav"));
    EXPECT_EQ(s->GetDocumentFileSys(nullptr), nullptr);
    EXPECT_FALSE(s->CreateAudioFileName(nullptr, nullptr, 3, -1));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_NOTIMPL);
    SetLastEngineErrorWord(S_OK);
}

}  // namespace
