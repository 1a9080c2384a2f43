/*
 * Checks the 858-byte broadcast wave record by filling it through its setters and reading raw
 * bytes back at fixed offsets. Field returns a slice with its zeros, for padding and unterminated
 * fields; Text stops at the first zero. The fields read here start at 0 (description), 256
 * (originator), 288 (reference), 320 (date), 330 (time), 338 (time reference) and 602 (coding
 * history). One test instead builds a RIFF file in memory and checks the record that
 * ParseWaveBytes takes from it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "audio/files/BroadcastWave.h"
#include "audio/files/WaveFormat.h"
#include "tests/audio/files/WaveTestFiles.h"

namespace {

std::string Field(const CBroadcastWave& b, size_t at, size_t length) {
    return std::string(reinterpret_cast<const char*>(b.Bytes() + at), length);
}
// With no zero in the room, find gives npos and substr returns the whole room, so a missing
// terminator shows up as a longer text.
std::string Text(const CBroadcastWave& b, size_t at, size_t room) {
    std::string s = Field(b, at, room);
    return s.substr(0, s.find('\0'));
}

}  // namespace

TEST(BroadcastWave, StartsZeroAndCopiesWhole) {
    CBroadcastWave a;
    for (DWORD i = 0; i < CBroadcastWave::kSize; ++i) ASSERT_EQ(0, a.Bytes()[i]);
    a.SetDescription(u"x");
    CBroadcastWave b(a);
    EXPECT_EQ(0, std::memcmp(a.Bytes(), b.Bytes(), CBroadcastWave::kSize));
    CBroadcastWave c;
    c = a;
    c = c;
    EXPECT_EQ("x", Text(c, 0, 256));
}

TEST(BroadcastWave, DescriptionIsCutTo255AndTerminated) {
    CBroadcastWave b;
    std::u16string longText(300, u'd');
    b.SetDescription(longText.c_str());
    EXPECT_EQ(std::string(255, 'd'), Text(b, 0, 256));
    EXPECT_EQ(0, b.Bytes()[255]);
    // First byte of the originator field: it would be 'd' if the long text ran past the
    // description.
    EXPECT_EQ(0, b.Bytes()[256]);
    b.SetDescription(nullptr);
    EXPECT_EQ("", Text(b, 0, 256));
    // Characters outside the ANSI code page become '?'.
    b.SetDescription(u"caf\u00e9 \u4e00");
    EXPECT_EQ("caf\xe9 ?", Text(b, 0, 256));
}

TEST(BroadcastWave, SetFromBytesKeepsAtMostTheRecord) {
    std::vector<BYTE> big(1200, 'b');
    CBroadcastWave b;
    b.SetFromBytes(big.data(), DWORD(big.size()));
    EXPECT_EQ(std::string(CBroadcastWave::kSize, 'b'), Field(b, 0, CBroadcastWave::kSize));
    CBroadcastWave s;
    std::vector<BYTE> small(700, 's');
    s.SetFromBytes(small.data(), 700);
    EXPECT_EQ(std::string(700, 's'), Field(s, 0, 700));
    EXPECT_EQ(std::string(158, '\0'), Field(s, 700, 158));
    // A null source or a length of 0 changes nothing, so the 's' bytes stay.
    s.SetFromBytes(nullptr, 10);
    s.SetFromBytes(big.data(), 0);
    EXPECT_EQ('s', s.Bytes()[0]);
}

// A record read from a file: the parser keeps 858 bytes of a long chunk, zeros behind a short one.
TEST(BroadcastWave, ReaderKeepsTheRecordOfLongAndShortChunks) {
    // One size is above 858 and one below; both are even, so no RIFF pad byte is due before the
    // next chunk.
    for (DWORD size : {1200u, 700u}) {
        std::vector<BYTE> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'b', 'e', 'x', 't'};
        for (int i = 0; i < 4; ++i) b.push_back(BYTE(size >> (8 * i)));
        for (DWORD i = 0; i < size; ++i) b.push_back(BYTE('a' + i % 26));
        const WAVEFORMATEX f = MakePcmFormat(1, 8000, 8);
        BYTE fmt[18];
        WaveFormatToBytes(f, fmt);
        const BYTE head[] = {'f', 'm', 't', ' ', 18, 0, 0, 0};
        b.insert(b.end(), head, head + 8);
        b.insert(b.end(), fmt, fmt + 18);
        const BYTE data[] = {'d', 'a', 't', 'a', 2, 0, 0, 0, 1, 2};
        b.insert(b.end(), data, data + 10);
        // The RIFF size counts what follows its own eight bytes, so it is filled in last: with the
        // 1200-byte chunk the file has 1256 bytes and the size is 1248.
        const DWORD riff = DWORD(b.size() - 8);
        for (int i = 0; i < 4; ++i) b[4 + i] = BYTE(riff >> (8 * i));
        WaveFileInfo info;
        ASSERT_EQ(S_OK, ParseWaveBytes(b.data(), DWORD(b.size()), 0, &info));
        ASSERT_TRUE(info.hasBext);
        ASSERT_EQ(858u, info.bext.size());
        const DWORD kept = std::min(size, 858u);
        for (DWORD i = 0; i < 858; ++i) ASSERT_EQ(i < kept ? BYTE('a' + i % 26) : 0, info.bext[i]) << i;
        // The data chunk is found only if the parser steps over the chunk's stated size, not over
        // the 858 bytes it keeps.
        EXPECT_EQ(2u, info.dataSize);
    }
}

TEST(BroadcastWave, OriginatorAndReferenceLayout) {
    const CBroadcastWaveIdentity identity(u"Product", u"9.1", u"9.1.2.3");
    CBroadcastWave b;
    // The name is cut to 31 characters and a zero. The number 1234 is formatted as 000001234, and
    // the terminator takes the place of its last digit.
    b.SetOriginator(identity, u"An originator name that is well over thirty-two characters", 1234);
    EXPECT_EQ("An originator name that is well", Text(b, 256, 32));
    EXPECT_EQ(0, b.Bytes()[256 + 31]);
    const std::string ref = Field(b, 288, 32);
    // Country (two letters, or spaces when the locale names none), three spaces, the version in
    // 12 bytes, six spaces until the time is set, the random digits.
    EXPECT_EQ("   ", ref.substr(2, 3));
    // The explicit length keeps the five padding zeros, which a plain literal would lose.
    EXPECT_EQ(std::string("9.1.2.3\0\0\0\0\0", 12), ref.substr(5, 12));
    EXPECT_EQ("      ", ref.substr(17, 6));
    // "%09d" gives nine digits; the last byte of the field is the terminator.
    EXPECT_EQ("00000123", ref.substr(23, 8));
    EXPECT_EQ('\0', ref[31]);
    b.SetOriginationTime();
    const std::string digits = Field(b, 288 + 17, 6);
    const std::string time = Field(b, 330, 8);
    // No clock is read here: a time field of 12:34:56 must reappear as 123456 in the reference.
    EXPECT_EQ(time.substr(0, 2) + time.substr(3, 2) + time.substr(6, 2), digits);
    EXPECT_EQ(':', time[2]);
    const std::string date = Field(b, 320, 10);
    EXPECT_EQ('-', date[4]);
    EXPECT_EQ('-', date[7]);
    EXPECT_EQ(0, b.Bytes()[338]);  // nothing terminated inside the record
}

TEST(BroadcastWave, TimeReferenceAndCodingHistory) {
    const CBroadcastWaveIdentity identity(u"P", u"2", u"");
    CBroadcastWave b;
    b.SetTimeReference(0x04030201, 0x08070605);
    // The low half comes first and each half is little-endian, so the bytes run 1 to 8.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(i + 1, b.Bytes()[338 + i]);
    b.SetCodingHistory(identity, 44100, 16, 6);
    EXPECT_EQ("A=PCM,F=44100,W=16,M=multichannel-6,T=P 2", Text(b, 602, 256));
    b.SetCodingHistory(identity, 48000, 24, 1);
    EXPECT_EQ("A=PCM,F=48000,W=24,M=mono,T=P 2", Text(b, 602, 256));
    WAVEFORMATEXTENSIBLE x{};
    x.Format = MakePcmFormat(2, 96000, 32);
    x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    x.Format.cbSize = 22;
    // The W value follows the valid bits (24), not the 32-bit container.
    x.Samples.wValidBitsPerSample = 24;
    x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    b.SetCodingHistory(identity, &x.Format);
    EXPECT_EQ("A=PCM,F=96000,W=24,M=stereo,T=P 2", Text(b, 602, 256));
    x.Samples.wValidBitsPerSample = 32;
    x.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    b.SetCodingHistory(identity, &x.Format);
    EXPECT_EQ("A=PCM_FLOAT,F=96000,W=32,M=stereo,T=P 2", Text(b, 602, 256));
}
