// The event list's rows as drawn, over a song made by csvmidi, against midicsv's own reading of
// the file: one row per note (a Note_on_c of velocity above 0), pitch bend and controller, merged
// by time with the lower track first; each row at (row - top) x line height, in its kind's colour,
// its musical time the midicsv tick as measure:beat:tick, its wheel value the bend minus 8192.
// Hiding a kind takes exactly its rows away.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/ScreenColorTable.h"
#include "app/views/eventlist/EventView.h"
#include "app/views/eventlist/EventViewState.h"
#include "platform/mfc/MemFile.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/Menu.h"
#include "tests/support/RequireTool.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/app/TracksWithClips.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/GdiTextLog.h"
#include "tests/support/RunTool.h"
#include "tests/support/MessageBoxScript.h"
#include "app/views/eventlist/EventKindDialogs.h"
#include "model/Stream.h"
#include "commands/selection/TrkEvtSelection.h"
#include "platform/user/Input.h"

namespace event_view_rows_test {

using talvotest::HaveMidicsv;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_on_c, 0, 60, 0\n"
    "2, 960, Note_on_c, 0, 62, 90\n"
    "2, 1200, Note_off_c, 0, 62, 0\n"
    "2, 1440, Pitch_bend_c, 0, 0\n"
    "2, 1920, Control_c, 0, 7, 80\n"
    "2, 2400, Pitch_bend_c, 0, 16383\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4100, Note_off_c, 0, 64, 0\n"
    "2, 5000, End_track\n"
    "3, 0, Start_track\n"
    "3, 960, Note_on_c, 1, 70, 50\n"
    "3, 1100, Note_off_c, 1, 70, 0\n"
    "3, 1441, Pitch_bend_c, 1, 8192\n"
    "3, 5000, End_track\n"
    "0, 0, End_of_file\n";

// One expected row: the track number in the file, the tick, the kind and its shown value.
struct Row {
    int track;
    long tick;
    std::string kind;  // "Note", "Wheel", "Control"
    long value;        // velocity, bend - 8192, controller value
};

class EventViewRows : public talvotest::ClipboardDocFixture {
protected:
    EventViewRows() : ClipboardDocFixture(kSongCsv) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ClipboardDocFixture::SetUp());
        TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is needed to make and read the song");
        for (const auto& entry : talvotest::TracksWithClips(doc->GetSeq())) ids.push_back(entry.first);
        ASSERT_EQ(ids.size(), 2u);
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(CEventView);
        ctx.m_pCurrentDoc = doc.get();
        frame = new CFrameWnd;
        ASSERT_TRUE(frame->Create(nullptr, u"list", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 900, 400}, nullptr,
                                  nullptr, 0, &ctx));
        view = dynamic_cast<CEventView*>(frame->GetDlgItem(AFX_IDW_PANE_FIRST));
        ASSERT_NE(view, nullptr);
        LayOutEventListColumns(FALSE);
        view->ListTracks(ids);
        talvotest::pumpMessages();
    }
    void TearDown() override {
        if (frame && ::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
        talvotest::pumpMessages();
        ClipboardDocFixture::TearDown();
    }
    // The rows whose events the document's selection holds.
    std::vector<LONG> SelectedRows() {
        CTrkEvtSelection* sel = doc->GetSelection();
        std::vector<LONG> rows;
        for (LONG r = 0; r < view->Filter().m_rowCount; ++r) {
            CStream* s = nullptr;
            LONG i = 0;
            if (view->Filter().GetAt(r, &s, &i) && sel->IsEventInSelection(s, i)) rows.push_back(r);
        }
        return rows;
    }
    // midicsv's events of the kinds the list shows, merged by tick with the lower track first.
    std::vector<Row> Expected(const std::string& kinds) {
        std::vector<Row> rows;
        const std::string awk = "awk -F', *' '($3==\"Note_on_c\" && $6>0) {print $1, $2, \"Note\", $6} "
                                "$3==\"Pitch_bend_c\" {print $1, $2, \"Wheel\", $5-8192} "
                                "$3==\"Control_c\" {print $1, $2, \"Control\", $6}'";
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "' | " + awk)) {
            std::istringstream in(line);
            Row r;
            in >> r.track >> r.tick >> r.kind >> r.value;
            if (kinds.find(r.kind) != std::string::npos) rows.push_back(r);
        }
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
        });
        return rows;
    }
    // The drawn texts of each line of the view, by column.
    std::map<int, std::map<int, std::string>> Drawn() {
        auto log = GdiWindowTextLog(view->m_hWnd);
        log->clear();
        view->Invalidate(TRUE);
        view->UpdateWindow();
        std::map<int, std::map<int, std::string>> lines;
        const EventListColumn* cols = GetEventListColumns();
        const int cw = view->GetCharWidth(), lh = view->GetLineHeight();
        for (const GdiTextRecord& r : log->records) {
            const int line = r.origin.y / lh;
            EXPECT_EQ(r.origin.y, line * lh) << "a row starts a whole line down";
            for (int c = 0; c < 9; ++c) {
                const int left = cols[c].x * cw + cw / 2, right = left + cols[c].width * cw;
                if (r.bounds.left >= left - 1 && r.bounds.right <= right + 1) {
                    lines[line][c] = std::string(r.text.begin(), r.text.end());
                    if (c == 5) colours[line] = r.color;
                }
            }
        }
        return lines;
    }
    static std::string Mbt(long tick) {
        // 4/4 at 960 ticks a quarter.
        return std::to_string(tick / 3840 + 1) + ":" + std::to_string(tick % 3840 / 960 + 1) + ":" +
               std::to_string(tick % 960);
    }
    // "m:b:t" with leading zeros dropped from each part.
    static std::string Plain(const std::string& mbt) {
        std::string out, part;
        std::istringstream in(mbt);
        while (std::getline(in, part, ':')) {
            if (!out.empty()) out += ":";
            out += std::to_string(std::stol(part));
        }
        return out;
    }
    void ExpectRows(const std::vector<Row>& expected) {
        const auto lines = Drawn();
        ASSERT_EQ(lines.size(), expected.size());
        std::map<std::string, int> colourOf = {{"Note", 7}, {"Wheel", 12}, {"Control", 9}};
        int line = 0;
        for (const auto& [y, cells] : lines) {
            SCOPED_TRACE("row " + std::to_string(line));
            EXPECT_EQ(y, line);
            const Row& e = expected[size_t(line)];
            ASSERT_EQ(cells.count(3), 1u);
            EXPECT_EQ(Plain(cells.at(3)), Mbt(e.tick));
            EXPECT_EQ(cells.at(5), e.kind);
            EXPECT_EQ(std::stol(cells.at(e.kind == "Control" ? 7 : e.kind == "Note" ? 7 : 6)), e.value);
            EXPECT_EQ(std::stol(cells.at(1)), e.track - 1) << "the track's number in the project";
            EXPECT_EQ(colours[y], ProgramScreenColors().GetScreenColor(colourOf[e.kind]));
            ++line;
        }
    }

    // Undo and redo as the Edit menu runs them, the views told what changed.
    bool UndoInDocument() {
        if (!doc->GetUndoHistory().GetUndoAction()) return false;
        doc->OnEditUndo();
        return true;
    }
    bool RedoInDocument() {
        if (!doc->GetUndoHistory().GetRedoAction()) return false;
        doc->OnEditRedo();
        return true;
    }

    std::vector<LONG> ids;
    CFrameWnd* frame = nullptr;
    CEventView* view = nullptr;
    std::map<int, COLORREF> colours;
};

