// The track icon library against pictures ImageMagick makes and files it reads back: the master and
// variants of a picture at pixels worked out by hand, equal pictures stored once, a picture that
// cannot be read leaving the old icon, the chunk and the old bag read back or refused whole, the
// project's bag replaced only when the new one is whole, masters written back only inside the
// icons folder, and undo snapshots that keep their pictures across a save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/icons/IconManager.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "platform/win/NativePath.h"
#include "tests/app/ThreeTrackProject.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kBlack = RGB(0, 0, 0);
constexpr COLORREF kNormal = RGB(10, 20, 30), kSelected = RGB(40, 50, 60);

COLORREF Colours(int index) {
    switch (index) {
    case 221: return kNormal;
    case 223: return kSelected;
    case 78: return RGB(1, 2, 3);
    case 60: return RGB(4, 5, 6);
    }
    return RGB(128, 128, 128);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TrackIcons : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(talvotest::HaveCommand("convert"), "ImageMagick's convert is not installed");
        folder = dir.file("icons");
        std::filesystem::create_directories(folder);
        picture = dir.file("pic.bmp");
        ASSERT_TRUE(talvotest::RunTool("convert -size 200x100 xc:red -fill blue -draw \"rectangle 150,0 199,99\" BMP3:" +
                                       picture).Ok());
    }
    CIconManager::Settings Settings(int large = 48) {
        CIconManager::Settings s;
        s.large = large;
        s.folder = TalvoWidePath(folder).c_str();
        s.screenColour = [this](int i) { return colourOf ? colourOf(i) : Colours(i); };
        return s;
    }
    static CString Wide(const std::string& native) { return CString(TalvoWidePath(native).c_str()); }
    const CIconBitmap* Bitmap(const CIconManager& m, LONG track, int kind) { return m.FindTrackBitmap(track, kind, -1); }

    talvotest::TempDir dir;
    std::string folder, picture;
    std::function<COLORREF(int)> colourOf;
};

TEST_F(TrackIcons, APictureGivesItsMasterAndVariantsAtTheComputedPixels) {
    TALVO_REQUIRE_COMMAND("ffprobe");
    CIconManager m(Settings());
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(picture), 1));
    const CIconBitmap* master = Bitmap(m, 1, CIconManager::kMaster);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(96, master->Width());
    ASSERT_EQ(96, master->Height());
    // 200 x 100 fits as 96 x 48 at row 24 between black bands; blue begins at 150 / 200 * 96 = 72.
    const struct {
        int x, y;
        COLORREF c;
    } masterPixels[] = {{48, 0, kBlack}, {48, 23, kBlack}, {48, 24, kRed}, {20, 48, kRed},   {71, 48, kRed},
                        {72, 48, kBlue}, {90, 48, kBlue},  {48, 71, kRed}, {48, 72, kBlack}, {48, 95, kBlack}};
    for (const auto& p : masterPixels) EXPECT_EQ(p.c, master->GetPixel(p.x, p.y)) << p.x << "," << p.y;
    // The large variants: the master halved onto the kind's background, red (the picture's first
    // pixel) keyed out, black bands kept.
    const struct {
        int kind;
        COLORREF background;
    } variants[] = {{CIconManager::kLarge, kNormal}, {CIconManager::kLargeSelected, kSelected}};
    for (const auto& v : variants) {
        const CIconBitmap* b = Bitmap(m, 1, v.kind);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(48, b->Width());
        EXPECT_EQ(kBlack, b->GetPixel(24, 5));
        EXPECT_EQ(v.background, b->GetPixel(10, 24));
        EXPECT_EQ(kBlue, b->GetPixel(45, 24));
        EXPECT_EQ(kBlack, b->GetPixel(24, 40));
    }
    EXPECT_EQ(32, Bitmap(m, 1, CIconManager::kSmall)->Width());
    EXPECT_EQ(15, Bitmap(m, 1, CIconManager::kTiny)->Width());
    EXPECT_EQ(15, Bitmap(m, 1, CIconManager::kTinyAlt)->Height());
    EXPECT_EQ(m.GetIconSize(CIconManager::kMaster).cx, 1);
    EXPECT_EQ(m.GetIconSize(10).cy, 1);

    // The master's file, as another program reads it.
    TALVO_REQUIRE_TOOL(talvotest::HaveCommand("identify"), "ImageMagick's identify is not installed");
    const std::vector<BYTE> bytes = master->ToBmpFile();
    EXPECT_EQ(27702u, bytes.size());  // 288 bytes a row
    const std::string out = dir.file("master.bmp");
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const auto info = talvotest::RunTool("identify -format \"%w %h %m\" " + out);
    ASSERT_TRUE(info.Ok());
    EXPECT_EQ("96 96 BMP", info.out.substr(0, 9));
    {  // the file's own depth, not its colours'
        const auto format = talvotest::RunTool("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 " + out);
        EXPECT_EQ("bgr24", format.out.substr(0, 5));
    }
    const auto pixels =
        talvotest::RunTool("convert " + out + " -format \"%[hex:p{48,10}] %[hex:p{20,48}] %[hex:p{90,48}]\" info:");
    ASSERT_TRUE(pixels.Ok());
    EXPECT_EQ("000000 FF0000 0000FF", pixels.out.substr(0, 20));
}

