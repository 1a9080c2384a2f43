/*
 * Checks GUID text conversion, random and seeded GUID creation, and the per-thread counting of COM
 * initialisation together with the task allocator. GUIDs are turned into text and parsed back, and
 * libuuid serves as an independent reader of the same text. Randomness is tested by collecting
 * results in sets, where a repeated value shows up as a missing element. Whether CoCreateGuid
 * draws random or repeatable values depends on the calling thread and on the CGuidSeedScope alive
 * there, so the place and order of the calls matter in the seeded test.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/com/Unknown.h"

namespace {

// Cuts each unit to one byte, which loses nothing for GUID text because it is plain ASCII. The
// input must end in a zero unit.
std::string Narrow(const WCHAR* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);
    return out;
}

// Widens byte by byte without decoding, so it suits ASCII text only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The buffer holds 38 characters, braces included, and the terminator; the returned count of 39
// includes that terminator.
std::string Format(REFGUID guid) {
    WCHAR buffer[39];
    EXPECT_EQ(39, StringFromGUID2(guid, buffer, 39));
    return Narrow(buffer);
}

}  // namespace

TEST(Guid, StandardInterfaceIdsFormatAsPublished) {
    struct Case {
        const IID* iid;
        const char* text;
    } cases[] = {
        {&IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {&IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
        {&IID_IStream, "{0000000C-0000-0000-C000-000000000046}"},
        {&IID_ISequentialStream, "{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"},
        {&IID_IPersist, "{0000010C-0000-0000-C000-000000000046}"},
        {&IID_IPersistStream, "{00000109-0000-0000-C000-000000000046}"},
        {&IID_IPersistStreamInit, "{7FD52380-4E07-101B-AE2D-08002B2EC713}"},
        {&GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Format(*c.iid));
        IID parsed;
        ASSERT_EQ(S_OK, IIDFromString(Wide(c.text).c_str(), &parsed)) << c.text;
        EXPECT_EQ(*c.iid, parsed);
    }
    // One unit too few: the 38 characters would fit but not the terminator, and the call reports 0
    // instead of cutting the text.
    WCHAR small[38];
    EXPECT_EQ(0, StringFromGUID2(IID_IStream, small, 38));
}

TEST(Guid, ParsingAcceptsEitherCaseAndRejectsEverythingElse) {
    GUID lower;
    ASSERT_EQ(S_OK, CLSIDFromString(u"{7fd52380-4e07-101b-ae2d-08002b2ec713}", &lower));
    EXPECT_EQ(IID_IPersistStreamInit, lower);

    const char* bad[] = {
        "",
        "7FD52380-4E07-101B-AE2D-08002B2EC713",     // no braces
        "{7FD52380-4E07-101B-AE2D-08002B2EC713",    // no closing brace
        "{7FD52380-4E07-101B-AE2D-08002B2EC713}x",  // trailing text
        "{7FD52380-4E07-101B-AE2D-08002B2EC71}",    // short
        "{7FD52380-4E07-101B-AE2D-08002B2EC7133}",  // long
        "{7FD52380+4E07-101B-AE2D-08002B2EC713}",   // wrong separator
        "{7FD5238G-4E07-101B-AE2D-08002B2EC713}",   // not hex
        "{7FD52380-4E07-101BAE2D-08002B2EC713-}",   // misplaced dash
        "(7FD52380-4E07-101B-AE2D-08002B2EC713)",
        "{ 7FD5238-4E07-101B-AE2D-08002B2EC713}",
    };
    for (const char* text : bad) {
        // Preset to a known value, so a parser that writes part of its result before it fails is
        // caught by the comparison below.
        GUID guid = IID_IStream;
        EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(Wide(text).c_str(), &guid)) << text;
        EXPECT_EQ(CO_E_CLASSSTRING, IIDFromString(Wide(text).c_str(), &guid)) << text;
        EXPECT_EQ(IID_IStream, guid) << text;  // untouched
        EXPECT_FALSE(GUIDFromStringA(text, &guid)) << text;
    }
    GUID guid = IID_IStream;
    // Null text is not an error, unlike the empty string in the list above: it gives the null
    // GUID. A null destination is refused.
    EXPECT_EQ(S_OK, CLSIDFromString(nullptr, &guid));
    EXPECT_EQ(CLSID_NULL, guid);
    EXPECT_EQ(E_INVALIDARG, CLSIDFromString(u"{00000000-0000-0000-0000-000000000000}", nullptr));
}

TEST(Guid, RandomGuidsMatchTheSystemTextForm) {
    std::set<GUID> seen;
    for (int i = 0; i < 200; ++i) {
        GUID guid;
        ASSERT_EQ(S_OK, CoCreateGuid(&guid));
        // The version sits in the top four bits of Data3: 0x4E07 >> 12 is 4.
        EXPECT_EQ(4, guid.Data3 >> 12);             // version 4
        // Only the top two bits are fixed, as binary 10, so the first digit of the fourth text
        // group is 8, 9, A or B.
        EXPECT_EQ(0x80, guid.Data4[0] & 0xC0);      // RFC 4122 variant
        // insert reports false in second when the value is already there, so a repeat among the
        // 200 fails here.
        EXPECT_TRUE(seen.insert(guid).second);
        std::string text = Format(guid);
        GUID back;
        ASSERT_EQ(S_OK, CLSIDFromString(Wide(text).c_str(), &back));
        EXPECT_EQ(guid, back);
        char narrow[39];
        ASSERT_EQ(39, StringFromGUID2A(guid, narrow, 39));
        EXPECT_EQ(text, narrow);

        // libuuid reads the same text into bytes in text order: the Windows fields agree with them.
        uuid_t bytes;
        // Skips the opening brace and takes 36 characters, because uuid_parse accepts no braces.
        ASSERT_EQ(0, uuid_parse(text.substr(1, 36).c_str(), bytes));
        // Data1 to Data3 are integers while the bytes follow the text, so the high byte comes
        // first: 7F D5 23 80 must equal 0x7FD52380. Data4 is a byte array and is compared as it
        // stands.
        EXPECT_EQ((DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3], guid.Data1);
        EXPECT_EQ((bytes[4] << 8) | bytes[5], guid.Data2);
        EXPECT_EQ((bytes[6] << 8) | bytes[7], guid.Data3);
        EXPECT_EQ(0, std::memcmp(bytes + 8, guid.Data4, 8));
        char unparsed[37];
        uuid_unparse_upper(bytes, unparsed);
        EXPECT_EQ(text.substr(1, 36), unparsed);
    }
}

TEST(Com, InitialisationIsCountedPerThread) {
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    // S_FALSE still counts as an initialisation, while the refused change of mode does not, so
    // this thread owes two calls of CoUninitialize.
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // A new thread has no mode yet and may choose the one just refused here.
    std::thread([] {
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));  // fully released: a new start
    CoUninitialize();

    // A request for zero bytes still gives a block, which the caller owns and may resize.
    void* block = CoTaskMemAlloc(0);
    EXPECT_NE(nullptr, block);
    block = CoTaskMemRealloc(block, 100);
    ASSERT_NE(nullptr, block);
    std::memset(block, 1, 100);
    EXPECT_EQ(nullptr, CoTaskMemRealloc(block, 0));  // frees it
    CoTaskMemFree(nullptr);
}

// New identifiers come from a pool of random bytes; a forked child must not hand out the ones
// its parent is about to, nor two threads the same ones.
TEST(Guid, RandomGuidsDifferAcrossForkAndThreads) {
    GUID before;
    ASSERT_EQ(S_OK, CoCreateGuid(&before));  // the parent's pool is filled
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child reports through the pipe and its exit code and leaves with _exit, so it runs
        // none of the parent's exit handlers and does not flush copied output buffers.
        GUID inChild{};
        CoCreateGuid(&inChild);
        const bool sent = write(pipeEnds[1], &inChild, sizeof inChild) == static_cast<ssize_t>(sizeof inChild);
        _exit(sent ? 0 : 1);
    }
    // The parent's copy of the write end has to be closed before reading: otherwise a child that
    // died without writing would leave read waiting, as end of file needs all write ends closed.
    close(pipeEnds[1]);
    GUID inChild{};
    const ssize_t got = read(pipeEnds[0], &inChild, sizeof inChild);
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child before the byte count is checked, so a short read leaves no zombie behind.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_EQ(static_cast<ssize_t>(sizeof inChild), got);
    GUID inParent;
    ASSERT_EQ(S_OK, CoCreateGuid(&inParent));
    // Both values are the first drawn after the fork; a pool copied into the child and used
    // unchanged would make them equal.
    EXPECT_NE(inParent, inChild);
    EXPECT_NE(before, inChild);

    std::vector<GUID> a(500), b(500);
    std::thread other([&] {
        for (GUID& g : b) CoCreateGuid(&g);
    });
    for (GUID& g : a) CoCreateGuid(&g);
    other.join();
    // 500 values from each thread give 1000 elements only if none repeats, within a thread or
    // between the two.
    std::set<GUID> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 1000u);
}

namespace {

// Draws on the calling thread, so a seed scope alive there decides the values.
std::vector<std::string> Series(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        GUID g;
        EXPECT_EQ(S_OK, CoCreateGuid(&g));
        out.push_back(Format(g));
    }
    return out;
}

// A seeded scope: the same seed gives the same identifiers, in version 4 form and all distinct;
// another seed other ones; an inner scope draws and the outer one goes on where it was; another
// thread and the time after the scope get random ones again.
TEST(Guid, ASeedScopeRepeatsItsSeriesOnItsThreadOnly) {
    std::vector<std::string> first, again, other, outer, resumed;
    {
        CGuidSeedScope scope(42);
        first = Series(300);
    }
    {
        CGuidSeedScope scope(42);
        again = Series(150);
        {
            // Interrupts the outer series after 150 values; the 150 drawn after this block must be
            // numbers 151 to 300 of seed 42.
            CGuidSeedScope inner(43);
            other = Series(300);
        }
        resumed = Series(150);
    }
    EXPECT_EQ(again, std::vector<std::string>(first.begin(), first.begin() + 150));
    EXPECT_EQ(resumed, std::vector<std::string>(first.begin() + 150, first.end()));
    std::set<std::string> all(first.begin(), first.end());
    EXPECT_EQ(all.size(), first.size());
    all.insert(other.begin(), other.end());
    EXPECT_EQ(all.size(), first.size() + other.size()) << "two seeds share identifiers";
    for (const std::string& text : first) {
        // With the braces, the groups of 8 and 4 digits and their dashes take indexes 0 to 14, so
        // the third group starts at 15 and the fourth at 20.
        ASSERT_EQ(text.size(), 38u);
        EXPECT_EQ(text[15], '4') << text;                              // version 4
        EXPECT_NE(std::string("89AB").find(text[20]), std::string::npos) << text;  // RFC 4122 variant
    }
    std::vector<std::string> onOtherThread;
    {
        // The seed is active here while the other thread draws; if it reached that thread, the
        // value would be the first of the series and be found in the set.
        CGuidSeedScope scope(42);
        std::thread([&] { onOtherThread = Series(1); }).join();
    }
    EXPECT_EQ(all.count(onOtherThread[0]), 0u);
    EXPECT_EQ(all.count(Series(1)[0]), 0u);
    // The seed of bytes depends on every byte and on the start.
    const char a[] = "project", b[] = "projecu";
    // The length of 7 leaves out the terminator, and the two texts differ in their last byte only,
    // so a hash that stopped early would miss it.
    EXPECT_EQ(GuidSeedOf(a, 7, 1), GuidSeedOf(a, 7, 1));
    EXPECT_NE(GuidSeedOf(a, 7, 1), GuidSeedOf(b, 7, 1));
    EXPECT_NE(GuidSeedOf(a, 7, 1), GuidSeedOf(a, 7, 2));
}

}  // namespace
