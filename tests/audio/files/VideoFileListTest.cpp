// The project's video file list: rows, the saved form against a python3 struct reader, files
// missing at load kept for the next save, and damaged records refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "audio/engine/VideoFileList.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Every file opens with a length of 1000 and kind 1, or refuses when its name says so.
struct Media : IVideoMediaOpener {
    HRESULT Open(CVideoFileEntry* e) override {
        if (e->path.find(u"broken") != std::u16string::npos) return E_FAIL;
        e->length = e->trimOut = 1000;
        e->frameCount = 25;
        e->frameRate = 25.0;
        e->kind = e->path.ends_with(u".mpg") ? 2 : 1;
        return S_OK;
    }
    BOOL IsValid(const CVideoFileEntry&) override { return TRUE; }
};

std::vector<BYTE> Record(uint16_t count, const std::vector<std::pair<std::vector<BYTE>, std::array<int64_t, 3>>>& entries,
                         int lengthDelta = 0) {
    std::vector<BYTE> b;
    auto put = [&](const void* p, size_t n) { b.insert(b.end(), (const BYTE*)p, (const BYTE*)p + n); };
    put(&count, 2);
    for (const auto& [path, times] : entries) {
        const uint16_t n = uint16_t(int(path.size()) + lengthDelta);
        put(&n, 2);
        put(path.data(), path.size());
        put(times.data(), 24);
    }
    return b;
}

LONG IndexOf(const CVideoFileList& list, const CVideoFileEntry* e) {
    for (LONG i = 0; i < list.GetCount(); ++i)
        if (list.GetAt(i) == e) return i;
    return -1;
}

std::vector<BYTE> Path(size_t bytes) {  // "a...a" and its 0: that many bytes in all
    std::vector<BYTE> p(bytes, 'a');
    if (bytes) p.back() = 0;
    return p;
}

}  // namespace

TEST(VideoFileList, EntriesShareARowUntilTheyOverlap) {
    Media media;
    CVideoFileList list(media);
    CVideoFileEntry* e = nullptr;
    for (int64_t start : {0, 100, 50, 120}) {
        ASSERT_EQ(S_OK, list.AddFile(u"/v/a.avi", &e, TRUE));
        e->SetTrim(0, start == 120 ? 11 : 100);
        ASSERT_EQ(S_OK, list.SetStartTime(IndexOf(list, e), start));
    }
    // Sorted by start: [0,99] row 0, [50,149] row 1, [100,199] row 0; [120,130] overlaps an entry
    // in each of them, so a third row.
    ASSERT_EQ(4, list.GetCount());
    EXPECT_EQ(0, list.GetAt(0)->row);
    EXPECT_EQ(1, list.GetAt(1)->row);
    EXPECT_EQ(0, list.GetAt(2)->row);
    EXPECT_EQ(2, list.GetAt(3)->row);
    EXPECT_EQ(311, list.SumFileLengths(FALSE));
    // A blank entry, never trimmed, adds nothing (its out point is the end of time).
    ASSERT_EQ(S_OK, list.AddFile(nullptr, &e, TRUE));
    EXPECT_EQ(311, list.SumFileLengths(FALSE));
    list.RemoveAt(IndexOf(list, e));
    EXPECT_EQ(S_OK, list.SetStartTime(0, 0));
    EXPECT_EQ(E_INVALIDARG, list.SetStartTime(0, -1));
    // A blank entry does not follow an ".mpg" first entry.
    CVideoFileList mpg(media);
    ASSERT_EQ(S_OK, mpg.AddFile(u"/v/b.mpg", &e, TRUE));
    EXPECT_EQ(E_INVALIDARG, mpg.AddFile(nullptr, &e, TRUE));
}