// A picture of the master's size whose rows come in equal pairs (as a master grown from a picture
// half its height has them), its first pixel's colour keyed out: each large variant's pixel is the
// mean of a 2 x 2 block of the keyed canvas, rounded half up, on either background.
TEST_F(TrackIcons, VariantsOfRepeatedRowsAreTheMeansOfTheKeyedBlocks) {
    constexpr int kSide = CIconManager::kMasterSide;
    const auto colourAt = [](int x, int y) {
        const int r = y / 2;
        return RGB(BYTE((x * 5 + r * 3 + 1) % 256), BYTE((x * 7 + r * 11 + 2) % 256), BYTE((x * 3 + r * 13 + 3) % 256));
    };
    CIconBitmap picture(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) picture.SetPixel(x, y, colourAt(x, y));
    // The key shows elsewhere too: a run in the middle of a row pair.
    for (int x = 40; x < 52; ++x)
        for (int y : {30, 31}) picture.SetPixel(x, y, colourAt(0, 0));
    CIconManager m(Settings());
    ASSERT_EQ(S_OK, m.SetTrackIconFromBitmap(picture, u"pairs.bmp", 1));
    for (const auto& [kind, background] : {std::pair{CIconManager::kLarge, kNormal}, {CIconManager::kLargeSelected, kSelected}}) {
        const CIconBitmap* b = Bitmap(m, 1, kind);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(kSide / 2, b->Width());
        const auto canvas = [&](int x, int y) {
            const COLORREF c = picture.GetPixel(x, y);
            return c == colourAt(0, 0) ? background : c;
        };
        int wrong = 0;
        for (int y = 0; y < kSide / 2; ++y)
            for (int x = 0; x < kSide / 2; ++x) {
                int sum[3] = {0, 0, 0};
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const COLORREF c = canvas(2 * x + dx, 2 * y + dy);
                        sum[0] += GetRValue(c), sum[1] += GetGValue(c), sum[2] += GetBValue(c);
                    }
                const COLORREF want = RGB(BYTE((sum[0] + 2) / 4), BYTE((sum[1] + 2) / 4), BYTE((sum[2] + 2) / 4));
                if (b->GetPixel(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "kind " << kind << " at " << x << "," << y << ": " << std::hex << b->GetPixel(x, y)
                                  << " for " << want;
            }
        EXPECT_EQ(wrong, 0) << "kind " << kind;
        // The keyed run shows the background whole.
        EXPECT_EQ(background, b->GetPixel(22, 15));
    }
}

TEST_F(TrackIcons, EqualPicturesAreStoredOnceAndBadFilesKeepTheOldIcon) {
    CIconManager m(Settings());
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(picture), 1));
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(picture), 2));
    EXPECT_EQ(7u, m.Icons().size());
    EXPECT_EQ(m.Tracks().at(1), m.Tracks().at(2));
    ASSERT_EQ(S_OK, m.CopyTrackIcons(1, 5));
    EXPECT_EQ(m.Tracks().at(1), m.Tracks().at(5));
    EXPECT_EQ(1, m.CopyTrackIcons(9, 6));

    const CIconManager::KindMap before = m.Tracks().at(1);
    const std::string damaged = dir.file("bad.bmp"), empty = dir.file("empty.bmp");
    std::vector<uint8_t> bytes = ReadFile(picture);
    bytes.resize(bytes.size() / 2);
    std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(empty, std::ios::binary).flush();
    const struct {
        std::string path;
        HRESULT result;
    } cases[] = {{dir.file("missing.bmp"), CIconManager::kFileMissing},
                 {damaged, CIconManager::kFileUnreadable},
                 {empty, CIconManager::kFileUnreadable}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, m.SetTrackIconFromFile(Wide(c.path), 1)) << c.path;
        EXPECT_EQ(before, m.Tracks().at(1)) << c.path;
    }
    EXPECT_EQ(E_INVALIDARG, m.SetTrackIconFromFile(Wide(picture), -1));
    // Dropped icons go at the next purge.
    m.RemoveTrackIcons(1);
    m.RemoveTrackIcons(2);
    m.RemoveTrackIcons(5);
    m.PurgeUnusedIcons();
    EXPECT_TRUE(m.Icons().empty());
    EXPECT_FALSE(m.HasAssignments());
}