TEST_F(EventViewRows, RowsAreMidicsvsEventsInTimeOrder) {
    EXPECT_EQ(view->Filter().m_rowCount, 8);
    ExpectRows(Expected("Note Wheel Control"));
}

TEST_F(EventViewRows, HidingAKindTakesExactlyItsRows) {
    const struct {
        BYTE kind;
        const char* left;
    } cases[] = {{EventKind::NOTE, "Wheel Control"}, {EventKind::WHEEL, "Note Control"}, {EventKind::CONTROL, "Note Wheel"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        view->Filter().ShowKind(c.kind, FALSE);
        view->ListTracks(ids);
        ExpectRows(Expected(c.left));
        view->Filter().ShowKind(c.kind, TRUE);
    }
    view->ListTracks(ids);
    ExpectRows(Expected("Note Wheel Control"));
}

// Each kind command, sent to the list as a menu or key would, hides exactly its kind's rows and a
// second time shows them again; the commands of kinds the song lacks flip only their own kind.
TEST_F(EventViewRows, KindCommandsHideAndShowExactlyTheirRows) {
    const struct {
        UINT id;
        BYTE kind;
        const char* left;  // the rows still shown while the kind is hidden
    } cases[] = {
        {33183, EventKind::NOTE, "Wheel Control"},
        {33184, EventKind::KEYAFT, ""},
        {33185, EventKind::CONTROL, "Note Wheel"},
        {33186, EventKind::PATCH, ""},
        {33187, EventKind::CHANAFT, ""},
        {33188, EventKind::WHEEL, "Note Control"},
        {33189, EventKind::RPN, ""},
        {33190, EventKind::NRPN, ""},
        {33191, EventKind::SYSX, ""},
        {33192, EventKind::SYSXDATA, ""},
        {33193, EventKind::TEXT, ""},
        {33194, EventKind::LYRIC, ""},
        {33195, EventKind::MCI, ""},
        {33196, EventKind::WAVE, ""},
        {33197, EventKind::EXPRESSION, ""},
        {33198, EventKind::HAIRPIN, ""},
        {33199, EventKind::CHORD, ""},
        {33427, EventKind::SHAPE, ""},
    };
    const BYTE kinds[] = {EventKind::NOTE,    EventKind::KEYAFT, EventKind::CONTROL,    EventKind::PATCH,   EventKind::CHANAFT,
                          EventKind::WHEEL,   EventKind::RPN,    EventKind::NRPN,       EventKind::SYSX,    EventKind::SYSXDATA,
                          EventKind::TEXT,    EventKind::LYRIC,  EventKind::MCI,        EventKind::WAVE,    EventKind::EXPRESSION,
                          EventKind::HAIRPIN, EventKind::CHORD,  EventKind::SHAPE};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(EventListKindOfCommand(c.id), c.kind);
        view->SendMessage(WM_COMMAND, c.id, 0);
        for (BYTE k : kinds) EXPECT_EQ(view->Filter().IsKindShown(k), k != c.kind) << int(k);
        EXPECT_EQ(view->GetTopRow(), 0);
        ExpectRows(Expected(*c.left ? c.left : "Note Wheel Control"));
        EXPECT_LE(view->GetCurrentRow(), view->Filter().m_rowCount);
        view->SendMessage(WM_COMMAND, c.id, 0);
        EXPECT_TRUE(view->Filter().IsKindShown(c.kind));
        ExpectRows(Expected("Note Wheel Control"));
    }
    for (UINT other : {33182u, 33200u, 33426u, 33428u}) EXPECT_EQ(EventListKindOfCommand(other), -1) << other;
}

