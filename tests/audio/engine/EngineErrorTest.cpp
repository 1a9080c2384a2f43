/*
 * Checks the last-error word, its mapping to an error class, and the message record that reports
 * progress to a sink. An error goes in through SetLastEngineErrorWord or EngineFail and is taken
 * out by GetLastEngineError, which clears it. A record is filled by EngineMessageInit, asked
 * repeatedly through EngineMessageAsk and closed by EngineMessageShow, after which it can be
 * filled again. Sink notes each call so the tests can see what reached it.
 */
#include "audio/engine/EngineError.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/EngineServices.h"

namespace {

TEST(EngineError, ClassesOfTheLastError) {
    // The whole word decides the class, not just its low half: 0x8000000E gives 13, while
    // 0x8007000E gives 8, the same as 0x80004005. The success code 1 gives 0, like S_OK.
    struct Case {
        DWORD hr;
        int cls;
    } cases[] = {
        {0x00000000, 0},  {0x00000001, 0},  {0x8CA00020, 17}, {0x8CA00101, 15}, {0x8CA00103, 16},
        {0x8CA00105, 16}, {0x8CA00107, 16}, {0x8CA00106, 18}, {0x8CA00000, 18}, {0x8CA00006, 18},
        {0x8CA10002, 19}, {0x80004001, 10}, {0x80004002, 11}, {0x80004003, 14}, {0x80004004, 4},
        {0x80000006, 14}, {0x80000057, 14}, {0x8000000E, 13}, {0x80030109, 5},  {0x80004005, 8},
        {0x8007000E, 8},  {0x80070057, 8},  {0x8CA20008, 8},  {0x80030108, 8},
    };
    for (const Case& c : cases) {
        SetLastEngineErrorWord(HRESULT(c.hr));
        // No row ends in 0xFFFF, so a code that was left unwritten fails the check below.
        WORD code = 0xFFFF;
        HRESULT hr = 0;
        EXPECT_EQ(GetLastEngineError(&code, &hr), c.cls) << std::hex << c.hr;
        EXPECT_EQ(code, WORD(c.hr & 0xFFFF));
        EXPECT_EQ(DWORD(hr), c.hr);
        EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);  // read once, then cleared
    }
    SetLastEngineErrorWord(AUDERR_ENGINE);
    EXPECT_EQ(GetLastEngineError(nullptr, nullptr), 17);
    // The call before this one consumed the error even though it passed null for both results.
    EXPECT_EQ(GetLastEngineError(nullptr, nullptr), 0);
    // S_FALSE is a success code, so it is handed back without being stored.
    EXPECT_EQ(EngineFail(S_FALSE), S_FALSE);
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    // 32 is 0x20, which lands in the low half of 0x8CA00000.
    EXPECT_EQ(EngineFail(EngineDriverError(32)), HRESULT(0x8CA00020));
    EXPECT_EQ(PeekLastEngineErrorWord(), HRESULT(0x8CA00020));
    SetLastEngineErrorWord(S_OK);
}

// Plays back the scripted answers in call order and says TRUE once they run out. The call is
// stored before the lookup, so size() - 1 is the index of its own answer.
struct Sink : CAudProgressAdvise {
    struct Call {
        LONG pos, range;
        std::u16string text;
        bool hasCaption;
        std::u16string caption;
        DWORD flags;
    };
    std::vector<Call> calls;
    std::vector<BOOL> answers;
    BOOL OnProgress(LONG position, LONG range, LPCWSTR text, LPCWSTR caption, DWORD flags) override {
        calls.push_back({position, range, text, caption != nullptr, caption ? caption : u"", flags});
        if (calls.size() <= answers.size()) return answers[calls.size() - 1];
        return TRUE;
    }
};

TEST(EngineError, MessageRecordAsksUntilDeclined) {
    EngineMessage m;
    EngineMessageInit(m, nullptr, u"Mixing", 7);
    EXPECT_TRUE(EngineMessageAsk(m, 1, 10));  // no sink: go on
    Sink sink;
    sink.answers = {TRUE, FALSE};
    EngineMessageInit(m, &sink, u"Mixing", 7);
    EngineMessageSetCaption(m, u"Bounce");
    EXPECT_TRUE(EngineMessageAsk(m, 2, 10));
    EXPECT_FALSE(EngineMessageAsk(m, 3, 10));
    EXPECT_FALSE(EngineMessageAsk(m, 4, 10));  // the sink is not asked again
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].pos, 2);
    EXPECT_EQ(sink.calls[1].pos, 3);
    EXPECT_EQ(sink.calls[1].text, u"Mixing");
    EXPECT_EQ(sink.calls[1].caption, u"Bounce");
    EXPECT_EQ(sink.calls[1].flags, 7u);
    EngineMessageShow(m);
    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[2].range, 0);  // ends the report
    EXPECT_TRUE(m.text.empty());
    // Filled again, the record asks afresh; without a caption the sink gets none.
    EngineMessageInit(m, &sink, u"Again", 0);
    EXPECT_TRUE(EngineMessageAsk(m, 0, 5));
    EXPECT_FALSE(sink.calls.back().hasCaption);
    // Another record with another sink leaves this one's alone.
    Sink other;
    EngineMessage second;
    EngineMessageInit(second, &other, u"Other", 0);
    EXPECT_TRUE(EngineMessageAsk(second, 1, 2));
    EXPECT_EQ(other.calls.size(), 1u);
    // Two asks, the closing call and the ask after refilling make four, so the second record added
    // none.
    EXPECT_EQ(sink.calls.size(), 4u);
}

TEST(EngineError, WithoutAUserInterfaceTheRecordsProgressGoesOn) {
    // The engine's record without a progress sink gets the absent one: nothing can cancel.
    const EngineServices services = CompleteEngineServices(EngineServices{});
    ASSERT_NE(services.progress, nullptr);
    EngineMessage m;
    EngineMessageInit(m, services.progress, u"Mixing", 0);
    for (LONG i = 0; i < 3; ++i) EXPECT_TRUE(EngineMessageAsk(m, i, 3));
    EngineMessageShow(m);
    EXPECT_TRUE(m.text.empty());
    // A sink handed in stays the record's.
    Sink sink;
    EngineServices given;
    given.progress = &sink;
    EXPECT_EQ(CompleteEngineServices(given).progress, &sink);
}

}  // namespace
