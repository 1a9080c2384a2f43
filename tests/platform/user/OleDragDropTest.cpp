// Drag and drop registration, targets on other threads, and the CF_HDROP file list block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/user/Clipboard.h"
#include "platform/user/DragDropInternal.h"
#include "platform/user/Message.h"
#include "platform/user/OleDragDrop.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Thread.h"
#include "tests/platform/user/WindowFixture.h"

namespace {

using talvotest::WindowFixture;

// Counts its calls and the threads they came on.
class CountingTarget : public IDropTarget {
public:
    // Starts at 1 for the test's own reference, so a count of 2 after registration means one
    // reference is held by the registration. It is atomic because a target may be called from the
    // thread of its window.
    std::atomic<ULONG> refs{1};
    int enters = 0, overs = 0, leaves = 0, drops = 0;
    DWORD thread = 0;
    // The effect that DragEnter, DragOver and Drop all hand back. Setting it to DROPEFFECT_NONE
    // turns the object into a target that refuses what is dragged over it.
    DWORD answer = DROPEFFECT_COPY;
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Counts without deleting at zero, because the tests keep their targets on the stack. A target
    // must therefore be revoked before its test returns.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP DragEnter(IDataObject*, DWORD, POINTL, DWORD* e) override {
        ++enters;
        thread = GetCurrentThreadId();
        *e = answer;
        return S_OK;
    }
    STDMETHODIMP DragOver(DWORD, POINTL, DWORD* e) override {
        ++overs;
        *e = answer;
        return S_OK;
    }
    STDMETHODIMP DragLeave() override {
        ++leaves;
        return S_OK;
    }
    STDMETHODIMP Drop(IDataObject*, DWORD, POINTL, DWORD* e) override {
        ++drops;
        *e = answer;
        return S_OK;
    }
};

class OleDragDropTest : public WindowFixture {};

