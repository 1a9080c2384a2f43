// Colour sets read and written as blobs and through streams: the version-5 layout of 956 bytes,
// older versions of fewer words, and damaged blobs refused with every colour kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/ColorSetBlob.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"

namespace {

// Checks the colour-set blob format from both sides: sets the code writes are compared with bytes
// built by hand, and hand-built blobs are fed to the reader. Blob lays 32-bit words out low byte
// first, so expected layouts can be written as word lists. Marked gives a table with a different
// value in every entry, which shows exactly which entries a read replaced. The stream test wraps
// the same blob in a leading length word and repeats the checks for damaged input.
std::vector<BYTE> Blob(std::vector<uint32_t> words) {
    std::vector<BYTE> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(w >> (8 * i)));
    return out;
}

std::vector<DWORD> Marked() {
    std::vector<DWORD> words(kColorSetEntries);
    // Entry 0 is 0xA00000 and entry 236 is 0xA000EC, so a shifted or swapped entry shows up, and
    // none equals the 0x111111 used as blob content.
    for (int i = 0; i < kColorSetEntries; ++i) words[size_t(i)] = 0xA00000u + DWORD(i);
    return words;
}

TEST(ColorSet, AWrittenSetIsVersionFiveOfAllEntriesAndReadsBack) {
    std::vector<DWORD> words = Marked();
    words[0] = 0x10000000;  // a system-colour code stays a code
    std::vector<BYTE> blob(kColorSetBytes);
    WriteColorSet(words.data(), blob.data());
    // Two header words and 237 colours of 4 bytes: 8 + 948 = 956.
    EXPECT_EQ(kColorSetBytes, 956u);
    EXPECT_EQ(std::vector<BYTE>(blob.begin(), blob.begin() + 8), Blob({5, 237}));
    EXPECT_EQ(std::vector<BYTE>(blob.begin() + 8, blob.begin() + 12), Blob({0x10000000}));
    std::vector<DWORD> read(kColorSetEntries, 0);
    int taken = 0;
    ASSERT_TRUE(ReadColorSet(blob.data(), blob.size(), read.data(), &taken));
    EXPECT_EQ(taken, 237);
    EXPECT_EQ(read, words);
}

// What each blob does to a table whose every entry is marked: the entries it sets, or refused.
TEST(ColorSet, OlderLongAndDamagedSetsChangeOnlyWhatTheyHold) {
    // The count in the header and the number of words really held are set apart, so the two can
    // disagree. Version 5 with count 237 and 236 words held is 952 bytes, one colour short. For
    // the count 0xFFFFFFFF, a size worked out in 32 bits would wrap to 4 bytes and seem to fit.
    const auto words = [](DWORD version, DWORD count, size_t held) {
        std::vector<uint32_t> w = {version, count};
        for (size_t i = 0; i < held; ++i) w.push_back(0x111111u);
        return Blob(w);
    };
    struct Case {
        const char* what;
        std::vector<BYTE> blob;
        bool accepted;
        int taken;
    };
    const Case cases[] = {
        {"version 4 of 200", words(4, 200, 200), true, 200},
        {"version 5 of 300 is cut to 237", words(5, 300, 300), true, 237},
        {"version 5 holding more than it counts", words(5, 10, 20), true, 10},
        {"version 0 of none", words(0, 0, 0), true, 0},
        {"version 6 is too new", words(6, 237, 237), false, 0},
        {"a count past the blob's end", words(5, 237, 236), false, 0},
        {"a huge count", words(5, 0xFFFFFFFFu, 3), false, 0},
        {"7 bytes", std::vector<BYTE>(7, 0), false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<DWORD> table = Marked();
        // Starts at -1 so that a refusal has to write the 0 itself.
        int taken = -1;
        EXPECT_EQ(bool(ReadColorSet(c.blob.data(), c.blob.size(), table.data(), &taken)), c.accepted) << c.what;
        EXPECT_EQ(taken, c.taken) << c.what;
        // With 200 taken, entries 0 to 199 must read 0x111111 and entries 200 to 236 must keep
        // their marks. With 0 taken the whole table must be untouched.
        for (int i = 0; i < kColorSetEntries; ++i)
            ASSERT_EQ(table[size_t(i)], i < c.taken ? 0x111111u : 0xA00000u + DWORD(i)) << c.what << ", entry " << i;
    }
}

TEST(ColorSet, AStreamCarriesTheLengthThenTheBlobAndAShortOneIsRefused) {
    ComPtr<IStream> stream;
    ASSERT_TRUE(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)));
    const std::vector<DWORD> words = Marked();
    ASSERT_EQ(SaveColorSet(stream.Get(), words.data()), S_OK);
    STATSTG stat{};
    ASSERT_TRUE(SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)));
    EXPECT_EQ(stat.cbSize.QuadPart, 960u) << "the length word and 956 bytes";
    LARGE_INTEGER zero{};
    // Saving leaves the position at the end of the stream, so it has to go back to the start
    // before the load.
    ASSERT_TRUE(SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)));
    std::vector<DWORD> read(kColorSetEntries, 0);
    ASSERT_EQ(LoadColorSet(stream.Get(), read.data()), S_OK);
    EXPECT_EQ(read, words);

    // The same stream cut one byte short, and a length beyond any set: refused, nothing changed.
    for (const std::vector<BYTE>& bytes : {[&] {
             std::vector<BYTE> b = Blob({956, 5, 237});
             // The three words fill 12 bytes and padding brings the stream to 959, which leaves
             // 947 of the 948 colour bytes the header promises.
             b.resize(4 + 956 - 1, 0x22);
             return b;
         }(),
                                           Blob({0x7FFFFFFFu, 5, 0})}) {
        ComPtr<IStream> cut;
        ASSERT_TRUE(SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &cut)));
        ULONG written = 0;
        ASSERT_TRUE(SUCCEEDED(cut->Write(bytes.data(), ULONG(bytes.size()), &written)));
        ASSERT_TRUE(SUCCEEDED(cut->Seek(zero, STREAM_SEEK_SET, nullptr)));
        std::vector<DWORD> table = Marked();
        EXPECT_EQ(LoadColorSet(cut.Get(), table.data()), E_FAIL);
        // The whole table is compared, so a load that copied some colours before it noticed the
        // missing byte would fail here.
        EXPECT_EQ(table, Marked());
    }
}

}  // namespace
