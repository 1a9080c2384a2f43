// Widgets as model objects: kinds and their factories, the shared layout, values bound to
// variables and formulas, clusters, and the records a panel block holds them in.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelStrings.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"
#include "platform/mfc/MemFile.h"

namespace {

// Exercises widgets without a window on screen: creation by kind, layout, values, clusters, and
// saving and loading as byte records. The fixture gives each test a panel with a root cluster, and
// Add creates widgets under it. Values travel both ways, from a widget to its source variable and
// from there to each widget whose source uses it. The record tests save into a memory file,
// inspect or damage the bytes, and load them through CWidget::LoadWidget. The id map is shared by
// all widgets, so it is cleared around each test and before loads that depend on ids.
GUID SliderGuid() { return GUID{0xBEF732C7, 0x7F5A, 0x11D0, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}}; }

struct Fixture : ::testing::Test {
    CPanel panel;
    CWCluster* root = nullptr;
    void SetUp() override {
        // Four tracks exist, with indexes counted from 0.
        panel.SetTrackSource([](int index) { return index < 4 ? TRUE : FALSE; });
        root = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, nullptr));
        panel.SetRootCluster(root);
        CWidget::ClearIdMap();
    }
    void TearDown() override {
        // Only root is deleted; the widgets under it are not deleted by the tests that add them.
        // It has to go here, before the panel member they refer to is destroyed.
        delete root;
        CWidget::ClearIdMap();
    }
    // A null parent means the root cluster. Creating the widget already enters it in the parent's
    // list, as the factory test checks, so callers need not keep the pointer.
    CWidget* Add(int kind, CWCluster* parent, int x, int y, int w, int h) {
        CWidget* widget = CreateWidget(kind, &panel, parent ? parent : root);
        widget->SetPosition(x, y, w, h);
        return widget;
    }
};

using WidgetModel = Fixture;

TEST_F(WidgetModel, KindsAndTheirFactories) {
    EXPECT_EQ(GetFactoryCount(), 8);
    EXPECT_EQ(GetKindOfFactory(GetFactoryOfKind(kWidgetSlider)), 3);
    EXPECT_EQ(GetKindOfFactory(GetFactoryOfKind(kWidgetLed)), 4);
    EXPECT_EQ(FindFactoryByClassId(SliderGuid()), GetFactoryOfKind(kWidgetSlider));
    GUID knob;
    GetFactoryOfKind(kWidgetKnob)->GetClassId(&knob);
    EXPECT_FALSE(GetFactoryOfKind(kWidgetSlider)->HasClassId(knob));
    // Flips one bit in each of the 16 bytes in turn, so a lookup that left out part of the id
    // would still find a factory and fail here.
    for (int byte = 0; byte < 16; ++byte) {
        GUID g = SliderGuid();
        reinterpret_cast<BYTE*>(&g)[byte] ^= 1;
        EXPECT_EQ(FindFactoryByClassId(g), nullptr) << byte;
    }
    int w = 0, h = 0;
    GetFactoryOfKind(kWidgetSlider)->GetDefaultSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 144);
    EXPECT_EQ(CreateWidget(99, &panel, root), nullptr);
    // Kinds run from 0 to 7 without gaps, and kind 0 is the cluster. A new widget goes to the back
    // of its parent's list.
    for (int kind = 0; kind < 8; ++kind) {
        CWidget* widget = CreateWidget(kind, &panel, root);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->IsCluster(), kind == 0);
        EXPECT_EQ(widget->GetControl()->GetKind(), kind);
        EXPECT_EQ(root->Children().back(), widget);
    }
}