// Follows one registration from refusal to revocation, using the reference count to show who holds
// the target at each step.
TEST_F(OleDragDropTest, RegistrationIsOncePerWindowAndHoldsAReference) {
    HWND top = make(kClass, u"top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100);
    HWND child = make(kClass, u"child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top);
    CountingTarget t;
    EXPECT_EQ(RegisterDragDrop(nullptr, &t), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RegisterDragDrop(top, nullptr), E_INVALIDARG);
    // The two refused calls before this one must have left nothing registered, so there is nothing
    // to revoke yet.
    EXPECT_EQ(RevokeDragDrop(top), DRAGDROP_E_NOTREGISTERED);
    ASSERT_EQ(RegisterDragDrop(top, &t), S_OK);
    EXPECT_EQ(t.refs, 2u);
    // The refused second registration must not take a reference. If it did, the single revoke
    // below would leave the count at 2 instead of 1.
    EXPECT_EQ(RegisterDragDrop(top, &t), DRAGDROP_E_ALREADYREGISTERED);
    // A child without a target of its own is served by its parent's.
    HWND found = nullptr;
    IDropTarget* got = talvo::user::FindDropTarget(child, &found);
    EXPECT_EQ(got, &t);
    EXPECT_EQ(found, top);
    // The lookup returns the target with a reference of its own, which the caller gives back.
    // Without this release the count after the revoke would not return to 1.
    if (got) got->Release();
    EXPECT_EQ(RevokeDragDrop(top), S_OK);
    EXPECT_EQ(t.refs, 1u);
    EXPECT_EQ(talvo::user::FindDropTarget(child, &found), nullptr);
    // The earlier lookup left the top window in this variable, so null here proves that a failed
    // lookup clears its output.
    EXPECT_EQ(found, nullptr);
}

TEST_F(OleDragDropTest, ATargetIsCalledOnTheThreadOfItsWindow) {
    // Publishes the handle to the test thread. The owner id is written before this atomic is set,
    // so once a non-null handle is seen the plain variable can be read too.
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stop{false};
    DWORD owner = 0;
    std::thread ui([&] {
        owner = GetCurrentThreadId();
        HWND w = CreateWindowExW(0, kClass, u"other", WS_POPUP | WS_VISIBLE, 300, 300, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
        window = w;
        MSG m;
        while (!stop) {
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            // The loop has to keep polling, because a message sent from another thread is
            // delivered while the receiving thread retrieves messages. The short sleep keeps the
            // polling from using a whole core.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Windows lets a window be destroyed only by the thread that created it, so this is done
        // here and not in the test body.
        DestroyWindow(w);
    });
    while (!window) std::this_thread::yield();
    CountingTarget t;
    ASSERT_EQ(RegisterDragDrop(window, &t), S_OK);
    // The lambda borrows the test's locals by reference, and its result is read straight after the
    // call, so the call has to finish before it returns. The null data object does no harm, as the
    // counting target never looks at it.
    bool ran = talvo::user::RunOnWindowThread(window, [&] {
        DWORD e = 0;
        t.DragEnter(nullptr, 0, POINTL{0, 0}, &e);
    });
    EXPECT_TRUE(ran);
    // The recorded id starts at 0 and is written in DragEnter, so equality shows both that the
    // call ran and that it ran on the other thread.
    EXPECT_EQ(t.thread, owner);
    // A stray message of the same number names no call and runs nothing.
    EXPECT_EQ(SendMessageW(window, talvo::user::kRunOnThreadMessage, 0, reinterpret_cast<LPARAM>(&t)), 0);
    // Revoked while the window still exists and the target is still in scope. The thread is
    // stopped after that, because stopping it destroys the window.
    RevokeDragDrop(window);
    stop = true;
    ui.join();
    // The variable still holds the old handle, but the thread has been joined and the window is
    // gone. The call must report failure and not wait for a thread that will never answer.
    EXPECT_FALSE(talvo::user::RunOnWindowThread(window, [] {}));
}

TEST(DropFilesTest, AFileListRoundTripsAndItsRecordIsAsWindowsLaysItOut) {
    // Both names are 13 UTF-16 units long, the accented letter being a single unit. The size and
    // length checks below rest on that.
    const std::vector<std::u16string> paths = {u"/home/u/a.wav", u"/tmp/\u00fcber.mid"};
    HGLOBAL block = CreateDropFiles(paths);
    ASSERT_NE(block, nullptr);
    const auto* at = static_cast<const BYTE*>(GlobalLock(block));
    EXPECT_EQ(at[0], 20);  // pFiles
    EXPECT_EQ(at[16], 1);  // fWide
    // The first name starts right behind the 20-byte record, in little-endian UTF-16, so the slash
    // is the byte pair 0x2F, 0x00.
    EXPECT_EQ(at[20], '/');
    EXPECT_EQ(at[21], 0);
    GlobalUnlock(block);
    // Each name has 13 units and a terminator, and one more zero unit closes the list: 29 units of
    // 2 bytes make 58, and the record brings the block to 78 bytes.
    EXPECT_EQ(GlobalSize(block), 20u + 2u * (13 + 1 + 13 + 1 + 1));
    // The index 0xFFFFFFFF asks for the number of files. With a real index and no buffer, the next
    // call returns the name's length without its terminator.
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(block), 0xFFFFFFFF, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(block), 1, nullptr, 0), 13u);
    WCHAR shortBuffer[5] = {};
    // Five units hold four characters and the terminator, so the name is cut to "/tmp" and the
    // number copied is returned, not the full length of 13.
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(block), 1, shortBuffer, 5), 4u);
    EXPECT_EQ(std::u16string(shortBuffer), u"/tmp");
    // Indexes run from 0 to 1 here, so 2 is the first one past the end and yields zero.
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(block), 2, nullptr, 0), 0u);
    POINT pt{5, 5};
    EXPECT_TRUE(DragQueryPoint(static_cast<HDROP>(block), &pt));
    // The point was preset to 5, so a zero shows that it was really written from the block.
    EXPECT_EQ(pt.x, 0);
    std::vector<std::u16string> back;
    EXPECT_TRUE(ReadDropFiles(block, &back));
    EXPECT_EQ(back, paths);
    // Frees the block, so neither the handle nor the pointer locked earlier may be used after
    // this.
    DragFinish(static_cast<HDROP>(block));
}

