// A panel's block as projects, layouts and panel files carry it: title, modes, bound tracks,
// the widget tree and one picture table entry per distinct picture, read back as they were.
#include <gtest/gtest.h>

#include <vector>

#include "panels/Panel.h"
#include "panels/PanelValues.h"
#include "panels/SharedBitmap.h"
#include "panels/Widget.h"
#include "platform/mfc/MemFile.h"

namespace {

std::vector<BYTE> Bytes(CMemFile& file) {
    std::vector<BYTE> out(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(out.data(), static_cast<UINT>(out.size()));
    return out;
}

DWORD LeU32(const std::vector<BYTE>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24; }

CSharedBitmap Picture(int width) {
    // A 24-bit picture, every pixel of colour 0x112233.
    const int row = ((24 * width + 31) / 32) * 4;
    std::vector<BYTE> b(54 + row * 2, 0);
    auto put = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put(10, 54), put(14, 40), put(18, static_cast<DWORD>(width)), put(22, 2);
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) b[54 + row * y + 3 * x] = 0x33, b[55 + row * y + 3 * x] = 0x22, b[56 + row * y + 3 * x] = 0x11;
    CMemFile file(b.data(), static_cast<UINT>(b.size()));
    CSharedBitmap picture;
    EXPECT_TRUE(picture.Load(&file));
    return picture;
}

struct PanelState : ::testing::Test {
    static void Tracks(CPanel& p, int count) {
        p.SetTrackSource([count](int index) { return index < count ? TRUE : FALSE; });
    }
};

TEST_F(PanelState, ABlockComesBackWithItsPicturesSharedOnce) {
    CPanel panel;
    Tracks(panel, 8);
    panel.SetTitle(u"AB");
    panel.SetModes(1, 0);
    panel.BindTrack(0);
    panel.BindTrack(2);
    panel.SetEdited(TRUE);
    const CSharedBitmap thumb = Picture(4);
    for (int i = 0; i < 2; ++i) {
        CWidget* s = CreateWidget(kWidgetSlider, &panel, panel.Root());
        s->SetPosition(10 + 30 * i, 10, 20, 100);
        s->GetControl()->SetBitmapA(thumb);
        s->SetSource(i == 0 ? u"a" : u"b = a / 2");
    }
    CWidget* image = CreateWidget(kWidgetImage, &panel, panel.Root());
    image->GetControl()->SetBitmapB(Picture(6));

    CMemFile block;
    ASSERT_TRUE(panel.SaveState(&block));
    EXPECT_FALSE(panel.IsEdited());
    const std::vector<BYTE> bytes = Bytes(block);
    // The title: length 2, then A and B with their halves exchanged.
    EXPECT_EQ(LeU32(bytes, 0), 2u);
    EXPECT_EQ(bytes[4], 0x14);
    EXPECT_EQ(bytes[5], 0x24);
    EXPECT_EQ(LeU32(bytes, 6 + 44), 1u);
    EXPECT_EQ(LeU32(bytes, 6 + 84), 2u);
    EXPECT_EQ(LeU32(bytes, 6 + 88), 0u);
    EXPECT_EQ(LeU32(bytes, 6 + 92), 2u);
    // The root's record length tells where the picture table starts: two entries, not three.
    const size_t tree = 6 + 88 + 8;
    const size_t table = tree + 20 + LeU32(bytes, tree + 16);
    EXPECT_EQ(LeU32(bytes, table), 2u);

    CPanel other;
    Tracks(other, 2);  // the project has lost its third track
    CMemFile in(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    ASSERT_TRUE(other.LoadState(&in, static_cast<DWORD>(bytes.size()), FALSE));
    EXPECT_EQ(other.GetTitle(), u"AB");
    EXPECT_EQ(other.GetRecordMode(), 1u);
    EXPECT_EQ(other.BoundTracks(), std::vector<DWORD>{0});
    const auto& children = other.Root()->Children();
    ASSERT_EQ(children.size(), 3u);
    const CSharedBitmap& a = children[0]->GetControl()->GetBitmapA();
    EXPECT_EQ(a.GetWidth(), 4);
    EXPECT_EQ(a.PixelAt(3, 1), 0x112233u);
    EXPECT_EQ(children[1]->GetControl()->GetBitmapA().GetIdentity(), a.GetIdentity());
    EXPECT_EQ(children[2]->GetControl()->GetBitmapB().GetWidth(), 6);
    other.FindVariable(u"a")->SetValue(100, TRUE, nullptr, FALSE);
    EXPECT_EQ(children[1]->GetValue(), 50);
}

TEST_F(PanelState, WithoutTracksOrWidgetPartTheWidgetsStay) {
    CPanel panel;
    Tracks(panel, 4);
    CWidget* kept = CreateWidget(kWidgetKnob, &panel, panel.Root());
    ASSERT_NE(kept, nullptr);
    // An empty title, the header with no tracks, nothing after it.
    std::vector<BYTE> bytes(4 + 88, 0);
    CMemFile in(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_TRUE(panel.LoadState(&in, static_cast<DWORD>(bytes.size()), TRUE));
    EXPECT_EQ(panel.Root()->Children().size(), 1u);

    // A layout keeps the panel's own bindings and clears its edited flag.
    panel.BindTrack(3);
    panel.SetEdited(TRUE);
    bytes[4 + 52] = 1;
    bytes[4 + 84] = 1;
    bytes.insert(bytes.end(), {1, 0, 0, 0});
    CMemFile layout(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_TRUE(panel.LoadState(&layout, static_cast<DWORD>(bytes.size()), TRUE));
    EXPECT_EQ(panel.BoundTracks(), std::vector<DWORD>{3});
    EXPECT_FALSE(panel.IsEdited());
    EXPECT_TRUE(panel.Root()->Children().empty());  // tracks came with the block: the panel was emptied
}

TEST_F(PanelState, EveryCutOfABlockIsRefusedCleanly) {
    CPanel panel;
    Tracks(panel, 4);
    panel.SetTitle(u"Mixer");
    panel.BindTrack(1);
    CWidget* s = CreateWidget(kWidgetSlider, &panel, panel.Root());
    s->GetControl()->SetBitmapA(Picture(3));
    s->MainAction().Setup(0xB0, u"1", u"7", u"vol", 0, 0);
    CMemFile block;
    ASSERT_TRUE(panel.SaveState(&block));
    const std::vector<BYTE> bytes = Bytes(block);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CPanel other;
        Tracks(other, 4);
        std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        CMemFile in(part.data(), static_cast<UINT>(part.size()));
        // A cut that ends exactly after the tracks is a block without widgets, which is whole.
        const BOOL ok = other.LoadState(&in, static_cast<DWORD>(part.size()), FALSE);
        EXPECT_EQ(ok != FALSE, cut == 4 + 5 + 88 + 4) << cut;
    }
    // A size larger than what is there is refused too.
    CMemFile in(const_cast<BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    CPanel other;
    EXPECT_FALSE(other.LoadState(&in, static_cast<DWORD>(bytes.size() + 1), FALSE));
}

}  // namespace