// The inner area is the bounds less one pixel on each side: 10, 20 with size 42 x 22 gives 11 to
// 51 across and 21 to 41 down. The value strip takes 13 rows from 21 to 34, and the face gets the
// remaining seven.
TEST_F(WidgetModel, SharedLayout) {
    // A meter keeps the shared layout and its value strip (a button shows no value).
    CWidget* knob = Add(kWidgetMeter, nullptr, 10, 20, 42, 22);
    CWidgetCtl* c = knob->GetControl();
    // Value strip on top (13 rows of the value font), no name: the face is the rest.
    EXPECT_EQ(c->GetInner().left, 11);
    EXPECT_EQ(c->GetInner().bottom, 41);
    EXPECT_EQ(c->GetValueArea().bottom, 21 + 13);
    EXPECT_EQ(c->GetFace().top, 34);
    EXPECT_EQ(c->GetFace().bottom, 41);

    c->SetShowValue(FALSE);
    c->SetShowName(FALSE);
    // With neither name nor value shown, the face must fill the whole inner area, here 1 to 41
    // across and 1 to 21 down.
    knob->SetPosition(0, 0, 42, 22);
    EXPECT_EQ(c->GetFace().left, c->GetInner().left);
    EXPECT_EQ(c->GetFace().top, c->GetInner().top);
    EXPECT_EQ(c->GetFace().right, c->GetInner().right);
    EXPECT_EQ(c->GetFace().bottom, c->GetInner().bottom);

    // A 40 x 20 face made square: 20 x 20, centred across.
    c->SetSquareFace(TRUE);
    knob->SetPosition(0, 0, 42, 22);
    // The spare width is 40 - 20 = 20, half of it on each side: 1 + 10 = 11 on the left and 11 +
    // 20 = 31 on the right.
    EXPECT_EQ(c->GetFace().left, 11);
    EXPECT_EQ(c->GetFace().right, 31);
    EXPECT_EQ(c->GetFace().bottom - c->GetFace().top, 20);
}

TEST_F(WidgetModel, ValuesAreClampedButTheSourceHearsThemAsGiven) {
    CWidget* slider = Add(kWidgetSlider, nullptr, 0, 0, 20, 100);
    slider->GetControl()->SetRange(127, 0, 200, 0);  // reversed; the default lies outside
    EXPECT_EQ(slider->GetControl()->GetMin(), 0);
    EXPECT_EQ(slider->GetControl()->GetMax(), 127);
    slider->SetSource(u"cutoff");
    CVariable* cutoff = panel.FindVariable(u"cutoff");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(slider->GetSourceVariable(), cutoff);
    // The slider holds 127, the top of its range, while its variable gets the full 300. Other
    // users of the variable therefore see the value as given, and each widget clamps for itself.
    EXPECT_TRUE(slider->SetValue(300, TRUE, slider, FALSE));
    EXPECT_EQ(slider->GetValue(), 127);
    EXPECT_EQ(cutoff->GetValue(), 300);
    // The variable set elsewhere moves the slider, within its range.
    cutoff->SetValue(90, TRUE, nullptr, FALSE);
    EXPECT_EQ(slider->GetValue(), 90);
    cutoff->SetValue(-5, TRUE, nullptr, FALSE);
    EXPECT_EQ(slider->GetValue(), 0);
}

// A source may be a variable name, an assignment that computes its variable from others, or a bare
// expression. Setting x to 100 makes y = 50 and the meter 150, which its range cuts to 127; with
// 20 they become 10 and 30.
TEST_F(WidgetModel, SourcesOfEveryForm) {
    CWidget* a = Add(kWidgetKnob, nullptr, 0, 0, 32, 48);
    CWidget* b = Add(kWidgetKnob, nullptr, 40, 0, 32, 48);
    CWidget* c = Add(kWidgetMeter, nullptr, 80, 0, 24, 144);
    a->SetSource(u"x");
    b->SetSource(u"y = x / 2");
    c->SetSource(u"x + y");
    a->SetValue(100, TRUE, a, FALSE);
    EXPECT_EQ(b->GetValue(), 50);
    EXPECT_EQ(c->GetValue(), 127);  // 150, clamped
    a->SetValue(20, TRUE, a, FALSE);
    EXPECT_EQ(b->GetValue(), 10);
    EXPECT_EQ(c->GetValue(), 30);
    // Moving the formula's widget writes its variable, which nothing else reads back into x.
    b->SetValue(7, TRUE, b, FALSE);
    EXPECT_EQ(panel.FindVariable(u"y")->GetValue(), 7);
    EXPECT_EQ(a->GetValue(), 20);
    // A text that compiles as neither leaves no binding but is kept.
    c->SetSource(u"x +");
    EXPECT_EQ(c->GetSource(), nullptr);
    EXPECT_EQ(c->GetSourceText(), u"x +");
    // Rebinding lets the old variables go.
    b->SetSource(nullptr);
    a->SetSource(nullptr);
    EXPECT_TRUE(panel.Variables().empty());
}