// Each row breaks one rule of the layout. An offset of 4 points into the 20-byte record and one of
// 200 lies beyond the block. In the last row, five bytes follow the record: the letter, its
// terminator and half a unit, which cannot count as the closing empty name.
TEST(DropFilesTest, DamagedBlocksGiveNoFiles) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"shorter than the record", {20, 0, 0, 0, 0, 0}},
        {"first name past the end", {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0}},
        {"first name inside the record", {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0}},
        {"a name without its end", {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 'b', 0}},
        {"no closing empty name", {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0}},
        {"an odd byte after a wide name", {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.bytes.size());
        std::memcpy(GlobalLock(block), c.bytes.data(), c.bytes.size());
        GlobalUnlock(block);
        // Filled beforehand so that the check below proves a failed read empties the caller's list
        // instead of leaving old names in it.
        std::vector<std::u16string> paths = {u"left over"};
        EXPECT_FALSE(ReadDropFiles(block, &paths)) << c.what;
        EXPECT_TRUE(paths.empty()) << c.what;
        EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(block), 0xFFFFFFFF, nullptr, 0), 0u) << c.what;
        GlobalFree(block);
    }
    // A narrow list is read through the ANSI code page.
    const BYTE narrow[] = {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 0xE9, 0, 'y', 0, 0};
    // The wide flag is zero, so characters are single bytes. Behind the record come x, 0xE9, a
    // terminator, y, a terminator and the closing zero, which gives two names, with 0xE9 becoming
    // U+00E9.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof narrow);
    std::memcpy(GlobalLock(block), narrow, sizeof narrow);
    GlobalUnlock(block);
    std::vector<std::u16string> paths;
    EXPECT_TRUE(ReadDropFiles(block, &paths));
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"x\u00e9", u"y"}));
    GlobalFree(block);
}

}  // namespace

namespace {

// A file list as another program's drag carries it.
class FileListData final : public IDataObject {
public:
    explicit FileListData(std::vector<std::u16string> paths) : paths_(std::move(paths)) {}
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the object lives on a test's stack. Nonzero values merely
    // satisfy the interface, and no release can destroy it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Allocates a new block on each successful request. The null pUnkForRelease means that whoever
    // receives the medium has to free it.
    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = CreateDropFiles(paths_);
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // An object built with no paths refuses CF_HDROP as well, which lets the same class stand for
    // data that carries no file list.
    STDMETHODIMP QueryGetData(FORMATETC* format) override {
        return format && format->cfFormat == CF_HDROP && !paths_.empty() ? S_OK : DV_E_FORMATETC;
    }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<std::u16string> paths_;
};

}  // namespace