TEST(VideoFileList, TheSavedFormReadsBackInPythonAndAMissingFileKeepsItsPath) {
    talvotest::TempDir dir;
    const std::string a = dir.path() + "/first.avi", b = dir.path() + "/second.avi";
    std::ofstream(a) << "x";
    std::ofstream(b) << "x";
    Media media;
    CVideoFileList list(media);
    CVideoFileEntry* e = nullptr;
    const std::u16string ua(a.begin(), a.end()), ub(b.begin(), b.end());
    ASSERT_EQ(S_OK, list.AddFile(ua.c_str(), &e, TRUE));
    e->SetTrim(10, 900);
    list.SetStartTime(IndexOf(list, e), 200);
    ASSERT_EQ(S_OK, list.AddFile(ub.c_str(), &e, TRUE));
    list.SetStartTime(IndexOf(list, e), 100);
    ASSERT_EQ(S_OK, list.AddFile(nullptr, &e, TRUE));  // blank: not saved
    std::vector<BYTE> saved;
    ASSERT_EQ(S_OK, list.Save(&saved));
    const std::string file = dir.path() + "/list.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(saved.data()), saved.size());
    const auto py = talvotest::RunTool(
        "python3 -c \"import struct,sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "n,=struct.unpack_from('<H',d,0);o=2;print(n)\n"
        "for i in range(n):\n"
        "  l,=struct.unpack_from('<H',d,o);o+=2;p=d[o:o+l];o+=l\n"
        "  s,a,b=struct.unpack_from('<qqq',d,o);o+=24\n"
        "  print(p[:-1].decode(),p[-1],s,a,b)\n"
        "print(o==len(d))\" " + file);
    TALVO_REQUIRE_TOOL(py.Ok(), "python3 is needed");
    EXPECT_EQ("2\n" + b + " 0 100 0 1000\n" + a + " 0 200 10 900\nTrue\n", py.out);

    // One file gone: the load says so and keeps it for the next save.
    std::remove(b.c_str());
    CVideoFileList loaded(media);
    ASSERT_EQ(1, loaded.Load(saved.data(), saved.size(), TRUE));
    ASSERT_EQ(2, loaded.GetCount());
    EXPECT_TRUE(loaded.GetAt(0)->missing);
    EXPECT_EQ(100, loaded.GetAt(0)->start);
    EXPECT_EQ(200, loaded.GetAt(1)->start);
    EXPECT_EQ(10, loaded.GetAt(1)->trimIn);
    std::vector<BYTE> again;
    ASSERT_EQ(S_OK, loaded.Save(&again));
    EXPECT_EQ(saved, again);
    // All there: 0.
    std::ofstream(b) << "x";
    EXPECT_EQ(0, loaded.Load(saved.data(), saved.size(), TRUE));
}

TEST(VideoFileList, DamagedRecordsAreRefusedAndLeaveTheListEmpty) {
    const std::array<int64_t, 3> ok{0, 0, 10};
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool accepted;
    };
    std::vector<BYTE> noZero = Path(10);
    noZero.back() = 'b';
    std::vector<BYTE> inner = Path(10);
    inner[3] = 0;
    const std::vector<Case> cases = {
        {"a path length of 0", Record(1, {{{}, ok}}), false},
        {"a path of its terminator alone", Record(1, {{Path(1), ok}}), false},
        {"a path of 520 bytes", Record(1, {{Path(520), ok}}), true},
        {"a path of 521 bytes", Record(1, {{Path(521), ok}}), false},
        {"a path without its terminator", Record(1, {{noZero, ok}}), false},
        {"a zero inside the path", Record(1, {{inner, ok}}), false},
        {"a count past the entries", Record(3, {{Path(5), ok}}), false},
        {"a length past the end", Record(1, {{Path(5), ok}}, 30), false},
        {"a negative start", Record(1, {{Path(5), {-1, 0, 10}}}), false},
        {"a negative trim in", Record(1, {{Path(5), {0, -5, 10}}}), false},
        {"a trim out before its in", Record(1, {{Path(5), {0, 20, 10}}}), false},
        {"no count", {0x01}, false},
        {"an empty list", Record(0, {}), true},
    };
    Media media;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVideoFileList list(media);
        const HRESULT hr = list.Load(c.bytes.data(), c.bytes.size(), TRUE);
        EXPECT_EQ(c.accepted, SUCCEEDED(hr)) << std::hex << hr;
        if (FAILED(hr)) {
            EXPECT_EQ(0, list.GetCount());
        }
    }
    // Bounded random damage of a good record never crashes and never leaves a half list.
    std::vector<BYTE> good = Record(2, {{Path(30), ok}, {Path(40), {5, 1, 9}}});
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> bad = good;
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = BYTE(rng());
        bad.resize(rng() % (bad.size() + 1));
        CVideoFileList list(media);
        if (FAILED(list.Load(bad.data(), bad.size(), TRUE))) {
            ASSERT_EQ(0, list.GetCount());
        }
    }
}

