/*
 * Exercises the in-memory IStream made by CreateStreamOnHGlobal, both through the interface and by
 * looking straight at the global memory block underneath. The helpers build offsets and sizes,
 * create a stream that owns its block, and read contents back from the start. A stream has its own
 * position, while clones share one block, and several tests depend on that split: positions must
 * not affect each other, but bytes, size and the block's lifetime are common. GetHGlobalFromStream
 * links the two views, so that GlobalSize and Stat can be compared with the bytes written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"

namespace {

LARGE_INTEGER Move(LONGLONG value) {
    LARGE_INTEGER li;
    li.QuadPart = value;
    return li;
}

ULARGE_INTEGER Size(ULONGLONG value) {
    ULARGE_INTEGER ui;
    ui.QuadPart = value;
    return ui;
}

// A null handle makes the function allocate a block of its own, and TRUE ties that block's life to
// the stream and its clones.
ComPtr<IStream> NewStream() {
    ComPtr<IStream> stream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    return stream;
}

// Rewinds first and leaves the position at the end, so callers that need the old position must
// seek again. The end of the data is a successful read of 0 bytes, not an error: 11 bytes arrive
// as 7, 4 and 0.
std::string ReadAll(IStream* stream) {
    ULARGE_INTEGER pos;
    EXPECT_EQ(S_OK, stream->Seek(Move(0), STREAM_SEEK_SET, &pos));
    std::string out;
    char buffer[7];  // odd size: reads end short
    ULONG got = 0;
    do {
        EXPECT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &got));
        out.append(buffer, got);
    } while (got > 0);
    return out;
}

// Asks for the name on purpose: a memory stream has none, so the pointer is null and there is
// nothing to free.
ULONGLONG StatSize(IStream* stream) {
    STATSTG st;
    EXPECT_EQ(S_OK, stream->Stat(&st, STATFLAG_DEFAULT));
    EXPECT_EQ(nullptr, st.pwcsName);
    EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), st.type);
    return st.cbSize.QuadPart;
}

}  // namespace

TEST(HGlobalStream, WriteSeekEveryOriginAndReadBack) {
    ComPtr<IStream> stream = NewStream();
    HGLOBAL block = nullptr;
    // The handle still belongs to the stream and must not be freed here. The same handle is used
    // again at the end of the test, after the block has grown.
    ASSERT_EQ(S_OK, GetHGlobalFromStream(stream.Get(), &block));
    EXPECT_EQ(0u, GlobalSize(block));
    EXPECT_EQ(0u, StatSize(stream.Get()));

    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write("hello world", 11, &written));
    EXPECT_EQ(11u, written);

    struct Case {
        LONGLONG move;
        DWORD origin;
        ULONGLONG expected;
    } cases[] = {
        {6, STREAM_SEEK_SET, 6}, {-2, STREAM_SEEK_CUR, 4}, {3, STREAM_SEEK_CUR, 7},
        {-5, STREAM_SEEK_END, 6}, {0, STREAM_SEEK_END, 11}, {-11, STREAM_SEEK_END, 0},
    };
    // The rows run in order on one stream, so the relative ones build on the row before: 6 - 2 is
    // 4, then 4 + 3 is 7. From the end of 11 bytes, -5 gives 6 and -11 the very start.
    for (const Case& c : cases) {
        ULARGE_INTEGER pos;
        ASSERT_EQ(S_OK, stream->Seek(Move(c.move), c.origin, &pos)) << c.move << " " << c.origin;
        EXPECT_EQ(c.expected, pos.QuadPart);
    }
    // The position stays where it was after a refused seek; newPosition is optional.
    ASSERT_EQ(S_OK, stream->Seek(Move(6), STREAM_SEEK_SET, nullptr));
    ULARGE_INTEGER pos;
    // A value no seek here would produce, to show that a refused seek leaves the output alone.
    pos.QuadPart = 99;
    // From position 6 a move of -7 gives -1, as does -12 from the end at 11. The last of the four
    // refusals is for an unknown origin, since the valid ones are 0, 1 and 2.
    EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->Seek(Move(-7), STREAM_SEEK_CUR, &pos));
    EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->Seek(Move(-12), STREAM_SEEK_END, &pos));
    EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->Seek(Move(-1), STREAM_SEEK_SET, &pos));
    EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->Seek(Move(0), 3, &pos));
    EXPECT_EQ(99u, pos.QuadPart);
    char buffer[16] = {};
    ULONG got = 0;
    // Still at 6 after the refusals, so 5 of the 11 bytes are left and the 16-byte request is cut
    // short.
    ASSERT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(5u, got);
    EXPECT_EQ(0, std::memcmp(buffer, "world", 5));
    ASSERT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(0u, got);

    EXPECT_EQ("hello world", ReadAll(stream.Get()));
    EXPECT_EQ(11u, GlobalSize(block));
    EXPECT_EQ(11u, StatSize(stream.Get()));
}

TEST(HGlobalStream, SeekPastEndThenWriteZeroFillsTheGap) {
    ComPtr<IStream> stream = NewStream();
    ASSERT_EQ(S_OK, stream->Write("ab", 2, nullptr));
    ULARGE_INTEGER pos;
    // The end is at 2, so this stands at 7 with nothing stored between.
    ASSERT_EQ(S_OK, stream->Seek(Move(5), STREAM_SEEK_END, &pos));
    EXPECT_EQ(7u, pos.QuadPart);
    EXPECT_EQ(2u, StatSize(stream.Get()));  // seeking alone does not grow
    char buffer[4];
    // Starts at 1, so the check for 0 shows that the read did set the count.
    ULONG got = 1;
    ASSERT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(0u, got);
    // The byte lands at 7 and the size becomes 8; positions 2 to 6 are the five zeros expected
    // below.
    ASSERT_EQ(S_OK, stream->Write("z", 1, nullptr));
    // The length is given because the text holds zero bytes; without it the string would end after
    // "ab".
    EXPECT_EQ(std::string("ab\0\0\0\0\0z", 8), ReadAll(stream.Get()));
}

TEST(HGlobalStream, SetSizeGrowsWithZerosAndShrinks) {
    ComPtr<IStream> stream = NewStream();
    ASSERT_EQ(S_OK, stream->Write("abcdef", 6, nullptr));
    ASSERT_EQ(S_OK, stream->SetSize(Size(3)));
    EXPECT_EQ("abc", ReadAll(stream.Get()));
    // Growing back over the place where "def" stood must show zeros, not the old letters.
    ASSERT_EQ(S_OK, stream->SetSize(Size(5)));
    EXPECT_EQ(std::string("abc\0\0", 5), ReadAll(stream.Get()));
    // Far too large for a global block: refused, nothing changes.
    EXPECT_EQ(STG_E_MEDIUMFULL, stream->SetSize(Size(ULONGLONG(1) << 40)));
    EXPECT_EQ(5u, StatSize(stream.Get()));
    ASSERT_EQ(S_OK, stream->SetSize(Size(0)));
    EXPECT_EQ("", ReadAll(stream.Get()));
}

TEST(HGlobalStream, ManyAppendsKeepTheLogicalSize) {
    ComPtr<IStream> stream = NewStream();
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        std::string piece = std::to_string(i) + ",";
        ASSERT_EQ(S_OK, stream->Write(piece.data(), static_cast<ULONG>(piece.size()), nullptr));
        expected += piece;
    }
    HGLOBAL block;
    ASSERT_EQ(S_OK, GetHGlobalFromStream(stream.Get(), &block));
    // The numbers and commas come to 20 + 270 + 3600 + 5000 = 8890 bytes. The block must report
    // just that, whatever room the stream keeps for later appends.
    EXPECT_EQ(expected.size(), GlobalSize(block));
    const char* data = static_cast<const char*>(GlobalLock(block));
    ASSERT_NE(nullptr, data);
    // Copies the bytes while the block is locked, as the pointer is good only until GlobalUnlock.
    EXPECT_EQ(expected, std::string(data, GlobalSize(block)));
    GlobalUnlock(block);
}

TEST(HGlobalStream, CloneSharesTheBlockWithItsOwnPosition) {
    ComPtr<IStream> stream = NewStream();
    ASSERT_EQ(S_OK, stream->Write("0123456789", 10, nullptr));
    ASSERT_EQ(S_OK, stream->Seek(Move(4), STREAM_SEEK_SET, nullptr));
    ComPtr<IStream> clone;
    ASSERT_EQ(S_OK, stream->Clone(&clone));
    ULARGE_INTEGER pos;
    ASSERT_EQ(S_OK, clone->Seek(Move(0), STREAM_SEEK_CUR, &pos));
    EXPECT_EQ(4u, pos.QuadPart);  // starts where the original stood

    // Moves the clone to 10 and extends the shared block to 12 bytes. The original, still at 4,
    // must see the new bytes without having its own position moved.
    ASSERT_EQ(S_OK, clone->Seek(Move(0), STREAM_SEEK_END, nullptr));
    ASSERT_EQ(S_OK, clone->Write("AB", 2, nullptr));
    char c;
    ASSERT_EQ(S_OK, stream->Read(&c, 1, nullptr));
    EXPECT_EQ('4', c);  // the original's pointer did not move
    EXPECT_EQ("0123456789AB", ReadAll(stream.Get()));
    HGLOBAL a, b;
    ASSERT_EQ(S_OK, GetHGlobalFromStream(stream.Get(), &a));
    ASSERT_EQ(S_OK, GetHGlobalFromStream(clone.Get(), &b));
    EXPECT_EQ(a, b);
    // The block outlives the original as long as a clone holds it.
    stream = nullptr;
    // b is the clone's view of the same handle, so its size can still be asked after the original
    // is gone.
    EXPECT_EQ(12u, GlobalSize(b));
    EXPECT_EQ("0123456789AB", ReadAll(clone.Get()));
}

TEST(HGlobalStream, ClonesOnTwoThreadsGrowAFixedBlockThatMoves) {
    // A fixed block gets a new handle each time it moves; both clones must keep finding it.
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
    ASSERT_NE(nullptr, fixed);
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(fixed, TRUE, &stream));
    ComPtr<IStream> clone;
    ASSERT_EQ(S_OK, stream->Clone(&clone));
    constexpr DWORD kRecords = 2000;
    // Writes the number i as a 4-byte record at offset 4 * i. One thread takes the even numbers
    // and the other the odd ones, so no record is written twice, but they all lie in one growing
    // block. Each thread has its own failure counter, read only after the join.
    auto writer = [](IStream* s, DWORD parity, int* failures) {
        for (DWORD i = parity; i < 2 * kRecords; i += 2) {
            ULONG put = 0;
            // Seek and Write are two separate calls, which works across threads because each uses
            // its own clone and so its own position; on one shared stream the other thread could
            // move it in between.
            if (s->Seek(Move(static_cast<LONGLONG>(i) * 4), STREAM_SEEK_SET, nullptr) != S_OK ||
                s->Write(&i, 4, &put) != S_OK || put != 4)
                ++*failures;
        }
    };
    int failuresA = 0, failuresB = 0;
    std::thread a(writer, stream.Get(), 0u, &failuresA);
    std::thread b(writer, clone.Get(), 1u, &failuresB);
    a.join();
    b.join();
    EXPECT_EQ(0, failuresA);
    EXPECT_EQ(0, failuresB);
    const std::string all = ReadAll(clone.Get());
    // Two times 2000 records of 4 bytes are 16000 bytes.
    ASSERT_EQ(size_t{8 * kRecords}, all.size());
    DWORD wrong = 0;
    // A write lost while the block moved would leave zeros or another value in its record, so a
    // count of 0 means both threads' bytes survived each move.
    for (DWORD i = 0; i < 2 * kRecords; ++i) {
        DWORD v = 0;
        std::memcpy(&v, all.data() + 4 * i, 4);
        if (v != i) ++wrong;
    }
    EXPECT_EQ(0u, wrong);
}

TEST(HGlobalStream, CopyToCountsAndCopiesOntoAClone) {
    ComPtr<IStream> source = NewStream();
    std::string text(100000, 'x');
    // A pattern that repeats every 26 bytes makes a copy from a wrong offset visible, which a run
    // of one letter would not.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(S_OK, source->Write(text.data(), static_cast<ULONG>(text.size()), nullptr));
    ASSERT_EQ(S_OK, source->Seek(Move(10), STREAM_SEEK_SET, nullptr));

    ComPtr<IStream> target = NewStream();
    ULARGE_INTEGER read, written;
    // Copying starts at the current position, 10, and leaves the source at 70010.
    ASSERT_EQ(S_OK, source->CopyTo(target.Get(), Size(70000), &read, &written));
    EXPECT_EQ(70000u, read.QuadPart);
    EXPECT_EQ(70000u, written.QuadPart);
    EXPECT_EQ(text.substr(10, 70000), ReadAll(target.Get()));
    // Asking for more than is left copies the rest.
    ASSERT_EQ(S_OK, source->CopyTo(target.Get(), Size(~0ULL), &read, &written));
    // 100000 - 70010 leaves 29990 bytes; the largest possible request must neither overflow nor
    // fail.
    EXPECT_EQ(text.size() - 70010, read.QuadPart);
    EXPECT_EQ(read.QuadPart, written.QuadPart);

    // Onto a clone of itself: the stream appends a copy of its own start.
    ComPtr<IStream> clone;
    ASSERT_EQ(S_OK, source->Clone(&clone));
    // The source and target share the block, and writing to the target makes it grow while it is
    // being read. The clone stands at 100000 and the source at 0, so the result has 100100 bytes.
    ASSERT_EQ(S_OK, clone->Seek(Move(0), STREAM_SEEK_END, nullptr));
    ASSERT_EQ(S_OK, source->Seek(Move(0), STREAM_SEEK_SET, nullptr));
    ASSERT_EQ(S_OK, source->CopyTo(clone.Get(), Size(100), &read, &written));
    EXPECT_EQ(text + text.substr(0, 100), ReadAll(source.Get()));
    EXPECT_EQ(STG_E_INVALIDPOINTER, source->CopyTo(nullptr, Size(1), &read, &written));
}

TEST(HGlobalStream, InterfacesAndOtherMethods) {
    ComPtr<IStream> stream = NewStream();
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, stream.As(IID_IUnknown, &unknown));
    ComPtr<ISequentialStream> sequential;
    EXPECT_EQ(S_OK, stream.As(IID_ISequentialStream, &sequential));
    // IStream derives from ISequentialStream, so both interfaces are expected at the same address.
    EXPECT_EQ(static_cast<ISequentialStream*>(stream.Get()), sequential.Get());
    ComPtr<IUnknown> other;
    EXPECT_EQ(E_NOINTERFACE, stream.As(IID_IPersistStream, &other));
    EXPECT_FALSE(other);

    EXPECT_EQ(S_OK, stream->Commit(STGC_DEFAULT));
    EXPECT_EQ(S_OK, stream->Revert());
    EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->LockRegion(Size(0), Size(1), LOCK_WRITE));
    EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->UnlockRegion(Size(0), Size(1), LOCK_WRITE));
    STATSTG st;
    EXPECT_EQ(S_OK, stream->Stat(&st, STATFLAG_NONAME));
    EXPECT_EQ(nullptr, st.pwcsName);
    EXPECT_EQ(STG_E_INVALIDPOINTER, stream->Stat(nullptr, STATFLAG_NONAME));
    EXPECT_EQ(STG_E_INVALIDPOINTER, stream->Read(nullptr, 1, nullptr));

    // Not null on purpose, so that the check below shows the failed call clearing the output.
    HGLOBAL block = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(E_INVALIDARG, GetHGlobalFromStream(nullptr, &block));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(E_INVALIDARG, CreateStreamOnHGlobal(nullptr, TRUE, nullptr));
}

TEST(HGlobalStream, ExistingBlockAndDeleteOnRelease) {
    // A caller's block: the stream starts with its contents and leaves it alive.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(block), "data", 4);
    GlobalUnlock(block);
    {
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK, CreateStreamOnHGlobal(block, FALSE, &stream));
        EXPECT_EQ("data", ReadAll(stream.Get()));
        // ReadAll left the position at 4, so the two bytes are appended and the block grows to 6.
        ASSERT_EQ(S_OK, stream->Write("++", 2, nullptr));
    }
    EXPECT_EQ(6u, GlobalSize(block));
    EXPECT_NE(static_cast<UINT>(GMEM_INVALID_HANDLE), GlobalFlags(block));

    // With deleteOnRelease the last release frees it: the handle is dead afterwards.
    IStream* raw = nullptr;
    // Raw pointers, because the test needs the counts that Release returns.
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(block, TRUE, &raw));
    IStream* clone = nullptr;
    ASSERT_EQ(S_OK, raw->Clone(&clone));
    // A clone is an object with a count of its own, so the original goes to 0 at once while the
    // block lives on for the clone.
    EXPECT_EQ(0u, raw->Release());
    EXPECT_EQ(6u, GlobalSize(block));
    EXPECT_EQ(0u, clone->Release());
    EXPECT_EQ(static_cast<UINT>(GMEM_INVALID_HANDLE), GlobalFlags(block));
    EXPECT_EQ(nullptr, GlobalLock(block));
    // The error code belongs to the failed GlobalLock just above; another call in between could
    // replace it.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

    // A stream whose block the caller freed reports errors, not a crash.
    HGLOBAL other = GlobalAlloc(GMEM_MOVEABLE, 8);
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(other, FALSE, &stream));
    GlobalFree(other);
    char c;
    EXPECT_EQ(STG_E_INVALIDHANDLE, stream->Read(&c, 1, nullptr));
    EXPECT_EQ(STG_E_INVALIDHANDLE, stream->Write("x", 1, nullptr));
    EXPECT_EQ(E_INVALIDARG, CreateStreamOnHGlobal(other, FALSE, &stream));
}

#if defined(__SANITIZE_ADDRESS__)
// Built only with AddressSanitizer, because without it the write to freed memory need not end the
// process. EXPECT_DEATH runs the statements in a child process and looks for the text in its error
// output. The pointer is volatile so that the compiler keeps the final write.
TEST(HGlobalStreamDeathTest, LockedPointerIsDeadAfterTheLastRelease) {
    // ASan catches a caller who keeps using the block's memory after deleteOnRelease freed it.
    EXPECT_DEATH(
        {
            IStream* stream = nullptr;
            CreateStreamOnHGlobal(nullptr, TRUE, &stream);
            stream->Write("abcd", 4, nullptr);
            HGLOBAL block;
            GetHGlobalFromStream(stream, &block);
            volatile char* data = static_cast<volatile char*>(GlobalLock(block));
            GlobalUnlock(block);
            stream->Release();
            data[0] = 'x';
        },
        "use-after-free");
}
#endif

// A stream that grows to tens of megabytes (its block then lives in memory of its own) by every
// route a stream grows: appends of odd sizes, a seek past the end and a write, SetSize up, down
// and up again. Its bytes are what was written, zero elsewhere, and GlobalSize is what was
// written, never the room kept to grow.
TEST(HGlobalStream, LargeStreamsKeepBytesAndZeroTheGaps) {
    constexpr ULONGLONG kMiB = 1ull << 20;
    ComPtr<IStream> stream = NewStream();
    std::vector<BYTE> expected;
    // Writes to the stream and repeats the same change on expected, the model of what the block
    // must hold. Growing the model with zeros first stands for the gap after a seek past the end.
    // The assertions leave only this lambda, not the test.
    auto write = [&](ULONGLONG at, ULONG n, BYTE seed) {
        std::vector<BYTE> piece(n);
        for (ULONG i = 0; i < n; ++i) piece[i] = static_cast<BYTE>(seed + i * 7);
        ULARGE_INTEGER pos;
        ASSERT_EQ(S_OK, stream->Seek(Move(static_cast<LONGLONG>(at)), STREAM_SEEK_SET, &pos));
        ULONG put = 0;
        ASSERT_EQ(S_OK, stream->Write(piece.data(), n, &put));
        ASSERT_EQ(n, put);
        if (expected.size() < at + n) expected.resize(at + n, 0);
        std::copy(piece.begin(), piece.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    };
    auto resize = [&](ULONGLONG size) {
        ASSERT_EQ(S_OK, stream->SetSize(Size(size)));
        expected.resize(size, 0);
    };
    // An offset of 0 selects the series of appends, so a single write at the start cannot be
    // expressed here.
    struct Step {
        const char* what;
        ULONGLONG at;  // for a write; ~0 means a resize to `size`
        ULONG size;
    } steps[] = {
        {"appends up to the large sizes", 0, 0},
        {"past the end of a large block", 20 * kMiB + 3, 65537},
        {"overwrite inside", 5 * kMiB - 1, 3 * 65536},
        {"grow by SetSize", ~0ull, static_cast<ULONG>(33 * kMiB + 9)},
        {"shrink by SetSize", ~0ull, static_cast<ULONG>(7 * kMiB)},
        {"write past the shrunken end", 9 * kMiB, 4093},
        {"grow again", ~0ull, static_cast<ULONG>(26 * kMiB)},
    };
    // The steps share one stream and depend on their order: the shrink to 7 MiB comes before the
    // write at 9 MiB, so the 2 MiB between must read as zeros although they held data before.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.at == 0) {
            ULONGLONG at = 0;
            // Sizes run 1, 4096, 16381, 53236 and so on, and the remainder keeps each below 3 MiB.
            // The series therefore ends below 15 MiB, and the next step at 20 MiB + 3 leaves a
            // real gap.
            for (ULONG n = 1; at < 12 * kMiB; n = n * 3 + 4093) {
                n %= 3 * static_cast<ULONG>(kMiB);
                write(at, n, static_cast<BYTE>(at));
                at += n;
            }
        } else if (s.at == ~0ull) {
            resize(s.size);
        } else {
            write(s.at, s.size, static_cast<BYTE>(s.at));
        }
        ASSERT_EQ(expected.size(), StatSize(stream.Get()));
        // Asked for again in each step, since a block that moves may get a new handle.
        HGLOBAL block = nullptr;
        ASSERT_EQ(S_OK, GetHGlobalFromStream(stream.Get(), &block));
        ASSERT_EQ(expected.size(), GlobalSize(block));
        const BYTE* data = static_cast<const BYTE*>(GlobalLock(block));
        ASSERT_NE(nullptr, data);
        // The full size stands for no difference, so one check reports the first bad index instead
        // of millions of failures.
        size_t differ = expected.size();
        for (size_t i = 0; i < expected.size(); ++i)
            if (data[i] != expected[i]) {
                differ = i;
                break;
            }
        GlobalUnlock(block);
        EXPECT_EQ(expected.size(), differ) << "first difference";
    }
}