// A window that accepts files hears of a file list dropped on it or its child as WM_DROPFILES,
// the point in its client area: when nothing is registered, and when the registered target turns
// the list away; a target that takes the list has it alone, and other data reaches no window.
TEST_F(OleDragDropTest, AWindowThatAcceptsFilesIsPostedTheDroppedList) {
    HWND top = make(kClass, u"files", WS_POPUP | WS_VISIBLE, 40, 30, 200, 100);
    HWND child = make(kClass, u"inner", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    pump();
    const std::vector<std::u16string> paths = {u"/tmp/a.wav", u"/tmp/b.wav"};
    FileListData files(paths), nothing({});
    // In screen coordinates this is (55, 47): the top window's origin, the child's offset, then 5
    // and 7 inside the child.
    const POINT inChild = {40 + 10 + 5, 30 + 10 + 7};
    // The posted drop, its paths and point; empty when none was posted.
    auto posted = [&](POINT* at) {
        std::vector<std::u16string> got;
        MSG m;
        // The message is removed as it is read, so a drop posted in one step cannot be mistaken
        // for the result of the next.
        if (PeekMessageW(&m, top, WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) {
            HDROP drop = reinterpret_cast<HDROP>(m.wParam);
            const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                WCHAR name[64] = {};
                DragQueryFileW(drop, i, name, 64);
                got.emplace_back(name);
            }
            EXPECT_TRUE(DragQueryPoint(drop, at)) << "in the client area";
            // The receiver of WM_DROPFILES owns the list and must free it, after the names and the
            // point have been read.
            DragFinish(drop);
        }
        return got;
    };
    auto dropOn = [&](IDataObject* data, POINT pt) {
        // A fresh tracker makes each call a complete drag: it moves over the point, reads the
        // effect offered there, then drops. The effect shown while hovering must equal the one the
        // drop reports.
        talvo::user::DropTracker tracker(data, DROPEFFECT_COPY | DROPEFFECT_MOVE);
        tracker.move(pt, 0);
        const DWORD over = tracker.effect();
        const DWORD done = tracker.drop(pt, 0);
        EXPECT_EQ(over, done);
        return done;
    };

    POINT at = {};
    EXPECT_EQ(dropOn(&files, inChild), DROPEFFECT_NONE) << "the window does not accept files yet";
    EXPECT_TRUE(posted(&at).empty());
    DragAcceptFiles(top, TRUE);
    EXPECT_EQ(dropOn(&nothing, inChild), DROPEFFECT_NONE) << "no file list";
    EXPECT_TRUE(posted(&at).empty());
    EXPECT_EQ(dropOn(&files, inChild), DROPEFFECT_COPY);
    EXPECT_EQ(posted(&at), paths);
    // The point is relative to the accepting top window, not to the child under the cursor: 55 -
    // 40 is 15 and 47 - 30 is 17, where the child would give 5 and 7.
    EXPECT_EQ(at.x, 15);
    EXPECT_EQ(at.y, 17);

    CountingTarget refusing, taking;
    refusing.answer = DROPEFFECT_NONE;
    ASSERT_EQ(RegisterDragDrop(child, &refusing), S_OK);
    EXPECT_EQ(dropOn(&files, inChild), DROPEFFECT_COPY);
    EXPECT_EQ(posted(&at), paths) << "the child's target turned the list away";
    // The refusing target is entered once, then told to leave instead of being given the drop. The
    // list goes on to the accepting parent.
    EXPECT_EQ(refusing.enters, 1);
    EXPECT_EQ(refusing.leaves, 1);
    EXPECT_EQ(refusing.drops, 0);
    // A window holds one target at a time, so the first must be revoked before the second can be
    // registered.
    RevokeDragDrop(child);
    ASSERT_EQ(RegisterDragDrop(child, &taking), S_OK);
    EXPECT_EQ(dropOn(&files, inChild), DROPEFFECT_COPY);
    // The effect is a copy whether the target or the window takes the list, so the drop count and
    // the missing message are what tell the two apart.
    EXPECT_EQ(taking.drops, 1);
    EXPECT_TRUE(posted(&at).empty()) << "the target took the list";
    RevokeDragDrop(child);
    DragAcceptFiles(top, FALSE);
    EXPECT_EQ(dropOn(&files, inChild), DROPEFFECT_NONE);
    EXPECT_TRUE(posted(&at).empty());
}

// A frame's registered target and its child that accepts files: over the child the child has the
// list (the frame's target never hears of it), over the rest of the frame the frame's target.
TEST_F(OleDragDropTest, AChildThatAcceptsFilesIsNearerThanItsFramesTarget) {
    HWND top = make(kClass, u"frame", WS_POPUP | WS_VISIBLE, 40, 30, 200, 100);
    HWND child = make(kClass, u"pane", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    pump();
    const std::vector<std::u16string> paths = {u"/tmp/a.mid"};
    FileListData files(paths);
    CountingTarget frame;
    ASSERT_EQ(RegisterDragDrop(top, &frame), S_OK);
    DragAcceptFiles(child, TRUE);
    auto dropOn = [&](POINT pt) {
        talvo::user::DropTracker tracker(&files, DROPEFFECT_COPY);
        tracker.move(pt, 0);
        return tracker.drop(pt, 0);
    };
    // The child covers x 50 to 100 and y 40 to 90 on the screen, so (55, 45) lies in it.
    EXPECT_EQ(dropOn({40 + 10 + 5, 30 + 10 + 5}), DROPEFFECT_COPY);
    EXPECT_EQ(frame.enters, 0);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, child, WM_DROPFILES, WM_DROPFILES, PM_REMOVE)) << "posted to the pane";
    DragFinish(reinterpret_cast<HDROP>(m.wParam));
    // The point (190, 110) is inside the frame but outside the child. The frame's answer is also a
    // copy, so the counters below show which of the two was served.
    EXPECT_EQ(dropOn({40 + 150, 30 + 80}), frame.answer);
    EXPECT_EQ(frame.enters, 1);
    EXPECT_EQ(frame.drops, 1);
    // With no window given, this looks at every window of the thread: a list taken by the frame's
    // target must not be posted as well.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_DROPFILES, WM_DROPFILES, PM_REMOVE));
    RevokeDragDrop(top);
}
