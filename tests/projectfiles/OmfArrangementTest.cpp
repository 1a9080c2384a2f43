// The OMF toolkit's fixture reader and the import's walk of mobs into clips on project tracks,
// with positions computed by hand from the edit rates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "projectfiles/omf/OmfFixtureToolkit.h"
#include "projectfiles/omf/OmfImport.h"
#include "tests/projectfiles/OmfFixtureWriter.h"
#include "tests/support/TempDir.h"

namespace {

using omffix::Bytes;
using omffix::Clip;
using omffix::Filler;
using omffix::Sequence;

std::unique_ptr<IOmfFile> Parse(const Bytes& b, LONG* code = nullptr) {
    std::unique_ptr<IOmfFile> file;
    const LONG c = ParseOmfFixture(b.data(), b.size(), &file);
    if (code) *code = c;
    return file;
}

// A composition of one sound track at 25/1 over master mobs of 48000 Hz stereo media.
struct Composition {
    std::vector<omffix::Mob> mobs;
    std::vector<omffix::Media> media;
    void AddMaster(int id, const std::string& name, uint32_t frames) {
        auto [m, d] = omffix::Master(id, name, 48000, 2, frames);
        mobs.push_back(m);
        media.push_back(d);
    }
    void AddTrack(omffix::Seg sequence, const std::string& name = "Gtr", uint32_t num = 25, uint32_t den = 1, int composition = 0) {
        if (mobs.empty() || !mobs.front().composition) {
            omffix::Mob c;
            c.composition = true;
            c.uid = omffix::MakeUid(900 + composition);
            c.name = "Edit";
            mobs.insert(mobs.begin(), c);
        }
        omffix::Track t;
        t.label = uint32_t(mobs.front().tracks.size() + 1);
        t.num = num;
        t.den = den;
        t.name = name;
        t.segment = std::move(sequence);
        mobs.front().tracks.push_back(t);
    }
    Bytes Bytes_() const { return omffix::Write(mobs, media); }
};

// The arrangement points into the file, which the fixture keeps open.
std::unique_ptr<IOmfFile> g_open;
LONG Arrange(const Bytes& b, OmfArrangement* a, LONG rate = 44100) {
    LONG code = 0;
    g_open.reset();
    g_open = Parse(b, &code);
    if (!g_open) return code;
    return COMF::ReadArrangement(*g_open, rate, a);
}

TEST(OmfPositions, EditUnitsBecomeProjectSamples) {
    struct Case {
        LONGLONG n;
        LONG num, den, rate;
        LONGLONG samples;
    } cases[] = {
        {50, 25, 1, 44100, 88200},          // 2 s
        {30, 2997, 100, 48000, 48048},      // 30 frames of 29.97: 30 x 100 x 48000 / 2997
        {44100, 44100, 1, 44100, 44100},    // the project's own rate: as it stands
        {96000, 48000, 1, 44100, 88200},
        {7, 25, 0, 44100, 12348},           // a denominator of 0 counts as 1
        {1ll << 40, 1, 1, 44100, 0x7FFFFFFF},  // beyond a project's reach: saturated
    };
    for (const Case& c : cases)
        EXPECT_EQ(OmfToProjectSamples(c.n, c.num, c.den, c.rate), c.samples) << c.n << " at " << c.num << "/" << c.den;
}

TEST(OmfArrangement, ClipFillerClipLandAtTheSummedEditRatePositions) {
    Composition f;
    f.AddMaster(1, "Take1", 96000);
    f.AddMaster(2, "Take2", 96000);
    // 50 units (2 s) of Take1, 25 of filler, 25 of Take2 from its 10th unit, on two tracks.
    f.AddTrack(Sequence({Clip(omffix::MakeUid(1), 50), Filler(25), Clip(omffix::MakeUid(2), 25, 10)}), "Gtr");
    f.AddTrack(Sequence({Filler(50), Clip(omffix::MakeUid(1), 10)}), "Bass");
    OmfArrangement a;
    ASSERT_EQ(Arrange(f.Bytes_(), &a), kOmfOk);
    EXPECT_EQ(a.tracks, 2);
    ASSERT_EQ(a.placements.size(), 3u);
    struct Want {
        LONG track;
        LONGLONG position, mediaStart, length;
        size_t media;
    } want[] = {
        {0, 0, 0, 88200, 0},
        {0, 88200 + 44100, 17640, 44100, 1},
        {1, 88200, 0, 17640, 0},  // the same media again: extracted once
    };
    for (size_t i = 0; i < 3; ++i) {
        const OmfPlacement& p = a.placements[i];
        EXPECT_EQ(p.track, want[i].track) << i;
        EXPECT_EQ(p.position, want[i].position) << i;
        EXPECT_EQ(p.mediaStart, want[i].mediaStart) << i;
        EXPECT_EQ(p.length, want[i].length) << i;
        EXPECT_EQ(p.media, want[i].media) << i;
    }
    EXPECT_EQ(a.media.size(), 2u);
    ASSERT_EQ(a.trackNames.size(), 2u);
    EXPECT_EQ(a.trackNames[0], CString(u"Gtr"));
    EXPECT_EQ(a.trackNames[1], CString(u"Bass"));
    EXPECT_EQ(a.smpteFormat, -1);
}

TEST(OmfArrangement, ATransitionBecomesACutAtItsCutPoint) {
    // In samples (edit rate 44100/1 in a 44100 project), the transition
    // length 20, cut point 10.
    Composition f;
    f.AddMaster(1, "A", 1000);
    f.AddMaster(2, "B", 1000);
    f.AddTrack(Sequence({Clip(omffix::MakeUid(1), 100), omffix::Transition(20, 10), Clip(omffix::MakeUid(2), 100, 5)}), "T",
               44100);
    OmfArrangement a;
    ASSERT_EQ(Arrange(f.Bytes_(), &a), kOmfOk);
    ASSERT_EQ(a.placements.size(), 2u);
    // Without the transition: A [0, 100), B at 100 from media 5. With it: A ends 10 early,
    // B starts 10 earlier, its media 10 later, and ends where the sequence says (100 + 100 - 20).
    EXPECT_EQ(a.placements[0].position, 0);
    EXPECT_EQ(a.placements[0].length, 90);
    EXPECT_EQ(a.placements[1].position, 90);
    EXPECT_EQ(a.placements[1].mediaStart, 15);
    EXPECT_EQ(a.placements[1].length, 90);
    EXPECT_EQ(a.placements[1].position + a.placements[1].length, 180);

    // After a filler the position moves back by (length - cut point) and nothing is trimmed; a
    // filler after a transition loses the cut point.
    Composition g;
    g.AddMaster(1, "A", 1000);
    g.AddTrack(Sequence({Filler(100), omffix::Transition(20, 5), Clip(omffix::MakeUid(1), 50), omffix::Transition(10, 4),
                         Filler(30), Clip(omffix::MakeUid(1), 10)}),
               "T", 44100);
    ASSERT_EQ(Arrange(g.Bytes_(), &a), kOmfOk);
    ASSERT_EQ(a.placements.size(), 2u);
    EXPECT_EQ(a.placements[0].position, 85);
    EXPECT_EQ(a.placements[0].mediaStart, 5);
    // 45 after the first cut point, then 6 (10 - 4) lost at its end to the second transition:
    // it ends at 124, and the filler, 4 shorter, takes it to 150.
    EXPECT_EQ(a.placements[0].length, 39);
    EXPECT_EQ(a.placements[0].position + a.placements[0].length, 124);
    EXPECT_EQ(a.placements[1].position, 124 + 26);
}

TEST(OmfArrangement, TimecodeTracksSetTheSmpteFormat) {
    struct Case {
        uint16_t fps;
        bool drop;
        uint32_t num, den;
        LONG format;
    } cases[] = {
        {24, false, 24, 1, 0}, {25, true, 25, 1, 1}, {30, true, 2997, 100, 4}, {30, false, 2997, 100, 5},
        {30, true, 30, 1, 2},  {30, false, 30, 1, 3},
    };
    for (const Case& c : cases) {
        Composition f;
        f.AddMaster(1, "A", 100);
        f.AddTrack(Sequence({Clip(omffix::MakeUid(1), 1)}), "S");
        f.AddTrack(Sequence({omffix::Timecode(108000, c.fps, c.drop)}, omffix::kTimecodeData), "TC", c.num, c.den);
        OmfArrangement a;
        ASSERT_EQ(Arrange(f.Bytes_(), &a), kOmfOk);
        EXPECT_EQ(a.smpteFormat, c.format) << c.fps << (c.drop ? " drop " : " ") << c.num << "/" << c.den;
        EXPECT_EQ(a.smpteOffset, 108000);
        EXPECT_EQ(a.timecodeTracks, 1);
        EXPECT_EQ(a.tracks, 1);  // the timecode track takes no project track
    }
}

TEST(OmfArrangement, NestedMaterialIsTrimmedToTheClipsWindow) {
    Composition f;
    f.AddMaster(1, "A", 10000);
    f.AddMaster(2, "B", 10000);
    // The nested composition: A over [0, 40), B over [40, 100) of its timeline (units at 25/1).
    omffix::Mob nested;
    nested.composition = true;
    nested.uid = omffix::MakeUid(500);
    nested.name = "Nested";
    omffix::Track nt;
    nt.label = 7;
    nt.segment = Sequence({Clip(omffix::MakeUid(1), 40), Clip(omffix::MakeUid(2), 60)});
    nested.tracks.push_back(nt);
    // The outer track shows units [30, 50) of it at unit 10.
    f.AddTrack(Sequence({Filler(10), Clip(nested.uid, 20, 30, 7), Filler(5), Clip(omffix::MakeUid(1), 5)}), "Out");
    f.mobs.push_back(nested);
    OmfArrangement a;
    ASSERT_EQ(Arrange(f.Bytes_(), &a), kOmfOk);
    const LONGLONG u = 1764;  // samples a unit
    ASSERT_EQ(a.placements.size(), 3u);
    // A's part [30, 40) at 10, B's part [40, 50) at 20, then A after the window and the filler.
    EXPECT_EQ(a.placements[0].position, 10 * u);
    EXPECT_EQ(a.placements[0].mediaStart, 30 * u);
    EXPECT_EQ(a.placements[0].length, 10 * u);
    EXPECT_EQ(a.placements[1].position, 20 * u);
    EXPECT_EQ(a.placements[1].mediaStart, 0);
    EXPECT_EQ(a.placements[1].length, 10 * u);
    EXPECT_EQ(a.placements[2].position, 35 * u);
    for (const OmfPlacement& p : a.placements) EXPECT_EQ(p.track, 0);
    // Only a top-level composition: the nested one is not imported again on a track of its own.
    EXPECT_EQ(a.tracks, 1);

    // A composition that names itself is not entered again.
    Composition loop;
    loop.AddMaster(1, "A", 100);
    loop.AddTrack(Sequence({Clip(omffix::MakeUid(900), 10, 0, 1), Clip(omffix::MakeUid(1), 10)}), "L");
    ASSERT_EQ(Arrange(loop.Bytes_(), &a), kOmfOk);
    ASSERT_EQ(a.placements.size(), 1u);
    EXPECT_EQ(a.placements[0].position, 10 * u);
}

TEST(OmfArrangement, MasterMobsOnlyGiveOneTrackEachAtTimeZero) {
    std::vector<omffix::Mob> mobs;
    std::vector<omffix::Media> media;
    for (int i = 1; i <= 2; ++i) {
        auto [m, d] = omffix::Master(i, "Take" + std::to_string(i), 48000, 2, 96000, "T" + std::to_string(i));
        mobs.push_back(m);
        media.push_back(d);
    }
    OmfArrangement a;
    ASSERT_EQ(Arrange(omffix::Write(mobs, media), &a), kOmfOk);
    EXPECT_EQ(a.tracks, 2);
    ASSERT_EQ(a.placements.size(), 2u);
    for (LONG i = 0; i < 2; ++i) {
        EXPECT_EQ(a.placements[size_t(i)].track, i);
        EXPECT_EQ(a.placements[size_t(i)].position, 0);
        // 2 s of 48000 Hz media at the project's 44100.
        EXPECT_EQ(a.placements[size_t(i)].length, 88200);
        EXPECT_EQ(a.media[a.placements[size_t(i)].media].mob->name, CString(i == 0 ? u"Take1" : u"Take2"));
    }
}

struct Handler final : COMFMissingFileHandler {
    std::vector<std::pair<std::string, BOOL>> asked;
    std::string answer;
    LONG AskForFile(const CString& fileName, LONG* mode, BOOL first, CString* path) override {
        asked.push_back({Utf16ToUtf8(fileName.GetString()), first});
        if (answer.empty()) {
            *mode = 2;  // stop asking
            return -1;
        }
        *path = TalvoWidePath(answer).c_str();
        return 0;
    }
};

TEST(OmfArrangement, MediaThatCannotBeFoundIsListedAndFoundMediaIsRead) {
    talvotest::TempDir dir;
    Composition f;
    f.AddMaster(1, "Here", 100);
    f.AddMaster(2, "Gone", 100);
    f.AddMaster(3, "Elsewhere", 100);
    f.media[1].embedded = false;
    f.media[1].locators = {{"MACL", "Mac:gone.aif"}, {"UNXL", "/x/gone.wav"}, {"WINL", "C:\\media\\gone.wav"}};
    // No media record at all for the third: only the callback can find it.
    omffix::Media elsewhere = f.media[2];
    f.media.pop_back();
    f.AddTrack(Sequence({Clip(omffix::MakeUid(2), 25), Clip(omffix::MakeUid(1), 25), Clip(omffix::MakeUid(3), 25)}));
    const std::string path = dir.file("x.omf");
    ASSERT_TRUE(omffix::Save(path, f.Bytes_()));
    const std::string other = dir.file("other.omf");
    ASSERT_TRUE(omffix::Save(other, omffix::Write({}, {elsewhere})));

    for (bool found : {false, true}) {
        Handler handler;
        if (found) handler.answer = other;
        COmfFixtureToolkit kit;
        ASSERT_EQ(kit.BeginSession(), kOmfOk);
        // Through the import's probe road the toolkit asks the handler the probe is given.
        LONG num = 0, den = 0, bits = 0;
        EXPECT_TRUE(ProbeOmfFile(TalvoWidePath(path).c_str(), &num, &den, &bits, &kit, nullptr, &handler));
        EXPECT_EQ(num, 48000);
        EXPECT_EQ(bits, 16);
        // The Windows locator before the others; a media without any by its mob's name; after an
        // answer of mode 2 nobody is asked again.
        if (found) {
            ASSERT_EQ(handler.asked.size(), 2u);
            EXPECT_EQ(handler.asked[1].first, "Elsewhere");
            EXPECT_FALSE(handler.asked[1].second);
        } else {
            ASSERT_EQ(handler.asked.size(), 1u);
        }
        EXPECT_EQ(handler.asked[0].first, "C:\\media\\gone.wav");
        EXPECT_TRUE(handler.asked[0].second);
        std::unique_ptr<IOmfFile> file;
        // Read with a callback that forwards to the handler the way the import does.
        struct Forward final : IOmfMissingMedia {
            Handler* h;
            LONG mode = 0;
            BOOL first = TRUE;
            BOOL FindMedia(const std::vector<OmfLocator>& l, const CString& n, CString* p) override {
                CString name = l.empty() ? n : l[0].path;
                const BOOL was = first;
                first = FALSE;
                return mode != 2 && h->AskForFile(name, &mode, was, p) >= 0;
            }
        } forward;
        forward.h = &handler;
        ASSERT_EQ(kit.OpenFile(TalvoWidePath(path).c_str(), &forward, &file), kOmfOk);
        OmfArrangement a;
        ASSERT_EQ(COMF::ReadArrangement(*file, 44100, &a), kOmfOk);
        // The missing clip takes its place in time: the next starts after it.
        ASSERT_EQ(a.placements.size(), found ? 2u : 1u);
        EXPECT_EQ(a.placements[0].position, 44100);
        if (found) {
            EXPECT_EQ(a.placements[1].position, 88200);
            EXPECT_EQ(a.media[a.placements[1].media].media->GetInfo().samples, 100);
            ASSERT_EQ(a.missing.size(), 1u);
        } else {
            ASSERT_EQ(a.missing.size(), 2u);
            EXPECT_EQ(a.missing[1], CString(u"Elsewhere"));  // no locator: the mob's name
        }
        EXPECT_EQ(a.missing[0], CString(u"C:\\media\\gone.wav"));
        file.reset();
        kit.EndSession();
    }
}

TEST(OmfArrangement, LocatorsNameTheFileInTheirOrderOfPreference) {
    auto L = [](const char* k, const char16_t* p) {
        OmfLocator l;
        l.kind = DWORD(BYTE(k[0])) | DWORD(BYTE(k[1])) << 8 | DWORD(BYTE(k[2])) << 16 | DWORD(BYTE(k[3])) << 24;
        l.path = p;
        return l;
    };
    struct Case {
        std::vector<OmfLocator> locators;
        const char16_t* name;
    } cases[] = {
        {{L("TXTL", u"t.wav"), L("MACL", u"m.wav"), L("DOSL", u"d.wav")}, u"d.wav"},
        {{L("NETL", u"file://host/media/My%20Take%2B1.wav"), L("MACL", u"m.wav")}, u"My Take+1.wav"},
        {{L("MACL", u"m.wav"), L("TXTL", u"t.wav")}, u"m.wav"},
        {{L("WINL", u""), L("UNXL", u"/u.wav")}, u"/u.wav"},
        {{L("ABCD", u"x.wav")}, u""},
    };
    for (const Case& c : cases) EXPECT_EQ(PreferredOmfLocatorName(c.locators), CString(c.name)) << Utf16ToUtf8(c.name);
}

TEST(OmfArrangement, ACancelledProgressEndsTheWalk) {
    Composition f;
    f.AddMaster(1, "A", 100);
    f.AddTrack(Sequence({Clip(omffix::MakeUid(1), 1)}));
    f.AddTrack(Sequence({Clip(omffix::MakeUid(1), 1)}));
    struct Decline final : IOmfImportNotices {
        int calls = 0;
        BOOL Progress(LONG, LONG) override { return ++calls < 2; }
        void Message(DWORD, const CString&, const CString&) override {}
    } decline;
    LONG code = 0;
    auto file = Parse(f.Bytes_(), &code);
    ASSERT_TRUE(file);
    OmfArrangement a;
    EXPECT_EQ(COMF::ReadArrangement(*file, 44100, &a, &decline), 209);
    EXPECT_EQ(a.tracks, 1);
}

TEST(OmfFixtureReader, DamagedFilesAreRefusedWithoutReadingPastTheirBytes) {
    Composition f;
    f.AddMaster(1, "Take", 64);
    f.AddTrack(Sequence({Clip(omffix::MakeUid(1), 2), Filler(1), omffix::Transition(1, 0), Clip(omffix::MakeUid(1), 1)}));
    const Bytes good = f.Bytes_();
    LONG code = -1;
    ASSERT_TRUE(Parse(good, &code));
    ASSERT_EQ(code, kOmfOk);
    // Every cut of the file: refused, as damaged or (once the trailer is gone) as no OMF file.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        EXPECT_FALSE(Parse(cut, &code)) << n;
        EXPECT_NE(code, kOmfOk) << n;
    }
    // Fields set to what the bytes cannot hold.
    const size_t firstRecord = 16;
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        Bytes b = good;
        for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
        return b;
    };
    const size_t mobBody = firstRecord + 8;
    const size_t tracks = mobBody + 12 + 2 + 4;  // uid, name "Edit"
    const Bytes cases[] = {
        patched(8, {2, 0, 0, 0}),                       // version 2
        patched(12, {0xFF, 0xFF, 0xFF, 0x7F}),          // a record count past the bytes
        patched(firstRecord + 4, {0xFF, 0xFF, 0, 0}),   // a record size past the end
        patched(tracks, {0xFF, 0xFF}),                  // a track count past the record
        patched(tracks + 2 + 4, {0, 0, 0, 0}),          // an edit rate of 0
        // The track: label, rate, origin, name "Gtr", then the sequence's class, kind, length
        // and component count.
        patched(tracks + 2 + 12 + 8 + 5 + 2 + 8, {0xFF, 0xFF, 0xFF, 0x0F}),  // a component count past the record
        patched(tracks + 2 + 12 + 8 + 5 + 2 + 7, {0xFF}),  // the sequence's length negative (top byte)
        patched(tracks + 2 + 12 + 8 + 5, {9}),              // a class no reader knows
    };
    int i = 0;
    for (const Bytes& b : cases) {
        EXPECT_FALSE(Parse(b, &code)) << i;
        EXPECT_EQ(code, kOmfErrBadData) << i;
        ++i;
    }
    // PCM shorter than the media's frames need.
    Composition s;
    s.AddMaster(1, "Take", 64);
    s.media[0].pcm.resize(s.media[0].pcm.size() - 2);
    EXPECT_FALSE(Parse(s.Bytes_(), &code));
    EXPECT_EQ(code, kOmfErrBadData);
    // Segments nested deeper than the reader goes.
    omffix::Seg deep = Filler(1);
    for (int d = 0; d < 70; ++d) deep = Sequence({deep});
    Composition n;
    n.AddMaster(1, "Take", 4);
    n.AddTrack(deep);
    EXPECT_FALSE(Parse(n.Bytes_(), &code));
    EXPECT_EQ(code, kOmfErrBadData);
}