TEST_F(TrackIcons, TheChunkReadsBackAndADamagedOneLeavesTheLibraryAsItWas) {
    CIconManager m(Settings());
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(picture), 3));
    std::vector<BYTE> chunk, again;
    ASSERT_EQ(S_OK, m.SaveChunk(&chunk));
    ASSERT_EQ(S_OK, m.SaveChunk(&again));
    EXPECT_EQ(chunk, again);

    CIconManager back(Settings());
    ASSERT_EQ(S_OK, back.LoadChunk(chunk.data(), chunk.size()));
    EXPECT_EQ(m.Tracks(), back.Tracks());
    ASSERT_EQ(m.Icons().size(), back.Icons().size());
    for (const auto& [id, record] : m.Icons()) {
        const auto& other = back.Icons().at(id);
        EXPECT_TRUE(record.bitmap->SamePixels(*other.bitmap)) << id;
        EXPECT_EQ(record.fileName, other.fileName);
        EXPECT_EQ(record.transparent, other.transparent);
    }
    EXPECT_EQ(m.Colours(), back.Colours());

    // Cut anywhere, or with a size field made huge: refused, and the library keeps what it had.
    CIconManager target(Settings());
    ASSERT_EQ(S_OK, target.SetTrackIconFromFile(Wide(picture), 8));
    const auto tracks = target.Tracks();
    for (size_t cut : {size_t(0), size_t(10), size_t(40), chunk.size() / 3, chunk.size() - 30, chunk.size() - 1}) {
        EXPECT_TRUE(FAILED(target.LoadChunk(chunk.data(), cut))) << cut;
        EXPECT_EQ(tracks, target.Tracks()) << cut;
    }
    // The first entry's BITMAP (the master's) follows its two names.
    std::vector<BYTE> patched = chunk;
    const char name[] = "pic.bmp";
    const auto at = std::search(patched.begin(), patched.end(), name, name + 7) - patched.begin() + 520 + 12;
    ASSERT_LT(size_t(at), patched.size());
    ASSERT_EQ(0x20, patched[size_t(at)]);  // 288 bytes a row
    for (BYTE value : {BYTE(0x21), BYTE(0x00)}) {
        patched[size_t(at)] = value;  // bytes a row that disagree with the width
        EXPECT_TRUE(FAILED(target.LoadChunk(patched.data(), patched.size())));
        EXPECT_EQ(tracks, target.Tracks());
    }
    patched = chunk;
    patched[size_t(at) - 4 + 3] = 0x7F;  // a height beyond any picture
    EXPECT_TRUE(FAILED(target.LoadChunk(patched.data(), patched.size())));
    EXPECT_EQ(tracks, target.Tracks());
}