// A kind command's check: a menu item is checked while the kind is shown, a toolbar button (no
// menu) is down while it is hidden.
TEST_F(EventViewRows, KindCommandsCheckAMenuItemWhileShownAndAButtonWhileHidden) {
    struct Probe : CCmdUI {
        int check = -1;
        void SetCheck(int n) override { check = n; }
        void Enable(BOOL) override {}
    };
    CMenu menu;
    for (const BOOL hidden : {FALSE, TRUE}) {
        view->Filter().ShowKind(EventKind::WHEEL, !hidden);
        Probe item, button;
        item.m_nID = button.m_nID = 33188;
        item.m_pMenu = &menu;
        ASSERT_TRUE(view->OnCmdMsg(33188, CN_UPDATE_COMMAND_UI, &item, nullptr));
        ASSERT_TRUE(view->OnCmdMsg(33188, CN_UPDATE_COMMAND_UI, &button, nullptr));
        EXPECT_EQ(item.check, hidden ? 0 : 1) << hidden;
        EXPECT_EQ(button.check, hidden ? 1 : 0) << hidden;
    }
}

// Saved and read back with mode 0 by a fresh list, the same tracks are listed; a block whose
// tracks are all gone leaves the list as it was and closes it.
TEST_F(EventViewRows, TheSavedStateListsTheSameTracks) {
    CMemFile file;
    ASSERT_TRUE(view->SaveState(&file, 0));
    view->ListTracks({ids[1]});
    ASSERT_EQ(view->GetListedTracks().size(), 1u);
    file.SeekToBegin();
    ASSERT_TRUE(view->LoadState(&file, &kEventListType, DWORD(file.GetLength()), 0));
    std::vector<LONG> listed;
    for (const auto& entry : view->GetListedTracks()) listed.push_back(entry.first);
    EXPECT_EQ(listed, ids);
    ExpectRows(Expected("Note Wheel Control"));
}

