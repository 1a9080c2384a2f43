// The RIFF walker: forward searches, even skips, parent bounds, pad bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mm/Mmio.h"
#include "platform/win/NativePath.h"
#include "tests/support/TempDir.h"

namespace {

// Appends one chunk: the first four characters of id, the body's length as four bytes with the
// lowest first, then the body. The length leaves out the pad byte, but a parent built from b
// counts it, because the pad is by then part of the parent's body.
void Chunk(std::vector<BYTE>& b, const char* id, std::vector<BYTE> body) {
    const DWORD n = DWORD(body.size());
    b.insert(b.end(), id, id + 4);
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(n >> (8 * i)));
    b.insert(b.end(), body.begin(), body.end());
    if (n & 1) b.push_back(0xAA);  // the pad byte, deliberately not zero
}

// RIFF "TEST": "odd " (3 bytes + pad), LIST "INFO" holding "name", "tail".
std::vector<BYTE> Sample() {
    // Built from the inside out, since a chunk's size is known only once its body is complete. The
    // type "INFO" counts as body, so the LIST states 4 + 8 + 2 = 14 bytes. The whole sample is 58
    // bytes: "odd " starts at 12, LIST at 24, "name" at 36 and "tail" at 46.
    std::vector<BYTE> list = {'I', 'N', 'F', 'O'};
    Chunk(list, "name", {'a', 'b'});
    std::vector<BYTE> body = {'T', 'E', 'S', 'T'};
    Chunk(body, "odd ", {1, 2, 3});
    Chunk(body, "LIST", list);
    Chunk(body, "tail", {9, 9, 9, 9});
    std::vector<BYTE> b;
    Chunk(b, "RIFF", body);
    return b;
}

// Takes the vector by reference so that pchBuffer points at the caller's own bytes; a by-value
// copy would be gone on return, before the first descend.
HMMIO OpenMemory(std::vector<BYTE>& b) {
    MMIOINFO mi{};
    mi.fccIOProc = FOURCC_MEM;
    mi.pchBuffer = reinterpret_cast<char*>(b.data());
    mi.cchBuffer = LONG(b.size());
    return mmioOpen(nullptr, &mi, MMIO_READ);
}

}  // namespace

TEST(Mmio, FindsChunksForwardAndStepsOverPadBytes) {
    std::vector<BYTE> b = Sample();
    HMMIO h = OpenMemory(b);
    ASSERT_NE(nullptr, h);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF));
    EXPECT_EQ(FOURCC_RIFF, riff.ckid);
    EXPECT_EQ(8u, riff.dwDataOffset);
    EXPECT_EQ(b.size() - 8, riff.cksize);
    // Descending into a RIFF also consumes its form type: 8 header bytes plus 4 for "TEST" leave
    // the position on the first child.
    EXPECT_EQ(12, mmioSeek(h, 0, SEEK_CUR));

    MMCKINFO odd{};
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &odd, &riff, 0));  // whatever comes next
    EXPECT_EQ(mmioFOURCC('o', 'd', 'd', ' '), odd.ckid);
    EXPECT_EQ(3u, odd.cksize);
    char buf[8];
    EXPECT_EQ(3, mmioRead(h, buf, 3));
    ASSERT_EQ(MMSYSERR_NOERROR, mmioAscend(h, &odd, 0));
    // Data at 20 plus 3 bytes ends at 23; the ascend must round up to 24, or the next header would
    // be read starting at the 0xAA pad.
    EXPECT_EQ(LONG(odd.dwDataOffset + 4), mmioSeek(h, 0, SEEK_CUR));

    // The search for "tail" skips the LIST, from where we are.
    MMCKINFO tail{};
    tail.ckid = mmioFOURCC('t', 'a', 'i', 'l');
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &tail, &riff, MMIO_FINDCHUNK));
    EXPECT_EQ(4, mmioRead(h, buf, 8));  // a read stops at the end of the file
    EXPECT_EQ(0, mmioRead(h, buf, 8));
    // Nothing lies behind it, and a search from there does not wrap around.
    MMCKINFO name{};
    name.ckid = mmioFOURCC('n', 'a', 'm', 'e');
    EXPECT_EQ(MMIOERR_CHUNKNOTFOUND, mmioDescend(h, &name, &riff, MMIO_FINDCHUNK));

    // The searches above ended behind the LIST, so go back to the first child; forward searches
    // would miss it otherwise.
    ASSERT_EQ(12, mmioSeek(h, 12, SEEK_SET));
    MMCKINFO list{};
    // The id LIST alone is no match: the type after the header must agree too, so "INFX" passes
    // over the "INFO" list.
    list.fccType = mmioFOURCC('I', 'N', 'F', 'X');
    EXPECT_EQ(MMIOERR_CHUNKNOTFOUND, mmioDescend(h, &list, &riff, MMIO_FINDLIST));
    ASSERT_EQ(12, mmioSeek(h, 12, SEEK_SET));
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &list, &riff, MMIO_FINDLIST));
    EXPECT_EQ(LONG(list.dwDataOffset + 4), mmioSeek(h, 0, SEEK_CUR));
    // Inside the LIST the search ends at the LIST's end, though "tail" follows it.
    ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &name, &list, MMIO_FINDCHUNK));
    // "name" has 2 bytes at 44 and needs no pad, so this lands on 46, which is both the LIST's end
    // (32 + 14) and the header of "tail".
    ASSERT_EQ(MMSYSERR_NOERROR, mmioAscend(h, &name, 0));
    // Cleared because the earlier descend filled it in.
    tail = MMCKINFO{};
    tail.ckid = mmioFOURCC('t', 'a', 'i', 'l');
    EXPECT_EQ(MMIOERR_CHUNKNOTFOUND, mmioDescend(h, &tail, &list, MMIO_FINDCHUNK));
    EXPECT_EQ(MMSYSERR_NOERROR, mmioClose(h, 0));
}