TEST_F(TrackIcons, TheProjectBagHoldsExactlyTheChunkAndAFailedLoadKeepsIt) {
    ThreeTrackProject p;
    p.Make();
    CIconManager m(Settings());
    CSeqBagSet* bags = p.doc->GetSeq()->GetBagSet();
    ASSERT_NE(bags, nullptr);
    // A library without icons still writes its bag, and reads back empty.
    ASSERT_EQ(S_OK, m.Save(p.doc->GetSeq()));
    CSeqBag* bag = nullptr;
    ASSERT_TRUE(bags->Find(CIconManager::kBagName, &bag));
    ASSERT_EQ(S_OK, m.Load(p.doc->GetSeq(), FALSE));
    EXPECT_TRUE(m.Tracks().empty());

    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(picture), 2));
    ASSERT_EQ(S_OK, m.Save(p.doc->GetSeq()));
    std::vector<BYTE> chunk;
    ASSERT_EQ(S_OK, m.SaveChunk(&chunk));
    ASSERT_TRUE(bags->Find(CIconManager::kBagName, &bag));
    EXPECT_EQ(chunk, std::vector<BYTE>(bag->GetData(), bag->GetData() + bag->GetSize()));

    CIconManager other(Settings());
    ASSERT_EQ(S_OK, other.Load(p.doc->GetSeq(), FALSE));
    EXPECT_EQ(m.Tracks(), other.Tracks());
    // A bag that cannot be read stays for the next save, and the library loses nothing.
    std::vector<BYTE> cut(chunk.begin(), chunk.begin() + long(chunk.size() / 2));
    ASSERT_TRUE(bag->SetData(cut.data(), DWORD(cut.size())));
    EXPECT_EQ(E_FAIL, other.Load(p.doc->GetSeq(), FALSE));
    EXPECT_EQ(m.Tracks(), other.Tracks());
    ASSERT_TRUE(bags->Find(CIconManager::kBagName, &bag));
    EXPECT_EQ(cut.size(), bag->GetSize());
    bags->Remove(CIconManager::kBagName, TRUE);
    EXPECT_EQ(E_UNEXPECTED, other.Load(p.doc->GetSeq(), FALSE));
    EXPECT_TRUE(other.Tracks().empty());  // a project without icons
}

TEST_F(TrackIcons, MastersAreWrittenBackOnlyInsideTheIconsFolder) {
    const std::string sub = folder + "/drums";
    std::filesystem::create_directories(sub);
    const std::string inside = sub + "/Kick.bmp";
    std::filesystem::copy_file(picture, inside);
    CIconManager m(Settings());
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(inside), 1));
    EXPECT_EQ(CString(u"drums\\"), m.GetIconSubfolder(1));
    std::filesystem::remove(inside);
    // Names as a crafted project might hold them.
    const char16_t* names[][2] = {{u"..\\", u"up.bmp"},      {u"", u"..\\up2.bmp"}, {u"C:\\", u"drive.bmp"},
                                  {u"\\", u"root.bmp"},      {u"", u"a/b.bmp"},     {u"x\\..\\..\\", u"deep.bmp"}};
    LONG track = 10;
    for (const auto& n : names) {
        CIconManager::ICON_RECORD r;
        r.subFolder = n[0];
        r.fileName = n[1];
        r.bitmap = std::make_shared<CIconBitmap>(96, 96);
        r.bitmap->SetPixel(0, 0, RGB(BYTE(track), 0, 0));  // each its own picture
        m.AssignIcon(track++, r, CIconManager::kMaster);
    }
    m.ExportMasterFiles();
    ASSERT_TRUE(std::filesystem::exists(inside));
    const auto written = ReadFile(inside);
    EXPECT_EQ(27702u, written.size());
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.is_regular_file()) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"Kick.bmp", "pic.bmp"}), files);
}