// The now time carried by the document's hint moves the current row to the first event at or after
// it; a listed track going away closes the list.
TEST_F(EventViewRows, TheCurrentRowFollowsTheNowTimeAndALeavingTrackClosesTheList) {
    // Rows: 0, 960, 960, 1440, 1441, 1920, 2400, 4000.
    const struct {
        LONG ticks, row;
    } cases[] = {{1920, 5}, {1441, 4}, {1000, 3}, {4000, 7}, {0, 0}, {5000, 8}};
    for (const auto& c : cases) {
        doc->NotifyViews(nullptr, 14, c.ticks);
        EXPECT_EQ(view->GetCurrentRow(), c.row) << c.ticks;
    }
    doc->NotifyViews(nullptr, 19, ids[1] + 1000);  // not listed
    talvotest::pumpMessages();
    ASSERT_TRUE(::IsWindow(frame->m_hWnd));
    const HWND window = frame->m_hWnd;
    doc->NotifyViews(nullptr, 19, ids[1]);
    talvotest::pumpMessages();
    EXPECT_FALSE(::IsWindow(window));
    frame = nullptr;
}

// Insert at a now time past the listed track's only clip: a note 60 of velocity 100, a quarter
// long, at the now time, in a clip made for it, as one undo step (undone and redone, the save byte
// for byte).
TEST_F(EventViewRows, InsertPutsANoteAtTheNowTimeInAClipOfItsOwn) {
    CSeq* seq = doc->GetSeq();
    CTrack* track = nullptr;
    ASSERT_TRUE(SUCCEEDED(seq->GetTrackById(ids[1], &track)) && track);
    ASSERT_EQ(track->GetClipCount(), 1);
    view->ListTracks({ids[1]});
    const LONG rows = view->Filter().m_rowCount;
    ASSERT_TRUE(doc->SetNowTime(CXTime(seq->GetTimeServer(), 7680LL * xtime::kFixedPerTick)));
    const std::string before = Save("before.mid");
    ASSERT_TRUE(view->InsertNote());
    EXPECT_EQ(view->Filter().m_rowCount, rows + 1);
    EXPECT_EQ(track->GetClipCount(), 2) << "a clip of its own past the old one";
    const std::string inserted = Save("inserted.mid");
    const std::string notes = "midicsv '" + dir.file("inserted.mid") +
                              "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $5, $6} "
                              "$3==\"Note_off_c\" || ($3==\"Note_on_c\" && $6==0) {print \"off\", $2, $5}'";
    const std::vector<std::string> lines = talvotest::ToolLines(notes);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "7680 60 100"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "off 8640 60"), lines.end()) << "a quarter long";
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), before);
    EXPECT_EQ(track->GetClipCount(), 1) << "the made clip goes with the undo";
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), inserted);
}