// A parent that states 0 (never closed) or more than the file holds bounds nothing but the file.
TEST(Mmio, ParentOfSizeZeroOrPastTheEndIsBoundedByTheFile) {
    for (DWORD stated : {0u, 0x7FFFFFF0u}) {
        std::vector<BYTE> b = Sample();
        // Bytes 4 to 7 hold the RIFF's size, lowest byte first.
        for (int i = 0; i < 4; ++i) b[4 + i] = BYTE(stated >> (8 * i));
        HMMIO h = OpenMemory(b);
        MMCKINFO riff{};
        riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
        ASSERT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF));
        MMCKINFO tail{};
        tail.ckid = mmioFOURCC('t', 'a', 'i', 'l');
        EXPECT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &tail, &riff, MMIO_FINDCHUNK)) << stated;
        MMCKINFO more{};
        // No such chunk exists, so the search has to run to the end of the file and stop there.
        more.ckid = mmioFOURCC('m', 'o', 'r', 'e');
        EXPECT_EQ(MMIOERR_CHUNKNOTFOUND, mmioDescend(h, &more, &riff, MMIO_FINDCHUNK));
        mmioClose(h, 0);
    }
}

TEST(Mmio, HeadersCutShortAreNotFound) {
    const std::vector<BYTE> full = Sample();
    // Below 12 bytes the RIFF header or its type is incomplete. From 12 to 19 the RIFF opens,
    // though it still states 50 bytes, but the child's 8-byte header is cut short.
    for (size_t cut = 0; cut < 20; ++cut) {
        std::vector<BYTE> b;
        // A vector without capacity may return null from data().
        b.reserve(20);  // a buffer even when it holds nothing
        b.assign(full.begin(), full.begin() + cut);
        HMMIO h = OpenMemory(b);
        ASSERT_NE(nullptr, h);
        MMCKINFO riff{};
        riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
        MMRESULT r = mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF);
        if (cut < 12) {
            EXPECT_EQ(MMIOERR_CHUNKNOTFOUND, r) << cut;
        } else {
            ASSERT_EQ(MMSYSERR_NOERROR, r);
            MMCKINFO odd{};
            EXPECT_EQ(cut < 20 ? MMIOERR_CHUNKNOTFOUND : MMSYSERR_NOERROR, mmioDescend(h, &odd, &riff, 0)) << cut;
        }
        mmioClose(h, 0);
    }
}

TEST(Mmio, FilesSeeksAndRefusals) {
    talvotest::TempDir dir;
    const std::string path = dir.file("t.riff");
    std::vector<BYTE> b = Sample();
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    const std::u16string wide = TalvoWidePath(path);
    HMMIO h = mmioOpen(const_cast<LPWSTR>(wide.c_str()), nullptr, MMIO_READ);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(b.size(), TalvoMmioLength(h));
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('T', 'E', 'S', 'T');
    EXPECT_EQ(MMSYSERR_NOERROR, mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF));
    EXPECT_EQ(LONG(b.size()), mmioSeek(h, 0, SEEK_END));
    EXPECT_EQ(LONG(b.size() + 100), mmioSeek(h, 100, SEEK_CUR));  // past the end is a position
    char c;
    EXPECT_EQ(0, mmioRead(h, &c, 1));
    EXPECT_EQ(-1, mmioSeek(h, -1, SEEK_SET));
    EXPECT_EQ(MMSYSERR_NOERROR, mmioClose(h, 0));

    // A failed open returns only null; the reason comes back in wErrorRet, so these calls pass a
    // record.
    MMIOINFO info{};
    const std::u16string missing = TalvoWidePath(dir.file("none"));
    EXPECT_EQ(nullptr, mmioOpen(const_cast<LPWSTR>(missing.c_str()), &info, MMIO_READ));
    EXPECT_EQ(UINT(MMIOERR_FILENOTFOUND), info.wErrorRet);
    // The file exists, so the error concerns the write mode and not a missing path.
    EXPECT_EQ(nullptr, mmioOpen(const_cast<LPWSTR>(wide.c_str()), &info, MMIO_WRITE));
    EXPECT_EQ(UINT(MMIOERR_CANNOTWRITE), info.wErrorRet);
    const std::u16string folder = TalvoWidePath(dir.path());
    // Linux lets a directory be opened for reading, so a folder needs its own refusal; just the
    // null result is checked.
    EXPECT_EQ(nullptr, mmioOpen(const_cast<LPWSTR>(folder.c_str()), &info, MMIO_READ));
}