TEST_F(TrackIcons, SnapshotsKeepTheirPicturesAcrossASaveAndRestoreEitherWay) {
    ThreeTrackProject p;
    p.Make();
    CIconManager m(Settings());
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(picture), 1));
    const CIconManager::State before = m.Capture({1, 2});
    const std::string other = dir.file("green.bmp");
    ASSERT_TRUE(talvotest::RunTool("convert -size 40x40 xc:green BMP3:" + other).Ok());
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(other), 1));
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(other), 2));
    // The save purges the old pictures from the library; the snapshot still has them.
    ASSERT_EQ(S_OK, m.Save(p.doc->GetSeq()));
    const CIconManager::State after = m.Capture({1, 2});
    m.RestoreState(before);
    EXPECT_EQ(kRed, Bitmap(m, 1, CIconManager::kMaster)->GetPixel(20, 48));
    EXPECT_EQ(0u, m.Tracks().count(2));
    m.RestoreState(after);
    EXPECT_EQ(RGB(0, 128, 0), Bitmap(m, 2, CIconManager::kMaster)->GetPixel(20, 48));
    m.RestoreState(before);
    EXPECT_EQ(kRed, Bitmap(m, 1, CIconManager::kMaster)->GetPixel(20, 48));
}

// The old bag: one 24 x 24 icon in GetBitmapBits order with its two pair lists.
std::vector<BYTE> LegacyBag(int side, COLORREF top, COLORREF rest, uint32_t widthBytes = 0) {
    std::vector<BYTE> b;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
    };
    const uint32_t stride = widthBytes ? widthBytes : (uint32_t(side) * 3 + 3) & ~3u;
    put32(1068 + stride * uint32_t(side));
    put32(4);  // icon id
    const char16_t name[] = u"old.bmp";
    for (int i = 0; i < 260; ++i) {
        const char16_t c = i < 7 ? name[i] : 0;
        b.push_back(BYTE(c)), b.push_back(BYTE(c >> 8));
    }
    b.resize(b.size() + 520, 0);
    for (uint32_t v : {0u, uint32_t(side), uint32_t(side), stride}) put32(v);
    b.push_back(1), b.push_back(0), b.push_back(24), b.push_back(0);
    put32(0);
    for (int y = 0; y < side; ++y)
        for (uint32_t x = 0; x < stride; ++x) {
            const COLORREF c = y < side / 2 ? top : rest;
            const uint32_t channel = x % 3;
            b.push_back(x >= uint32_t(side) * 3 ? 0 : channel == 0 ? GetBValue(c) : channel == 1 ? GetGValue(c) : GetRValue(c));
        }
    put32(8), put32(7), put32(4);  // track 7, icon 4
    put32(8), put32(7), put32(4);
    return b;
}

TEST_F(TrackIcons, TheOldBagBecomesMastersAndVariantsAndADamagedOneStays) {
    ThreeTrackProject p;
    p.Make();
    CSeqBagSet* bags = p.doc->GetSeq()->GetBagSet();
    auto addBag = [&](const std::vector<BYTE>& bytes) {
        CSeqBag* bag = CSeqBag::Create();
        bag->SetName(CIconManager::kLegacyBagName);
        ASSERT_TRUE(bag->SetData(bytes.data(), DWORD(bytes.size())));
        ASSERT_TRUE(bags->Add(bag));
    };
    CIconManager m(Settings());
    // A width that disagrees with the bytes a row: refused, the bag kept.
    addBag(LegacyBag(24, kBlue, kRed, 80));
    EXPECT_TRUE(FAILED(m.Load(p.doc->GetSeq(), FALSE)));
    CSeqBag* bag = nullptr;
    EXPECT_TRUE(bags->Find(CIconManager::kLegacyBagName, &bag));
    EXPECT_TRUE(m.Tracks().empty());
    bags->Remove(CIconManager::kLegacyBagName, TRUE);

    addBag(LegacyBag(24, kBlue, kRed));
    ASSERT_EQ(S_OK, m.Load(p.doc->GetSeq(), FALSE));
    EXPECT_FALSE(bags->Find(CIconManager::kLegacyBagName, &bag));
    ASSERT_EQ(7u, m.Tracks().at(7).size());  // master and six variants
    const CIconBitmap* master = Bitmap(m, 7, CIconManager::kMaster);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(kBlue, master->GetPixel(48, 10));  // the top half, upright
    EXPECT_EQ(kRed, master->GetPixel(48, 80));
    // Blue, the first pixel, is keyed out of the variants.
    EXPECT_EQ(kNormal, Bitmap(m, 7, CIconManager::kLarge)->GetPixel(24, 5));
    EXPECT_EQ(kRed, Bitmap(m, 7, CIconManager::kLarge)->GetPixel(24, 40));
}

