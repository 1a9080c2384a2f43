/*
 * Tests writing, checking and probing the 15-byte project signature on in-memory streams. The
 * writer produces the form with an underscore, while the check also takes a space in its place.
 * The probe looks for the signature behind one or two chunk headers and must put the stream back
 * where it found it.
 */
#include "seqengine/ProjectSignature.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/model/ChunkBytes.h"

using namespace chunkbytes;

namespace {

// The explicit length lets a case take in the terminating NUL: 15 bytes of a 14-letter text end in
// 0.
Bytes Text(const char* s, size_t n) { return Bytes(s, s + n); }
// The 14 letters and the end-of-file byte 0x1A.
Bytes Sig(const char* s) { return Cat({Text(s, 14), Bytes{0x1A}}); }
// Twelve bytes, with the version ahead of the id, the reverse of the parameter order. The size
// field is 100 whatever follows.
Bytes Header(WORD id, WORD version) { return Cat({LE(100, 8), LE(version, 2), LE(id, 2)}); }

TEST(ProjectSignature, WritesAndChecksEitherForm) {
    MemStream s;
    ASSERT_EQ(WriteProjectSignature(s), S_OK);
    EXPECT_EQ(s.All(), Sig("Fenwirth_TALVO"));
    EXPECT_EQ(WriteProjectSignature(nullptr), E_POINTER);
    EXPECT_EQ(CheckProjectSignature(nullptr), E_POINTER);

    struct Case {
        Bytes bytes;
        HRESULT hr;
    };
    const Case cases[] = {
        {Sig("Fenwirth_TALVO"), S_OK},
        {Sig("Fenwirth TALVO"), S_OK},
        {Sig("Fenwirth-TALVO"), E_FAIL},
        {Text("Fenwirth_TALVO", 14), E_FAIL},
        {Cat({Text("Fenwirth_TALV", 14), Bytes{0x1A}}), E_FAIL},
        {Text("Fenwirth_TALVO", 15), E_FAIL},  // a NUL in place of 0x1A
    };
    for (const Case& c : cases) {
        MemStream in(c.bytes);
        EXPECT_EQ(CheckProjectSignature(in), c.hr);
    }
}

TEST(ProjectSignature, ProbeLeavesTheStreamWhereItWas) {
    const Bytes sig = Sig("Fenwirth_TALVO");
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT hr;
    };
    // S_FALSE stands for headers that do not fit or a stream too short to tell, E_FAIL for fitting
    // headers with a wrong signature behind them.
    const Case cases[] = {
        {"versioned root", Cat({Header(0x1000, 2), Header(0x1000, 0), sig}), S_OK},
        {"single-version root", Cat({Header(0x1000, 0), sig}), S_OK},
        {"newer root", Cat({Header(0x1000, 3), Header(0x1000, 0), sig}), S_OK},
        {"foreign chunk", Cat({Header(0x1234, 3), Header(0x1000, 0), sig}), S_FALSE},
        {"foreign first version", Cat({Header(0x1000, 2), Header(0x1002, 8), sig}), S_FALSE},
        {"wrong signature", Cat({Header(0x1000, 2), Header(0x1000, 0), Sig("Fenwirth-TALVO")}), E_FAIL},
        {"too short", Bytes{1, 2, 3}, S_FALSE},
        {"empty", Bytes{}, S_FALSE},
    };
    for (const Case& c : cases) {
        // Three bytes in front make the start differ from 0, so a probe that rewinds to the
        // beginning instead of to its starting point fails.
        MemStream s(Cat({Bytes{9, 9, 9}, c.bytes}));
        LARGE_INTEGER three{};
        three.QuadPart = 3;
        static_cast<IStream*>(s)->Seek(three, STREAM_SEEK_SET, nullptr);
        EXPECT_EQ(ProbeProjectStream(s), c.hr) << c.what;
        EXPECT_EQ(s.Position(), 3u) << c.what;
    }
    EXPECT_EQ(ProbeProjectStream(nullptr), E_POINTER);
}

}  // namespace