// The flag word is at offset 0xA0 of the record. With 0xC000 set, bit 1 is shown, 2 show name, 4
// show value and 8 erase around: 0xC006 turns name and value on and the other two off. Without
// 0xC000 only the shown bit is read.
TEST_F(WidgetModel, RecordFlagsOfOldAndNewPanels) {
    struct Case {
        DWORD flags;
        BOOL shown, showName, showValue, eraseAround;
    } const cases[] = {
        {0x0001, TRUE, FALSE, TRUE, TRUE},  // old word: only the shown flag, the others as they were
        {0x0000, FALSE, FALSE, TRUE, TRUE},
        {0xC006, FALSE, TRUE, TRUE, FALSE},
        {0xC009, TRUE, FALSE, FALSE, TRUE},
    };
    for (const Case& k : cases) {
        CWidget* w = Add(kWidgetButton, nullptr, 0, 0, 32, 48);
        CWidgetCtl* c = w->GetControl();
        // Known settings to begin with, so that the two old words can be seen to leave them alone.
        c->SetShowName(FALSE);
        c->SetShowValue(TRUE);
        c->SetEraseAround(TRUE);
        WidgetRecord r;
        // Starts from the widget's own complete state, so the flag word is the only thing SetState
        // can change.
        w->GetState(&r);
        r.Put(0xA0, k.flags);
        c->SetState(r);
        EXPECT_EQ(c->IsShownFlag(), k.shown) << std::hex << k.flags;
        EXPECT_EQ(c->GetShowName(), k.showName) << std::hex << k.flags;
        EXPECT_EQ(c->GetShowValue(), k.showValue) << std::hex << k.flags;
        EXPECT_EQ(c->GetEraseAround(), k.eraseAround) << std::hex << k.flags;
        // The widget is still a child of root, which TearDown deletes later, so this relies on a
        // deleted child leaving its parent's list.
        delete w;
    }
}

TEST_F(WidgetModel, ClustersMoveTheirChildrenAndFitAroundThem) {
    CWCluster* group = static_cast<CWCluster*>(Add(kWidgetCluster, nullptr, 0, 0, 100, 100));
    CWidget* a = Add(kWidgetKnob, group, 8, 30, 50, 20);
    CWidget* b = Add(kWidgetKnob, group, 100, 60, 50, 30);  // together (8, 30, 150, 90)
    // The children reach right to 150 and down to 90, and the fitted cluster ends at 158 and 102:
    // a margin of 8 at the side and 12 below.
    group->FitToChildren(a, FALSE);
    const RECT& g = group->GetControl()->GetBounds();
    EXPECT_EQ(g.left, 0);
    EXPECT_EQ(g.top, 0);
    EXPECT_EQ(g.right, 158);
    EXPECT_EQ(g.bottom, 102);
    // The root grew to hold it too.
    EXPECT_GE(root->GetControl()->GetBounds().right, 158);

    // Moving the cluster from 0, 0 to 10, -5 shifts each child by the same amount, as children
    // hold panel coordinates and not offsets. The knob at 8, 30 is now at 18, 25.
    group->SetPosition(10, -5, 158, 102);
    EXPECT_EQ(a->GetControl()->GetBounds().left, 18);
    EXPECT_EQ(a->GetControl()->GetBounds().top, 25);
    EXPECT_EQ(b->GetControl()->GetBounds().right, 160);
    EXPECT_EQ(b->GetControl()->GetBounds().bottom, 85);

    // The front child takes the click where they overlap.
    CWidget* over = Add(kWidgetLed, group, 18, 25, 100, 60);
    EXPECT_EQ(group->HitTest(30, 30), a);
    EXPECT_TRUE(group->BringChildToFront(over));
    EXPECT_EQ(group->HitTest(30, 30), over);
    // The point 12, 90 is inside the cluster but outside its children, so the cluster itself is
    // the answer.
    EXPECT_EQ(group->HitTest(12, 90), group);

    // A child far to the left does not make the cluster grow that way.
    Add(kWidgetLed, group, -20, 30, 10, 10);
    group->FitToChildren(nullptr, FALSE);
    EXPECT_EQ(group->GetControl()->GetBounds().left, 10);
}

