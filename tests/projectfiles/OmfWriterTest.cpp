// The OMF writer read back through the program's OMF toolkit and the import's walk: clips, times,
// names and every sample, with the audio in the file or in media files beside it; a disk that
// fills at any point leaves no new file and the old one whole; media files named by a locator are
// found only beside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/File.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "projectfiles/omf/OmfFixtureToolkit.h"
#include "projectfiles/omf/OmfImport.h"
#include "projectfiles/omf/OmfWriter.h"
#include "tests/projectfiles/OmfFixtureWriter.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<BYTE>;

// Frame f, channel c of media m: a pattern no two media or frames share.
BYTE PatternByte(size_t m, LONG f, LONG c, LONG b) { return BYTE(m * 37 + f * 7 + c * 3 + b + (f >> 8)); }

OmfWriteMedia PatternMedia(size_t index, const char16_t* name, LONG frames, LONG bits, LONG channels) {
    OmfWriteMedia m;
    m.name = name;
    m.rate = 44100;
    m.bits = bits;
    m.channels = channels;
    m.frames = frames;
    const LONG bytes = (bits + 7) / 8;
    m.read = [index, bytes, channels](LONG first, LONG count, BYTE* out) {
        for (LONG f = 0; f < count; ++f)
            for (LONG c = 0; c < channels; ++c)
                for (LONG b = 0; b < bytes; ++b) *out++ = PatternByte(index, first + f, c, b);
        return true;
    };
    return m;
}

Bytes Expected(const OmfWriteMedia& m) {
    Bytes out(size_t(m.frames) * m.channels * ((m.bits + 7) / 8));
    m.read(0, m.frames, out.data());
    return out;
}

// Two tracks: the first with a clip at 0 and one after a gap, the second with one clip that starts
// inside its media and another overlapping it (the later one gives way), and one past its media.
OmfWriteProject TwoTracks() {
    OmfWriteProject p;
    p.title = u"Mix";
    p.rate = 44100;
    p.media.push_back(PatternMedia(0, u"Kick", 30000, 16, 1));
    p.media.push_back(PatternMedia(1, u"Snare", 20000, 24, 2));
    p.media.push_back(PatternMedia(2, u"Pad", 50000, 16, 2));
    p.media.push_back(PatternMedia(3, u"Bell", 1000, 8, 1));
    OmfWriteTrack a;
    a.name = u"Drums";
    a.clips = {{0, 0, 0, 30000}, {1, 44100, 0, 20000}};
    OmfWriteTrack b;
    b.name = u"Keys";
    b.clips = {{3, 100000, 0, 5000}, {2, 1000, 500, 40000}, {2, 21000, 0, 30000}};
    p.tracks = {a, b};
    return p;
}

struct Read {
    std::unique_ptr<IOmfFile> file;
    OmfArrangement arrangement;
};

LONG ReadBack(const std::string& path, Read* out) {
    COmfFixtureToolkit kit;
    EXPECT_EQ(kit.BeginSession(), kOmfOk);
    LONG code = kit.OpenFile(TalvoWidePath(path).c_str(), nullptr, &out->file);
    if (code == kOmfOk) code = COMF::ReadArrangement(*out->file, 44100, &out->arrangement);
    return code;
}

Bytes MediaBytes(IOmfMedia& media) {
    const OmfMediaInfo& i = media.GetInfo();
    Bytes out(size_t(i.samples) * i.channels * ((i.bits + 7) / 8));
    EXPECT_EQ(media.ReadFrames(0, i.samples, out.data()), kOmfOk);
    return out;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OmfWriter, WhatIsWrittenReadsBackAsTheSameClipsTimesAndSamples) {
    for (const BOOL packaged : {TRUE, FALSE}) {
        SCOPED_TRACE(packaged ? "packaged" : "beside");
        talvotest::TempDir dir;
        const std::string path = dir.file("Mix.omf");
        const OmfWriteProject project = TwoTracks();
        OmfWriteOptions options;
        options.packagedAudio = packaged;
        ASSERT_EQ(WriteOmfFile(TalvoWidePath(path).c_str(), project, options), kOmfWriteOk);
        LONG num = 0, den = 0, bits = 0;
        EXPECT_TRUE(IsOmfFile(TalvoWidePath(path).c_str(), &num, &den, &bits));
        EXPECT_EQ(num, 44100);
        EXPECT_EQ(bits, 24);
        const std::vector<std::string> files =
            packaged ? std::vector<std::string>{"Mix.omf"}
                     : std::vector<std::string>{"Mix Audio 1.omf", "Mix Audio 2.omf", "Mix Audio 3.omf", "Mix Audio 4.omf",
                                                "Mix.omf"};
        EXPECT_EQ(FilesIn(dir.path()), files);
        Read r;
        ASSERT_EQ(ReadBack(path, &r), kOmfOk);
        const OmfArrangement& a = r.arrangement;
        EXPECT_EQ(a.tracks, 2);
        EXPECT_TRUE(a.missing.empty());
        ASSERT_EQ(a.trackNames.size(), 2u);
        EXPECT_EQ(a.trackNames[0], CString(u"Drums"));
        EXPECT_EQ(a.trackNames[1], CString(u"Keys"));
        // Worked by hand: the Pad clip at 1000 plays media 500..40500; the second Pad clip asked
        // for 21000 (30000 long) gives way to 41000 and plays its media from 20000 on for the
        // 10000 left; the Bell clip at 100000 holds only its 1000 frames.
        struct Want {
            LONG track;
            const char16_t* name;
            LONGLONG position, mediaStart, length;
        };
        const Want want[] = {{0, u"Kick", 0, 0, 30000},   {0, u"Snare", 44100, 0, 20000}, {1, u"Pad", 1000, 500, 40000},
                             {1, u"Pad", 41000, 20000, 10000}, {1, u"Bell", 100000, 0, 1000}};
        ASSERT_EQ(a.placements.size(), std::size(want));
        for (size_t i = 0; i < std::size(want); ++i) {
            SCOPED_TRACE(i);
            const OmfPlacement& p = a.placements[i];
            EXPECT_EQ(p.track, want[i].track);
            EXPECT_EQ(p.position, want[i].position);
            EXPECT_EQ(p.mediaStart, want[i].mediaStart);
            EXPECT_EQ(p.length, want[i].length);
            ASSERT_LT(p.media, a.media.size());
            ASSERT_NE(a.media[p.media].mob, nullptr);
            EXPECT_EQ(a.media[p.media].mob->name, CString(want[i].name));
        }
        // Each media whole, byte for byte, in its own format.
        ASSERT_EQ(a.media.size(), 4u);
        const char16_t* order[] = {u"Kick", u"Snare", u"Pad", u"Bell"};
        for (size_t m = 0; m < a.media.size(); ++m) {
            SCOPED_TRACE(m);
            size_t index = 0;
            while (index < 4 && a.media[m].mob->name != CString(order[index])) ++index;
            ASSERT_LT(index, 4u);
            const OmfMediaInfo& info = a.media[m].media->GetInfo();
            EXPECT_EQ(info.bits, project.media[index].bits);
            EXPECT_EQ(info.channels, project.media[index].channels);
            EXPECT_EQ(info.rateNum, 44100);
            EXPECT_TRUE(MediaBytes(*a.media[m].media) == Expected(project.media[index]));
        }
    }
}