// midicsv's channel events of the saved song, a line each: "track tick kind channel a b", note-offs
// (either way of writing them) as "track tick off channel key".
std::vector<std::string> SavedEvents(const std::string& path) {
    return talvotest::ToolLines("midicsv '" + path +
                                "' | awk -F', *' '($3==\"Note_on_c\" && $6==0) || $3==\"Note_off_c\" {print $1, $2, \"off\", $4, $5; next} "
                                "$3==\"Pitch_bend_c\" {print $1, $2, $3, $4, $5; next} $3 ~ /_c$/ {print $1, $2, $3, $4, $5, $6} "
                                "$3 ~ /_t$/ {print $1, $2, $3}'");
}

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each value cell steps as the list's keys and value drags step it, one undo step each (undone and
// redone, the save byte for byte), checked in the saved song with midicsv; a step past a limit, a
// move to a track the list does not hold and a step of the kind changes nothing and files no step.
// A channel cell's value is the event's own channel (the file writes the track's forced one).
// Rows: 0 note 60 (track 2), 960 note 62, 960 note 70 (track 3, channel 2), 1440 bend 0 (-8192),
// 1441 bend 8192 (track 3), 1920 controller 7 = 80, 2400 bend 16383 (8191), 4000 note 64.
TEST_F(EventViewRows, ValueCellsStepAsOneUndoStepEachAndRefuseWhatCannotBe) {
    const struct {
        LONG row;
        int column;
        WCHAR command;
        const char* gained;  // a line of the saved song after the edit; empty: nothing changes
        const char* lost;
    } cases[] = {
        {0, 7, u'+', "2 0 Note_on_c 0 60 101", "2 0 Note_on_c 0 60 100"},
        {0, 6, u'-', "2 0 Note_on_c 0 59 100", "2 0 Note_on_c 0 60 100"},
        {0, 8, u'+', "2 481 off 0 60", "2 480 off 0 60"},
        {3, 6, u'+', "2 1440 Pitch_bend_c 0 1", "2 1440 Pitch_bend_c 0 0"},
        {3, 6, u'-', "", ""},
        {6, 6, u'+', "", ""},
        {5, 6, u'+', "2 1920 Control_c 0 8 80", "2 1920 Control_c 0 7 80"},
        {5, 7, u'-', "2 1920 Control_c 0 7 79", "2 1920 Control_c 0 7 80"},
        // Between the two listed tracks (the file's second and third, the project's first and
        // second), wrapping round at either end; the third forces its channel 2 on what it plays.
        {0, 1, u'+', "3 0 Note_on_c 1 60 100", "2 0 Note_on_c 0 60 100"},
        {0, 1, u'-', "3 0 Note_on_c 1 60 100", "2 0 Note_on_c 0 60 100"},
        {2, 1, u'-', "2 960 Note_on_c 0 70 50", "3 960 Note_on_c 1 70 50"},
        {2, 1, u'+', "2 960 Note_on_c 0 70 50", "3 960 Note_on_c 1 70 50"},
        {0, 5, u'+', "", ""},
        // Retimed: a tick later in the musical time, to the next beat by the large step.
        {5, 3, u'+', "2 1921 Control_c 0 7 80", "2 1920 Control_c 0 7 80"},
        {0, 3, u']', "2 960 Note_on_c 0 60 100", "2 0 Note_on_c 0 60 100"},
        {0, 0, u'+', "", ""},
        {0, 4, u'+', "", ""},  // the saved file keeps the track's channel; the event's is below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column) + " " + char(c.command));
        view->MoveCursorTo(c.row, c.column);
        const std::string before = Save("before.mid");
        const BOOL changed = view->EditCell(c.command, 0);
        const std::string after = Save("after.mid");
        if (c.column == 4) {
            ASSERT_TRUE(changed);
            CStream* stream = nullptr;
            LONG index = 0;
            CEvent ev;
            ASSERT_TRUE(view->Filter().GetAt(c.row, &stream, &index));
            stream->GetAbsoluteEvent(&ev, index);
            EXPECT_EQ(ev.GetChannel(), 1) << "the event's own channel";
            ASSERT_TRUE(UndoInDocument());
            stream->GetAbsoluteEvent(&ev, index);
            EXPECT_EQ(ev.GetChannel(), 0);
            continue;
        }
        ASSERT_EQ(changed, *c.gained != 0);
        if (!changed) {
            EXPECT_EQ(after, before);
            EXPECT_FALSE(doc->GetUndoHistory().Undo()) << "no step filed";
            continue;
        }
        const std::vector<std::string> events = SavedEvents(dir.file("after.mid"));
        EXPECT_TRUE(Holds(events, c.gained)) << testing::PrintToString(events);
        EXPECT_FALSE(Holds(events, c.lost));
        ASSERT_TRUE(UndoInDocument());
        EXPECT_EQ(Save("undone.mid"), before);
        ASSERT_TRUE(RedoInDocument());
        EXPECT_EQ(Save("redone.mid"), after);
        ASSERT_TRUE(UndoInDocument());
        ASSERT_FALSE(doc->GetUndoHistory().Undo()) << "one step";
    }
}