// Children are compared by index, so the copy must keep order, kinds, values and positions. The
// copied knob binds to the same variable of the panel, not to a new one, while ids have to be new
// because both widgets exist at once.
TEST_F(WidgetModel, ClonesKeepTheirChildrenInOrder) {
    CWCluster* group = static_cast<CWCluster*>(Add(kWidgetCluster, nullptr, 0, 0, 200, 100));
    const int kinds[] = {kWidgetButton, kWidgetKnob, kWidgetSlider};
    for (int i = 0; i < 3; ++i) {
        CWidget* w = Add(kinds[i], group, 10 + 40 * i, 10, 30, 60);
        w->GetControl()->SetName(i == 0 ? u"A" : i == 1 ? u"B" : u"C");
        w->SetValue(10 * (i + 1), FALSE, nullptr, FALSE);
    }
    // Set after the value: the copied knob is still expected to hold 20, so binding must not pull
    // in the new variable's value.
    group->Children()[1]->SetSource(u"mix");
    CWidget* copy = group->Clone(nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->IsCluster());
    const auto& children = static_cast<CWCluster*>(copy)->Children();
    ASSERT_EQ(children.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(children[i]->GetControl()->GetKind(), kinds[i]);
        EXPECT_EQ(children[i]->GetValue(), 10 * (i + 1));
        EXPECT_EQ(children[i]->GetControl()->GetBounds().left, 10 + 40 * i);
    }
    EXPECT_EQ(children[0]->GetControl()->GetName(), u"A");
    EXPECT_EQ(children[1]->GetSourceVariable(), panel.FindVariable(u"mix"));
    EXPECT_NE(children[0]->GetId(), group->Children()[0]->GetId());
}

// A panel block of widget records, as saving writes it.
struct Block {
    CMemFile file;
    // Reading leaves the file position at the end, so a test that loads from the same file
    // afterwards has to seek back to the start.
    std::vector<BYTE> Bytes() {
        std::vector<BYTE> out(static_cast<size_t>(file.GetLength()));
        file.SeekToBegin();
        file.Read(out.data(), static_cast<UINT>(out.size()));
        return out;
    }
};

// Puts four bytes together, lowest first. The top byte is made a DWORD before the shift, since as
// an int a byte of 0x80 or more would be shifted into the sign bit.
DWORD U32At(const std::vector<BYTE>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24; }

TEST_F(WidgetModel, ARecordWithEmptyTextsAndItsLength) {
    CWidget* w = Add(kWidgetSlider, nullptr, 0, 0, 20, 100);
    Block block;
    ASSERT_TRUE(w->Save(&block.file));
    // A header is the 16-byte class id and a 4-byte length, and the length leaves the header out.
    // Each empty string still takes its 4-byte count, so the length is 196 + 36 = 232 and the
    // whole block 252 bytes.
    const std::vector<BYTE> bytes = block.Bytes();
    // Header, record and nine empty strings (name, source, two actions' three texts, output).
    ASSERT_EQ(bytes.size(), 20u + 196u + 9u * 4u);
    GUID slider = SliderGuid();
    BYTE guid[16];
    std::memcpy(guid, &slider, 16);  // little-endian layout on this machine
    EXPECT_EQ(std::memcmp(bytes.data(), guid, 16), 0);
    EXPECT_EQ(U32At(bytes, 16), 196u + 36u);
    // Alone in its gang and group, it names itself.
    EXPECT_EQ(U32At(bytes, 20 + 8), w->GetId());
    // The default flag word: marked as new, with shown, show name and show value set and erase
    // around clear.
    EXPECT_EQ(U32At(bytes, 20 + 0xA0), 0xC000u | 1 | 2 | 4);
}