// Entries of one start come back in the order they were saved, load after load (each used to be
// added at 0 and moved after, so the newest went first and the order flipped at every load).
TEST(VideoFileList, EntriesOfOneStartKeepTheirSavedOrder) {
    auto bytes = [](const char* text) {
        std::vector<BYTE> p(text, text + std::strlen(text));
        p.push_back(0);
        return p;
    };
    const std::array<int64_t, 3> at{5000, 0, 10};
    const std::vector<BYTE> record = Record(3, {{bytes("/nowhere-at-all/one.avi"), at},
                                                {bytes("/nowhere-at-all/two.avi"), at},
                                                {bytes("/nowhere-at-all/three.avi"), {0, 0, 10}}});
    Media media;
    std::vector<BYTE> saved = record;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CVideoFileList list(media);
        ASSERT_EQ(1, list.Load(saved.data(), saved.size(), TRUE));  // missing files: kept
        ASSERT_EQ(3, list.GetCount());
        EXPECT_EQ(u"/nowhere-at-all/three.avi", list.GetAt(0)->path);
        EXPECT_EQ(u"/nowhere-at-all/one.avi", list.GetAt(1)->path);
        EXPECT_EQ(u"/nowhere-at-all/two.avi", list.GetAt(2)->path);
        std::vector<BYTE> again;
        ASSERT_EQ(S_OK, list.Save(&again));
        if (round > 0) {
            EXPECT_EQ(saved, again);
        }
        saved = again;
    }
}

// A copy saves the same bytes and keeps the current entry and the file count; when the opener no
// longer takes one of the files, the copy is refused and the list keeps what it held.
TEST(VideoFileList, ACopySavesTheSameBytesAndARefusedCopyLeavesTheListAsItWas) {
    Media media;
    CVideoFileList from(media);
    CVideoFileEntry* e = nullptr;
    ASSERT_EQ(S_OK, from.AddFile(u"/v/a.avi", &e, TRUE));
    ASSERT_EQ(S_OK, e->SetTrim(10, 900));
    ASSERT_EQ(S_OK, from.AddFile(u"/v/b.avi", &e, TRUE));
    ASSERT_EQ(S_OK, from.SetStartTime(IndexOf(from, e), 400));
    // A file missing at load is copied with its path, as the list keeps it.
    const std::vector<BYTE> missing = Record(1, {{Path(40), {0, 0, 10}}});
    CVideoFileList withMissing(media);
    ASSERT_EQ(1, withMissing.Load(missing.data(), missing.size(), TRUE));
    for (CVideoFileList* source : {&from, &withMissing}) {
        CVideoFileList to(media);
        ASSERT_EQ(S_OK, to.AddFile(u"/v/old.avi", &e, TRUE));
        ASSERT_EQ(S_OK, to.CopyFrom(*source));
        std::vector<BYTE> a, b;
        ASSERT_EQ(S_OK, source->Save(&a));
        ASSERT_EQ(S_OK, to.Save(&b));
        EXPECT_EQ(a, b);
        EXPECT_EQ(source->GetCurrentIndex(), to.GetCurrentIndex());
        EXPECT_EQ(source->GetFileCount(), to.GetFileCount());
        EXPECT_EQ(source->SumFileLengths(FALSE), to.SumFileLengths(FALSE));
        EXPECT_EQ(source->GetRowCount(), to.GetRowCount());
    }

    struct Refusing : Media {
        BOOL IsValid(const CVideoFileEntry& entry) override { return entry.path.find(u"b.avi") == std::u16string::npos; }
    } refusing;
    CVideoFileList to(refusing);
    ASSERT_EQ(S_OK, to.AddFile(u"/v/old.avi", &e, TRUE));
    std::vector<BYTE> before, after;
    ASSERT_EQ(S_OK, to.Save(&before));
    EXPECT_EQ(E_INVALIDARG, to.CopyFrom(from));
    ASSERT_EQ(S_OK, to.Save(&after));
    EXPECT_EQ(before, after);
    EXPECT_EQ(1, to.GetFileCount());
    EXPECT_EQ(S_OK, to.CopyFrom(to));
}

namespace {

CVideoFileEntry FileOf(int64_t length, LONG frames) {
    CVideoFileEntry e;
    e.length = e.trimOut = length;
    e.frameCount = frames;
    return e;
}

}  // namespace