// A retimed event takes the cursor and the now time with it to its new row.
TEST_F(EventViewRows, ARetimedEventTakesTheCursorAndTheNowTimeWithIt) {
    view->MoveCursorTo(0, 3);
    ASSERT_TRUE(view->EditCell(u']', 0));  // the note at 0 to the next beat, 960
    CStream* stream = nullptr;
    LONG index = 0;
    ASSERT_TRUE(view->Filter().GetAt(view->GetCurrentRow(), &stream, &index));
    LONG ticks = -1;
    const CEvent* ev = GetStreamEventWithTick(stream, index, &ticks);
    EXPECT_EQ(ticks, 960);
    EXPECT_EQ(ev->GetKey(), 60);
    LONG now = -1;
    doc->GetSeq()->GetNowTicks(&now);
    EXPECT_EQ(now, 960);
}

// Selecting in the list: a Shift click selects exactly the rows from the cursor's to the clicked
// one, a click in the marks' column its row's event alone (with Ctrl it turns it over), Ctrl+Enter
// turns the current row's event over; a Shift click past the last row changes nothing.
TEST_F(EventViewRows, ClicksAndCtrlEnterSelectRowsEvents) {
    const int lh = view->GetLineHeight(), cw = view->GetCharWidth();
    const int data = GetEventListColumns()[3].x * cw + cw, marks = cw;
    auto click = [&](WPARAM flags, int x, LONG row) {
        view->SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(x, int(row) * lh + lh / 2));
        view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, int(row) * lh + lh / 2));
    };
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<LONG> rows;
    } steps[] = {
        {"a Shift click", [&] { view->MoveCursorTo(1, 3); click(MK_SHIFT, data, 4); }, {1, 2, 3, 4}},
        {"another drops the first", [&] { click(MK_SHIFT, data, 6); }, {1, 2, 3, 4, 5, 6}},
        {"Ctrl+Enter", [&] { view->MoveCursorTo(7, 3); view->SendMessage(WM_CHAR, 10, 0); }, {1, 2, 3, 4, 5, 6, 7}},
        {"Ctrl+Enter again", [&] { view->SendMessage(WM_CHAR, 10, 0); }, {1, 2, 3, 4, 5, 6}},
        {"a click on a mark", [&] { click(0, marks, 2); }, {2}},
        {"a Ctrl click on a mark", [&] { click(MK_CONTROL, marks, 5); }, {2, 5}},
        {"and again", [&] { click(MK_CONTROL, marks, 5); }, {2}},
        {"a Shift click past the last row", [&] { click(MK_SHIFT, data, 12); }, {2}},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        EXPECT_EQ(SelectedRows(), st.rows);
    }
    EXPECT_EQ(view->GetCurrentRow(), 5) << "the marks' clicks take the cursor, the Shift clicks not";
}