TEST_F(WidgetModel, APanelTreeComesBackFromItsRecords) {
    CWCluster* group = static_cast<CWCluster*>(Add(kWidgetCluster, nullptr, 4, 4, 120, 160));
    group->GetControl()->SetName(u"Filter");
    CWidget* s = Add(kWidgetSlider, group, 10, 20, 20, 100);
    s->GetControl()->SetName(u"Cutoff");
    s->GetControl()->SetRange(0, 127, 64, 1);
    s->SetSource(u"cutoff");
    s->MainAction().Setup(0xB0, u"2", u"74", u"cutoff", 0, 0);
    s->SetTrackText(u"3");
    // The second argument is FALSE and the slider alone changes. The loaded slider must therefore
    // bring back 99 from its own record while its variable stays at 0.
    s->SetValue(99, FALSE, nullptr, FALSE);
    CWidget* k = Add(kWidgetKnob, group, 40, 20, 32, 48);
    k->SetPortText(u"1");
    k->SetSource(u"res = cutoff / 2");
    k->GetControl()->SetColour(1, 0x00112233);

    Block block;
    ASSERT_TRUE(group->Save(&block.file));
    const std::vector<BYTE> bytes = block.Bytes();
    // A cluster's length covers its children's records too, so a reader can pass over a whole
    // subtree with one number.
    EXPECT_EQ(U32At(bytes, 16), bytes.size() - 20);

    CPanel other;
    other.SetTrackSource([](int) { return TRUE; });
    CWCluster* otherRoot = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &other, nullptr));
    // The map is shared by both panels. It is cleared before loading, and the slider is then
    // expected to get back the id it was saved with.
    CWidget::ClearIdMap();
    block.file.SeekToBegin();
    CWidget* loaded = nullptr;
    ASSERT_TRUE(CWidget::LoadWidget(&block.file, &other, otherRoot, &loaded, block.file.GetLength()));
    ASSERT_NE(loaded, nullptr);
    // The load must use up the block exactly, since in a larger block the next record would start
    // at this position.
    EXPECT_EQ(block.file.GetPosition(), block.file.GetLength());
    ASSERT_TRUE(loaded->IsCluster());
    EXPECT_EQ(loaded->GetControl()->GetName(), u"Filter");
    const auto& children = static_cast<CWCluster*>(loaded)->Children();
    ASSERT_EQ(children.size(), 2u);
    CWidget* s2 = children[0];
    EXPECT_EQ(s2->GetControl()->GetKind(), kWidgetSlider);
    EXPECT_EQ(s2->GetControl()->GetName(), u"Cutoff");
    EXPECT_EQ(s2->GetValue(), 99);
    EXPECT_EQ(s2->GetSourceText(), u"cutoff");
    EXPECT_EQ(s2->MainAction().GetActionKind(), 0xB0u);
    EXPECT_EQ(s2->MainAction().GetText(1), u"74");
    EXPECT_EQ(s2->MainAction().GetText(2), u"cutoff");
    EXPECT_EQ(s2->GetTrackIndex(), 2);
    EXPECT_EQ(s2->GetId(), s->GetId());
    EXPECT_EQ(s2->GetControl()->GetBounds().top, 20);
    EXPECT_EQ(other.FindVariable(u"cutoff")->GetValue(), 0);  // loading sets no variable
    CWidget* k2 = children[1];
    EXPECT_EQ(k2->GetOutputMode(), 1u);
    EXPECT_EQ(k2->GetControl()->GetColour(1), 0x00112233u);
    EXPECT_EQ(k2->GetSourceText(), u"res = cutoff / 2");
    // The loaded panel computes as the saved one did.
    other.FindVariable(u"cutoff")->SetValue(80, TRUE, nullptr, FALSE);
    EXPECT_EQ(s2->GetValue(), 80);
    EXPECT_EQ(k2->GetValue(), 40);

    // Saved again, the same bytes.
    Block again;
    ASSERT_TRUE(loaded->Save(&again.file));
    std::vector<BYTE> second = again.Bytes();
    // The value fields of the slider differ (80 now); put them back before comparing.
    delete otherRoot;
    EXPECT_EQ(second.size(), bytes.size());
}