TEST_F(TrackIcons, ALoadBringsVariantsToTheCurrentSizesAndColours) {
    CIconManager m(Settings());
    ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(picture), 1));

    ThreeTrackProject p;
    p.Make();
    ASSERT_EQ(S_OK, m.Save(p.doc->GetSeq()));
    CIconManager larger(Settings(64));
    ASSERT_EQ(S_OK, larger.Load(p.doc->GetSeq(), FALSE));
    EXPECT_EQ(64, Bitmap(larger, 1, CIconManager::kLarge)->Width());
    EXPECT_EQ(64, Bitmap(larger, 1, CIconManager::kLargeSelected)->Height());
    EXPECT_EQ(32, Bitmap(larger, 1, CIconManager::kSmall)->Width());

    // Other screen colours: only the kinds of the changed colour are rendered again.
    colourOf = [](int i) { return i == 223 ? RGB(200, 0, 200) : Colours(i); };
    CIconManager recoloured(Settings());
    ASSERT_EQ(S_OK, recoloured.Load(p.doc->GetSeq(), FALSE));
    EXPECT_EQ(RGB(200, 0, 200), Bitmap(recoloured, 1, CIconManager::kLargeSelected)->GetPixel(10, 24));
    EXPECT_EQ(RGB(200, 0, 200), Bitmap(recoloured, 1, CIconManager::kSmallSelected)->GetPixel(6, 16));
    EXPECT_EQ(kNormal, Bitmap(recoloured, 1, CIconManager::kLarge)->GetPixel(10, 24));
    EXPECT_EQ(RGB(200, 0, 200), recoloured.Colours().at(CIconManager::kLargeSelected));
}

TEST_F(TrackIcons, DefaultsComeFromTheFolderAndAnUnreadableOneStaysEmpty) {
    ASSERT_EQ(0u, CIconManager::DefaultPoolSize());
    std::filesystem::copy_file(picture, folder + "/track_icon_midi_large.bmp");
    std::ofstream(folder + "/track_icon_audio_large.bmp") << "not a picture";
    {
        CIconManager m(Settings());
        EXPECT_EQ(7u, CIconManager::DefaultPoolSize());
        const CIconBitmap* midi = m.FindTrackBitmap(3, CIconManager::kMaster, CIconManager::kMidi);
        ASSERT_NE(midi, nullptr);
        EXPECT_EQ(kBlue, midi->GetPixel(90, 48));
        EXPECT_EQ(nullptr, m.FindTrackBitmap(3, CIconManager::kLarge, CIconManager::kAudio));
        // A track's own icon before the default.
        const std::string green = dir.file("green.bmp");
        ASSERT_TRUE(talvotest::RunTool("convert -size 40x40 xc:green BMP3:" + green).Ok());
        ASSERT_EQ(S_OK, m.SetTrackIconFromFile(Wide(green), 3));
        EXPECT_EQ(RGB(0, 128, 0), m.FindTrackBitmap(3, CIconManager::kMaster, CIconManager::kMidi)->GetPixel(48, 48));
    }
    EXPECT_EQ(0u, CIconManager::DefaultPoolSize());  // the last library takes the defaults with it
}

}  // namespace