TEST(VideoFileList, FramesAndTimesOfAFileRoundAsTheSheetShowsThem) {
    const CVideoFileEntry tenSeconds = FileOf(100000000, 250);  // 25 frames a second: 400000 a frame
    const CVideoFileEntry uneven = FileOf(100000001, 250);
    const CVideoFileEntry empty = FileOf(0, 0);
    const struct {
        const CVideoFileEntry* file;
        int64_t time;
        LONG frames;
    } toFrames[] = {{&tenSeconds, 0, 0},        {&tenSeconds, 199999, 0}, {&tenSeconds, 200000, 1},
                    {&tenSeconds, 400000, 1},   {&tenSeconds, 100000000, 250}, {&empty, 5000000, 0}};
    for (const auto& c : toFrames) EXPECT_EQ(VideoTimeToFrames(c.time, *c.file), c.frames) << c.time;
    const struct {
        const CVideoFileEntry* file;
        LONG frames;
        int64_t time;
    } toTimes[] = {{&tenSeconds, 1, 400000}, {&tenSeconds, 250, 100000000}, {&uneven, 1, 400000},
                   {&uneven, 249, 99600000},  // truncated
                   {&uneven, 250, 100000001},  // the last frame keeps the true end
                   {&empty, 3, 0}};
    for (const auto& c : toTimes) EXPECT_EQ(VideoFramesToTime(c.frames, *c.file), c.time) << c.frames;

    Media media;
    CVideoFileList list(media);
    EXPECT_EQ(list.GetMeanFrameRate(), 0.0);  // nothing to divide by
    ASSERT_EQ(list.AddFile(u"a.avi", nullptr, TRUE), S_OK);
    EXPECT_DOUBLE_EQ(list.GetMeanFrameRate(), 250000.0);  // 25 frames in 1000 units
}

TEST(VideoFileList, EditedTimesApplyByFileAndARefusalPutsBackEveryFileAlreadySet) {
    Media media;
    CVideoFileList list(media);
    CVideoFileEntry* first = nullptr;
    CVideoFileEntry* second = nullptr;
    ASSERT_EQ(list.AddFile(u"a.avi", &first, TRUE), S_OK);
    ASSERT_EQ(list.AddFile(u"b.avi", &second, TRUE), S_OK);
    ASSERT_EQ(list.SetStartTime(IndexOf(list, second), 5000), S_OK);

    // The first file moved after the second (the list sorts again) and the second trimmed: each
    // entry gets its own values, the other's stay.
    std::vector<VideoFileTimes> initial = list.GetTimes();
    std::vector<VideoFileTimes> edited = initial;
    for (VideoFileTimes& t : edited) {
        if (t.entry == first) t.start = 9000;
        if (t.entry == second) t.trimIn = 100, t.trimOut = 900;
    }
    BOOL changed = FALSE;
    ASSERT_EQ(list.ApplyTimes(initial, edited, &changed), S_OK);
    EXPECT_TRUE(changed);
    EXPECT_EQ(list.GetAt(0), second);
    EXPECT_EQ(first->start, 9000);
    EXPECT_EQ(first->trimIn, 0);
    EXPECT_EQ(first->trimOut, 1000);
    EXPECT_EQ(second->start, 5000);
    EXPECT_EQ(second->trimIn, 100);
    EXPECT_EQ(second->trimOut, 900);
    ASSERT_EQ(list.ApplyTimes(list.GetTimes(), list.GetTimes(), &changed), S_OK);
    EXPECT_FALSE(changed);

    // A later file refused (each way its values can be wrong): the earlier one set in the same
    // apply is put back and the list saves as before.
    std::vector<BYTE> before;
    ASSERT_EQ(list.Save(&before), S_OK);
    const struct {
        int64_t start, in, out;
    } refused[] = {{-1, 0, 1000}, {0, 600, 500}, {0, 0, 1001}, {0, -1, 10}};
    for (const auto& r : refused) {
        initial = list.GetTimes();
        edited = initial;
        ASSERT_EQ(edited[0].entry, second);
        edited[0].start = 100, edited[0].trimIn = 0, edited[0].trimOut = 1000;
        edited[1].start = r.start, edited[1].trimIn = r.in, edited[1].trimOut = r.out;
        changed = TRUE;
        EXPECT_EQ(list.ApplyTimes(initial, edited, &changed), E_INVALIDARG) << r.start << " " << r.in << " " << r.out;
        EXPECT_FALSE(changed);
        std::vector<BYTE> after;
        ASSERT_EQ(list.Save(&after), S_OK);
        EXPECT_EQ(after, before) << r.start << " " << r.in << " " << r.out;
        EXPECT_EQ(second->start, 5000);
        EXPECT_EQ(second->trimIn, 100);
    }
}