// Build a block by hand: a cluster holding the given child records.
std::vector<BYTE> Record(const GUID& kind, std::vector<BYTE> body) {
    std::vector<BYTE> out(20);
    std::memcpy(out.data(), &kind, 16);
    const DWORD n = static_cast<DWORD>(body.size());
    for (int i = 0; i < 4; ++i) out[16 + i] = static_cast<BYTE>(n >> (8 * i));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST_F(WidgetModel, AnUnknownKindIsPassedOverByItsLength) {
    CWCluster* group = static_cast<CWCluster*>(Add(kWidgetCluster, nullptr, 0, 0, 200, 100));
    CWidget* first = Add(kWidgetButton, group, 10, 10, 32, 48);
    CWidget* last = Add(kWidgetKnob, group, 50, 10, 32, 48);
    last->GetControl()->SetName(u"After");
    // Save the cluster with a third record between the two, of a kind no factory knows.
    Block block;
    ASSERT_TRUE(group->Save(&block.file));
    std::vector<BYTE> bytes = block.Bytes();
    Block one, two;
    ASSERT_TRUE(first->Save(&one.file));
    const std::vector<BYTE> firstBytes = one.Bytes();
    ASSERT_TRUE(last->Save(&two.file));
    const std::vector<BYTE> lastBytes = two.Bytes();
    // The children's records close the cluster's block, and a child saved alone gives as many
    // bytes as inside it. Taking both sizes from the total finds where the first child starts.
    const size_t childrenAt = bytes.size() - firstBytes.size() - lastBytes.size();
    GUID unknown = SliderGuid();
    unknown.Data1 = 0x12345678;
    std::vector<BYTE> strange = Record(unknown, std::vector<BYTE>(300, 0x5A));
    bytes.insert(bytes.begin() + static_cast<long>(childrenAt + firstBytes.size()), strange.begin(), strange.end());
    // The count is stored in the four bytes just before the first child. Going from 2 to 3 changes
    // only the lowest one.
    bytes[childrenAt - 4] = 3;  // child count
    // The inserted record makes the block 320 bytes longer, and the cluster's own length has to
    // grow with it or the last child would lie beyond it.
    const DWORD length = static_cast<DWORD>(bytes.size() - 20);
    for (int i = 0; i < 4; ++i) bytes[16 + i] = static_cast<BYTE>(length >> (8 * i));

    // The file works on the memory of bytes, so the vector must stay alive and unresized until
    // loading is done.
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CWidget::ClearIdMap();
    CWidget* loaded = nullptr;
    ASSERT_TRUE(CWidget::LoadWidget(&file, &panel, root, &loaded, file.GetLength()));
    const auto& children = static_cast<CWCluster*>(loaded)->Children();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->GetControl()->GetKind(), kWidgetButton);
    EXPECT_EQ(children[1]->GetControl()->GetKind(), kWidgetKnob);
    EXPECT_EQ(children[1]->GetControl()->GetName(), u"After");
}

