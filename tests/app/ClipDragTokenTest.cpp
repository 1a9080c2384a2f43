// The clip drag names its source view by token: a payload from another process, of another size,
// with a token never given or given to a view that has gone finds nothing.
#include <gtest/gtest.h>

#include <array>

#include "app/views/clips/ClipDragToken.h"

namespace {

std::array<BYTE, clipdrag::kPayloadSize> Payload(DWORD process, DWORD token) {
    std::array<BYTE, clipdrag::kPayloadSize> p{};
    clipdrag::WritePayload(p.data(), process, token);
    return p;
}

TEST(ClipDragToken, OnlyALiveViewsTokenOfThisProcessNamesIt) {
    int first = 0, second = 0;
    const DWORD a = clipdrag::TokenOf(&first), b = clipdrag::TokenOf(&second);
    EXPECT_NE(a, b);
    EXPECT_EQ(clipdrag::TokenOf(&first), a) << "a view keeps its token";
    constexpr DWORD self = 77;
    auto pa = Payload(self, a);
    EXPECT_EQ(clipdrag::Lookup(pa.data(), pa.size(), self), &first);
    auto pb = Payload(self, b);
    EXPECT_EQ(clipdrag::Lookup(pb.data(), pb.size(), self), &second);

    struct Case {
        const char* what;
        std::array<BYTE, clipdrag::kPayloadSize> payload;
        SIZE_T size;
    };
    const Case refused[] = {
        {"another process", Payload(self + 1, a), clipdrag::kPayloadSize},
        {"cut short", Payload(self, a), clipdrag::kPayloadSize - 1},
        {"a token never given", Payload(self, 0x7FFFFFFF), clipdrag::kPayloadSize},
        {"token 0", Payload(self, 0), clipdrag::kPayloadSize},
    };
    for (const Case& c : refused) EXPECT_EQ(clipdrag::Lookup(c.payload.data(), c.size, self), nullptr) << c.what;
    EXPECT_EQ(clipdrag::Lookup(nullptr, clipdrag::kPayloadSize, self), nullptr);

    // A view gone: its token names nothing, and a new view never gets that token again.
    clipdrag::Forget(&first);
    EXPECT_EQ(clipdrag::Lookup(pa.data(), pa.size(), self), nullptr);
    int third = 0;
    EXPECT_NE(clipdrag::TokenOf(&third), a);
    EXPECT_EQ(clipdrag::Lookup(pb.data(), pb.size(), self), &second);
    clipdrag::Forget(&second);
    clipdrag::Forget(&third);
}

}  // namespace