TEST(OmfFixtureReader, ARealContainerIsRecognisedAndRefusedAsAToolkitError) {
    talvotest::TempDir dir;
    // Bytes of another layout ending in the container's trailer, as a real OMF file does.
    Bytes real(4096, 0x5A);
    const Bytes t = omffix::Trailer();
    real.insert(real.end(), t.begin(), t.end());
    const std::string omf = dir.file("real.OMF"), wav = dir.file("real.wav"), plain = dir.file("plain.omf");
    ASSERT_TRUE(omffix::Save(omf, real));
    ASSERT_TRUE(omffix::Save(wav, real));
    ASSERT_TRUE(omffix::Save(plain, Bytes(4096, 0x5A)));
    EXPECT_TRUE(IsOmfFile(TalvoWidePath(omf).c_str(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(IsOmfFile(TalvoWidePath(wav).c_str(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(IsOmfFile(TalvoWidePath(plain).c_str(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(IsOmfFile(TalvoWidePath(dir.file("none.omf")).c_str(), nullptr, nullptr, nullptr));
    // The probe fails, so the figures are the defaults.
    LONG num = 0, den = 0, bits = -1;
    EXPECT_TRUE(IsOmfFile(TalvoWidePath(omf).c_str(), &num, &den, &bits));
    EXPECT_EQ(num, 44100);
    EXPECT_EQ(den, 1);
    EXPECT_EQ(bits, 0);

    // A fixture passes the same test and its probe gives the highest rate and largest size.
    auto [a, am] = omffix::Master(1, "A", 44100, 1, 10);
    auto [b, bm] = omffix::Master(2, "B", 96000, 2, 10);
    bm.bits = 24;
    bm.pcm.resize(10 * 2 * 3);
    const std::string fixture = dir.file("x.OMF");
    ASSERT_TRUE(omffix::Save(fixture, omffix::Write({a, b}, {am, bm})));
    EXPECT_TRUE(IsOmfFile(TalvoWidePath(fixture).c_str(), &num, &den, &bits));
    EXPECT_EQ(num, 96000);
    EXPECT_EQ(den, 1);
    EXPECT_EQ(bits, 24);

    COmfFixtureToolkit kit;
    std::unique_ptr<IOmfFile> file;
    EXPECT_EQ(kit.OpenFile(TalvoWidePath(omf).c_str(), nullptr, &file), kOmfErrNoSession);
    kit.BeginSession();
    EXPECT_EQ(kit.OpenFile(TalvoWidePath(omf).c_str(), nullptr, &file), kOmfErrContainer);
    EXPECT_FALSE(file);
    const std::string text = Utf16ToUtf8(kit.GetErrorText(kOmfErrContainer).GetString());
    EXPECT_NE(text.find("only the fixture form"), std::string::npos) << text;
    EXPECT_EQ(Utf16ToUtf8(kit.GetErrorText(kOmfErrNoMedia).GetString()), "OMFI_ERR: Cannot locate media data");
    kit.EndSession();
}

}  // namespace