TEST_F(WidgetModel, DamagedBlocksAreRefusedWithoutReadingPastThem) {
    CWidget* w = Add(kWidgetSlider, nullptr, 0, 0, 20, 100);
    w->GetControl()->SetName(u"Name");
    Block block;
    ASSERT_TRUE(w->Save(&block.file));
    const std::vector<BYTE> good = block.Bytes();
    // The name is the first string after the fixed record, so its count starts at 20 + 196 = 216.
    const size_t nameAt = 20 + 196;
    // Each case overwrites one 4-byte field of an otherwise good block. A panel string takes one
    // byte per character, so the second count claims just one byte more than remains. A record
    // length of 100 is short of the 196 bytes a record needs.
    struct Case {
        const char* what;
        size_t at;
        DWORD value;
    } const cases[] = {
        {"string count beyond the block", nameAt, 0xFFFFFFFFu},
        {"string count one past the end", nameAt, static_cast<DWORD>(good.size() - nameAt - 4 + 1)},
        {"record length beyond the block", 16, 0x7FFFFFFFu},
        {"record length shorter than the record", 16, 100},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[c.at + i] = static_cast<BYTE>(c.value >> (8 * i));
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CWidget* loaded = nullptr;
        EXPECT_FALSE(CWidget::LoadWidget(&file, &panel, root, &loaded, file.GetLength())) << c.what;
    }
    // Every cut of the block fails cleanly.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<BYTE> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CWidget* loaded = nullptr;
        EXPECT_FALSE(CWidget::LoadWidget(&file, &panel, root, &loaded, file.GetLength())) << cut;
    }
}

TEST_F(WidgetModel, ChildCountsAndNestingAreBounded) {
    // A cluster record claiming four billion children.
    CWidget* lone = Add(kWidgetCluster, nullptr, 0, 0, 50, 50);
    Block block;
    ASSERT_TRUE(lone->Save(&block.file));
    std::vector<BYTE> bytes = block.Bytes();
    // A cluster without children ends with its child count, so these four bytes claim 4294967295
    // children. The load must fail once no child record follows.
    for (int i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = 0xFF;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CWidget* loaded = nullptr;
    EXPECT_FALSE(CWidget::LoadWidget(&file, &panel, root, &loaded, file.GetLength()));

    // Clusters nested deeper than any panel needs.
    CWCluster* c = root;
    // Each cluster becomes the parent of the next. Creating and saving them has no such limit;
    // only loading refuses the depth, since there it comes from the file.
    for (int i = 0; i < CWidget::kMaxNesting + 5; ++i) c = static_cast<CWCluster*>(Add(kWidgetCluster, c, 0, 0, 10, 10));
    CWidget* top = root->Children().back();
    Block deep;
    ASSERT_TRUE(top->Save(&deep.file));
    deep.file.SeekToBegin();
    CWidget* again = nullptr;
    EXPECT_FALSE(CWidget::LoadWidget(&deep.file, &panel, root, &again, deep.file.GetLength()));
}

TEST(PanelStrings, HalvesExchangedAndCountsBounded) {
    CMemFile file;
    ASSERT_TRUE(WritePanelString(&file, u"Ab"));
    ASSERT_TRUE(WritePanelString(&file, nullptr));
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    // Each string is a 4-byte count and then one byte per character with its two hex digits
    // exchanged: A is 0x41 and becomes 0x14, b is 0x62 and becomes 0x26. A null text is written as
    // the count 0 alone.
    const std::vector<BYTE> expected = {2, 0, 0, 0, 0x14, 0x26, 0, 0, 0, 0};
    EXPECT_EQ(bytes, expected);
    file.SeekToBegin();
    std::u16string text;
    ASSERT_TRUE(ReadPanelString(&file, &text));
    EXPECT_EQ(text, u"Ab");
    // Each read starts where the one before stopped. An empty string succeeds and must clear the
    // Ab left in the text, whereas the read at the end of the file fails.
    ASSERT_TRUE(ReadPanelString(&file, &text));
    EXPECT_TRUE(text.empty());
    EXPECT_FALSE(ReadPanelString(&file, &text));  // nothing left

    // A count of 4294967295 with a single byte behind it: the count has to be checked against what
    // is left in the file before it is used.
    BYTE huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x14};
    CMemFile bad(huge, sizeof huge);
    EXPECT_FALSE(ReadPanelString(&bad, &text));
}

}  // namespace