// A drag from a mark: below the list it scrolls a line a move, the rows coming into view joining
// the selection; back up over them it takes none away; a Ctrl drag turns each row passed over. The
// release lets the mouse go.
TEST_F(EventViewRows, ASelectionDragScrollsPastTheEdgesAndCtrlTurnsRowsOver) {
    const int lh = view->GetLineHeight(), marks = view->GetCharWidth();
    ASSERT_GT(view->Filter().m_rowCount, 6);
    // Four rows in view, whatever the scroll bars take.
    RECT outer{}, inner{};
    view->GetWindowRect(&outer);
    view->GetClientRect(&inner);
    view->MoveWindow(0, 0, 800, 4 * lh + (outer.bottom - outer.top) - inner.bottom);
    view->GetClientRect(&inner);
    ASSERT_EQ(inner.bottom, 4 * lh);
    auto at = [&](int y) { return MAKELPARAM(marks, y); };
    const struct {
        const char* what;
        UINT message;
        WPARAM flags;
        int y;
        LONG top;
        std::vector<LONG> rows;
    } steps[] = {
        {"the press", WM_LBUTTONDOWN, MK_LBUTTON, lh + lh / 2, 0, {1}},
        {"below the list", WM_MOUSEMOVE, MK_LBUTTON, 4 * lh + 5, 1, {1, 2, 3, 4}},
        {"below again", WM_MOUSEMOVE, MK_LBUTTON, 4 * lh + 5, 2, {1, 2, 3, 4, 5}},
        {"above the list", WM_MOUSEMOVE, MK_LBUTTON, -3, 1, {1, 2, 3, 4, 5}},
        {"the release", WM_LBUTTONUP, 0, lh / 2, 1, {1, 2, 3, 4, 5}},
        {"a Ctrl press", WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, lh / 2, 1, {2, 3, 4, 5}},
        {"a Ctrl drag", WM_MOUSEMOVE, MK_LBUTTON | MK_CONTROL, 2 * lh + lh / 2, 1, {4, 5}},
        {"its release", WM_LBUTTONUP, MK_CONTROL, 2 * lh + lh / 2, 1, {4, 5}},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        view->SendMessage(st.message, st.flags, at(st.y));
        EXPECT_EQ(view->GetTopRow(), st.top);
        EXPECT_EQ(SelectedRows(), st.rows);
    }
    EXPECT_EQ(::GetCapture(), nullptr);
}

// With one track listed, stepping an event's track is refused with a message and changes nothing.
TEST_F(EventViewRows, AnEventMovesBetweenTracksOnlyWhileSeveralAreListed) {
    view->ListTracks({ids[0]});
    view->MoveCursorTo(0, 1);
    const std::string before = Save("before.mid");
    MessageBoxClearLog();
    EXPECT_FALSE(view->EditCell(u'+', 0));
    EXPECT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(Save("after.mid"), before);
    EXPECT_FALSE(doc->GetUndoHistory().Undo());
}

