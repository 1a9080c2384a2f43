// The undo history: its cursor, maximum and menu texts, and a random walk of adds, undos, redos
// and maximum changes that must keep 0 <= cursor <= count <= maximum and leak no action.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "commands/UndoAction.h"
#include "commands/UndoHistory.h"
#include "tests/support/NothrowNewFault.h"

namespace {

// An action that counts the live ones and can be made to fail.
struct Step final : CUndoAction {
    explicit Step(std::set<const Step*>* live, int id, bool works = true) : live(live), id(id), works(works) {
        live->insert(this);
        m_state = kDone;
    }
    ~Step() override { live->erase(this); }
    CString GetName() override {
        CString name;
        name.Format(u"Step %d", id);
        return name;
    }
    BOOL Undo() override {
        if (!works || m_state != kDone) return FALSE;
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        if (!works || m_state != kUndone) return FALSE;
        m_state = kDone;
        return TRUE;
    }
    std::set<const Step*>* live;
    int id;
    bool works;
};

TEST(UndoHistory, CursorAndMaximumFollowTheSteps) {
    std::set<const Step*> live;
    struct Case {
        const char* name;
        LONG max;
        int adds, undosBefore;  // adds, then undos, then one more add
        int count, cursor;
    } cases[] = {
        {"an add after two undos drops both", 128, 4, 2, 3, 3},
        {"the fourth of three drops the oldest", 3, 3, 0, 3, 3},
        {"all undone and full: nothing dropped for room", 3, 3, 3, 1, 1},
        {"a maximum below one keeps the newest", 0, 2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUndoHistory h(c.max);
        for (int i = 0; i < c.adds; ++i) ASSERT_TRUE(h.Add(new Step(&live, i)));
        for (int i = 0; i < c.undosBefore; ++i) ASSERT_TRUE(h.Undo());
        ASSERT_TRUE(h.Add(new Step(&live, 99)));
        EXPECT_EQ(h.GetCount(), c.count);
        EXPECT_EQ(h.GetCursor(), c.cursor);
        EXPECT_FALSE(h.CanRedo());
        EXPECT_EQ(static_cast<int>(live.size()), h.GetCount());
    }
    EXPECT_TRUE(live.empty());
}

TEST(UndoHistory, AFailingStepKeepsTheCursorAndAWalkStopsThere) {
    std::set<const Step*> live;
    CUndoHistory h;
    h.Add(new Step(&live, 1));
    h.Add(new Step(&live, 2, false));
    h.Add(new Step(&live, 3));
    EXPECT_FALSE(h.StepTo(3));  // "<start>": the second step refuses
    EXPECT_EQ(h.GetCursor(), 2);
    EXPECT_FALSE(h.Undo());
    EXPECT_EQ(h.GetCursor(), 2);
    EXPECT_TRUE(h.StepTo(0));
    EXPECT_EQ(h.GetCursor(), 3);
    EXPECT_FALSE(h.StepTo(4));
    // Lowering the maximum drops the oldest first, done or not.
    h.SetMaxSteps(1);
    EXPECT_EQ(h.GetCount(), 1);
    EXPECT_EQ(h.GetCursor(), 1);
    EXPECT_EQ(live.size(), 1u);
}

TEST(UndoHistory, RandomStepsKeepTheInvariantsAndLeakNothing) {
    std::set<const Step*> live;
    std::mt19937 random(75);
    for (int run = 0; run < 50; ++run) {
        CUndoHistory h(1 + static_cast<LONG>(random() % 8));
        int next = 0;
        for (int i = 0; i < 400; ++i) {
            switch (random() % 5) {
            case 0:
            case 1: {
                ASSERT_TRUE(h.Add(new Step(&live, next++, random() % 10 != 0)));
                EXPECT_FALSE(h.CanRedo());
                break;
            }
            case 2: {
                const int before = h.GetCursor();
                const BOOL done = h.Undo();
                EXPECT_EQ(h.GetCursor(), done ? before - 1 : before);
                break;
            }
            case 3: {
                const int before = h.GetCursor();
                const BOOL done = h.Redo();
                EXPECT_EQ(h.GetCursor(), done ? before + 1 : before);
                break;
            }
            default:
                h.SetMaxSteps(1 + static_cast<LONG>(random() % 8));
            }
            ASSERT_LE(0, h.GetCursor());
            ASSERT_LE(h.GetCursor(), h.GetCount());
            ASSERT_LE(h.GetCount(), h.GetMaxSteps());
            ASSERT_EQ(static_cast<int>(live.size()), h.GetCount());
            for (int k = 0; k < h.GetCount(); ++k)
                ASSERT_EQ(h.GetAt(k)->GetState(), k < h.GetCursor() || !static_cast<Step*>(h.GetAt(k))->works
                                                      ? h.GetAt(k)->GetState()
                                                      : CUndoAction::kUndone);
        }
    }
    EXPECT_TRUE(live.empty());
}

}  // namespace

namespace {

// An append that finds no memory at any of its allocations keeps the history as it was, and the
// action stays the caller's.
TEST(UndoHistory, AnAppendWithoutMemoryChangesNothing) {
    std::set<const Step*> live;
    for (int undone = 0; undone <= 2; ++undone) {
        SCOPED_TRACE(undone);
        CUndoHistory h(4);
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(h.Add(new Step(&live, i)));
        for (int i = 0; i < undone; ++i) ASSERT_TRUE(h.Undo());
        auto* extra = new Step(&live, 9);
        bool added = false;
        for (int allowed = 0; allowed < 20 && !added; ++allowed) {
            talvotest::FailEveryNewAfter(allowed);
            added = h.Add(extra) != FALSE;
            talvotest::ClearNothrowNewFault();
            if (added) break;
            EXPECT_EQ(h.GetCount(), 4);
            EXPECT_EQ(h.GetCursor(), 4 - undone);
            EXPECT_EQ(live.size(), 5u);
        }
        ASSERT_TRUE(added);
        EXPECT_EQ(h.GetCursor(), h.GetCount());
    }
    EXPECT_TRUE(live.empty());
}

}  // namespace

namespace {

// With freeing later on, the undone steps a new step replaces stay alive, out of the history, until
// the set-aside steps are freed, the history is cleared or it ends; without it they go at once.
TEST(UndoHistory, StepsReplacedLaterAreFreedOnlyWhenAsked) {
    struct Case {
        const char* name;
        BOOL later;
        int undone;  // of three, before a fourth is added
        int aliveAfterAdd, setAside;
    } cases[] = {
        {"at once: two undone go with the add", FALSE, 2, 2, 0},
        {"later: two undone wait", TRUE, 2, 4, 2},
        {"later: nothing undone, nothing waits", TRUE, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<const Step*> live;
        for (int ending = 0; ending < 3; ++ending) {
            {
                CUndoHistory h;
                h.SetFreeingLater(c.later);
                for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.Add(new Step(&live, i)));
                for (int i = 0; i < c.undone; ++i) ASSERT_TRUE(h.Undo());
                ASSERT_TRUE(h.Add(new Step(&live, 9)));
                EXPECT_EQ(int(live.size()), c.aliveAfterAdd);
                EXPECT_EQ(h.GetSetAsideCount(), c.setAside);
                // The history holds only what it held before: the set-aside steps are not redone.
                EXPECT_EQ(h.GetCount(), 4 - c.undone);
                EXPECT_FALSE(h.Redo());
                if (ending == 0) {
                    h.FreeSetAside();
                    EXPECT_EQ(int(live.size()), 4 - c.undone);
                    EXPECT_EQ(h.GetSetAsideCount(), 0);
                } else if (ending == 1) {
                    h.Clear();
                    EXPECT_TRUE(live.empty());
                }
            }
            EXPECT_TRUE(live.empty()) << "ending " << ending;
        }
    }
}

}  // namespace
