// The project extras bag: what it reads (its flags byte and UTF-16LE notes, nothing else) and
// that what it reads it writes back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/ProjectExtras.h"

namespace {

using Bytes = std::vector<BYTE>;

TEST(ProjectExtras, ReadsOnlyItsOwnFormAndWritesItBackAsItWas) {
    const struct {
        Bytes data;
        BOOL read;
        const char16_t* notes;
        BOOL show, mark;
    } cases[] = {
        {{0x01, 'H', 0, 'i', 0}, TRUE, u"Hi", TRUE, FALSE},
        {{0x02}, TRUE, u"", FALSE, TRUE},
        {{0x03, 0x6A, 0x26, '\r', 0, '\n', 0}, TRUE, u"\u266A\r\n", TRUE, TRUE},
        {{0x00}, TRUE, u"", FALSE, FALSE},
        {{}, FALSE, u"kept", FALSE, FALSE},              // empty
        {{0x04, 'a', 0}, FALSE, u"kept", FALSE, FALSE},  // a flag it does not know
        {{0x01, 'a'}, FALSE, u"kept", FALSE, FALSE},     // half a character
        {{0x01, 'a', 0, 0, 0}, FALSE, u"kept", FALSE, FALSE},  // a NUL inside
    };
    for (const auto& c : cases) {
        CString notes = u"kept";
        BOOL show = FALSE, mark = FALSE;
        EXPECT_EQ(projectextras::Decode(c.data.data(), DWORD(c.data.size()), &notes, &show, &mark), c.read)
            << c.data.size();
        EXPECT_EQ(notes, CString(c.notes));
        EXPECT_EQ(show, c.show);
        EXPECT_EQ(mark, c.mark);
        if (c.read) {
            EXPECT_EQ(projectextras::Encode(notes, show, mark), c.data);
        }
    }
}

}  // namespace