// A note made a text event and back, and a note made system-exclusive data: each new kind's fields
// are its own (nothing left of the old kind to free twice under the sanitizer), one step each; an
// audio kind is refused with a message and a shape with a beep, nothing changed.
TEST_F(EventViewRows, AKindChangeGivesTheNewKindsFieldsAndAudioIsRefused) {
    view->MoveCursorTo(0, 5);
    const std::string before = Save("before.mid");
    ASSERT_TRUE(view->ChangeCurrentEventKindTo(EventKind::TEXT));
    CStream* stream = nullptr;
    LONG index = 0;
    ASSERT_TRUE(view->Filter().GetAt(0, &stream, &index));
    CEvent ev;
    stream->GetAbsoluteEvent(&ev, index);
    EXPECT_EQ(ev.GetKind(), EventKind::TEXT);
    EXPECT_TRUE(ev.GetText().IsEmpty());
    std::vector<std::string> events = SavedEvents(Save("text.mid").empty() ? "" : dir.file("text.mid"));
    EXPECT_FALSE(Holds(events, "2 0 Note_on_c 0 60 100"));
    ASSERT_TRUE(view->Filter().GetAt(view->GetCurrentRow(), &stream, &index));
    stream->GetAbsoluteEvent(&ev, index);
    ASSERT_EQ(ev.GetKind(), EventKind::TEXT) << "the cursor stays on the changed event";
    ASSERT_TRUE(view->ChangeCurrentEventKindTo(EventKind::NOTE));
    ASSERT_TRUE(view->Filter().GetAt(view->GetCurrentRow(), &stream, &index));
    stream->GetAbsoluteEvent(&ev, index);
    EXPECT_EQ(ev.GetKind(), EventKind::NOTE);
    EXPECT_EQ(ev.GetKey(), 60);
    EXPECT_EQ(ev.GetDurationTicks(), 960u);
    events = SavedEvents(Save("note.mid").empty() ? "" : dir.file("note.mid"));
    EXPECT_TRUE(Holds(events, "2 0 Note_on_c 0 60 64")) << "a note of the kind's own defaults";
    EXPECT_TRUE(Holds(events, "2 960 off 0 60"));
    ASSERT_TRUE(view->ChangeCurrentEventKindTo(EventKind::SYSXDATA));
    ASSERT_TRUE(view->Filter().GetAt(view->GetCurrentRow(), &stream, &index));
    stream->GetAbsoluteEvent(&ev, index);
    EXPECT_EQ(ev.GetKind(), EventKind::SYSXDATA);
    EXPECT_EQ(ev.GetSysxLength(), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(UndoInDocument()) << i;
    EXPECT_EQ(Save("undone.mid"), before);

    MessageBoxClearLog();
    const std::string unchanged = Save("unchanged.mid");
    EXPECT_FALSE(view->ChangeCurrentEventKindTo(EventKind::WAVE));
    EXPECT_EQ(MessageBoxLog().size(), 1u) << "audio is refused with a message";
    EXPECT_FALSE(view->ChangeCurrentEventKindTo(EventKind::SHAPE));
    EXPECT_EQ(Save("still.mid"), unchanged);
}

// The kinds dialog's choices against the kinds, and the choices it offers: audio only where
// allowed, a shape never, and nothing for an audio or shape event.
TEST(EventKindChoices, PairKindsAndOfferOnlyWhatCanBeChosen) {
    const BYTE kinds[18] = {EventKind::NOTE,  EventKind::KEYAFT, EventKind::CONTROL, EventKind::PATCH, EventKind::CHANAFT,
                            EventKind::WHEEL, EventKind::RPN,    EventKind::NRPN,    EventKind::SYSX,  EventKind::SYSXDATA,
                            EventKind::TEXT,  EventKind::LYRIC,  EventKind::MCI,     EventKind::WAVE,  EventKind::SHAPE,
                            EventKind::EXPRESSION, EventKind::HAIRPIN, EventKind::CHORD};
    for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(EventKindOfChoice(i), kinds[i]) << i;
        EXPECT_EQ(EventKindChoice(kinds[i]), i) << i;
    }
    EXPECT_EQ(EventKindChoice(EventKind::SMF_META), 0) << "a kind without a choice shows as a note";
    EXPECT_EQ(EventKindOfChoice(18), EventKind::NOTE);
    const struct {
        BYTE kind;
        BOOL audio;
        std::vector<int> disabled;
    } cases[] = {
        {EventKind::NOTE, FALSE, {13, 14}},
        {EventKind::NOTE, TRUE, {14}},
        {EventKind::WAVE, TRUE, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
        {EventKind::SHAPE, TRUE, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const auto& c : cases) {
        CEventKindDlg dialog(c.audio, nullptr);
        dialog.SetKind(c.kind);
        EXPECT_EQ(dialog.GetKind(), c.kind);
        std::vector<int> disabled;
        for (int i = 0; i < 18; ++i)
            if (!dialog.IsChoiceEnabled(i)) disabled.push_back(i);
        EXPECT_EQ(disabled, c.disabled) << int(c.kind) << " audio " << c.audio;
    }
}

// The command of the events outside the clips' windows: checked while they are listed, and the rows
// read again with them (the song's clips hold all their events, so the rows stay).
TEST_F(EventViewRows, TheOutsideEventsCommandIsCheckedWhileTheyAreListed) {
    struct Probe : CCmdUI {
        int check = -1;
        void SetCheck(int n) override { check = n; }
        void Enable(BOOL) override {}
    };
    for (const BOOL listed : {TRUE, FALSE}) {
        view->SendMessage(WM_COMMAND, 33545, 0);
        EXPECT_EQ(view->IsOutsideWindowShown(), listed);
        Probe item;
        item.m_nID = 33545;
        ASSERT_TRUE(view->OnCmdMsg(33545, CN_UPDATE_COMMAND_UI, &item, nullptr));
        EXPECT_EQ(item.check, listed ? 1 : 0);
        ExpectRows(Expected("Note Wheel Control"));
    }
}

}  // namespace event_view_rows_test