// A disk that fills at any byte of the file, or of a media file beside it, leaves the folder as it
// was: no half file, no media file, the old OMF whole.
TEST(OmfWriter, AFullDiskLeavesNoHalfFileAndTheOldOneWhole) {
    const struct {
        BOOL packaged;
        ULONGLONG allowed;
    } cases[] = {{TRUE, 0}, {TRUE, 10}, {TRUE, 40}, {TRUE, 300}, {TRUE, 70000}, {TRUE, 150000},
                 {FALSE, 0}, {FALSE, 30}, {FALSE, 60000}, {FALSE, 100}, {FALSE, 150000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.allowed) + (c.packaged ? " packaged" : " beside"));
        talvotest::TempDir dir;
        const std::string path = dir.file("Mix.omf");
        {
            std::ofstream old(path, std::ios::binary);
            old << "the old file";
        }
        OmfWriteOptions options;
        options.packagedAudio = c.packaged;
        talvotest::SetWriteFaultForNewFiles(c.allowed);
        CString failed;
        const LONG code = WriteOmfFile(TalvoWidePath(path).c_str(), TwoTracks(), options, &failed);
        talvotest::ClearFaultForNewFiles();
        EXPECT_EQ(code, kOmfWriteFailed);
        EXPECT_FALSE(failed.IsEmpty());
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Mix.omf"});
        EXPECT_EQ(ReadFile(path), "the old file");
    }
}

TEST(OmfWriter, AMediaThatCannotBeReadWritesNothing) {
    talvotest::TempDir dir;
    const std::string path = dir.file("Mix.omf");
    OmfWriteProject project = TwoTracks();
    project.media[2].read = [](LONG first, LONG, BYTE*) { return first < 16384; };
    for (const BOOL packaged : {TRUE, FALSE}) {
        OmfWriteOptions options;
        options.packagedAudio = packaged;
        EXPECT_EQ(WriteOmfFile(TalvoWidePath(path).c_str(), project, options), kOmfWriteBadMedia);
        EXPECT_TRUE(FilesIn(dir.path()).empty());
    }
    project.media[2].bits = 12;
    EXPECT_EQ(WriteOmfFile(TalvoWidePath(path).c_str(), project, OmfWriteOptions{}), kOmfWriteBadMedia);
    EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A locator leads only to a file beside the OMF: its folders are dropped, so "../m.omf" is looked
// for beside the file and a media file in the folder above is never read.
TEST(OmfWriter, ALocatorFindsMediaOnlyBesideTheFile) {
    talvotest::TempDir dir;
    std::filesystem::create_directories(dir.file("inner"));
    auto [mob, media] = omffix::Master(1, "Take1", 44100, 1, 100);
    omffix::Media alone = media;
    media.embedded = false;
    media.pcm.clear();
    media.locators = {{"UNXL", "../m.omf"}};
    ASSERT_TRUE(omffix::Save(dir.file("inner/x.omf"), omffix::Write({mob}, {media})));
    ASSERT_TRUE(omffix::Save(dir.file("m.omf"), omffix::Write({}, {alone})));
    {
        Read r;
        ASSERT_EQ(ReadBack(dir.file("inner/x.omf"), &r), kOmfOk);
        EXPECT_TRUE(r.arrangement.media.empty());
        EXPECT_EQ(r.arrangement.missing.size(), 1u);
    }
    ASSERT_TRUE(omffix::Save(dir.file("inner/m.omf"), omffix::Write({}, {alone})));
    Read r;
    ASSERT_EQ(ReadBack(dir.file("inner/x.omf"), &r), kOmfOk);
    ASSERT_EQ(r.arrangement.media.size(), 1u);
    EXPECT_TRUE(r.arrangement.missing.empty());
    EXPECT_TRUE(MediaBytes(*r.arrangement.media[0].media) == Bytes(alone.pcm.begin(), alone.pcm.end()));
}

}  // namespace
