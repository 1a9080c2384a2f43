// Data another X client drags onto our window and sends in pieces (the INCR transfer): the test
// plays that client on a connection of its own and reads what the window's drop target was
// given. Whole data arrives byte for byte; data larger than the limit, or whose pieces stop
// coming, is still offered, and asking for it tells why it cannot be had.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/user/Clipboard.h"
#include "platform/user/DragDropInternal.h"
#include "platform/user/OleDragDrop.h"
#include "tests/platform/user/X11Fixture.h"
#include "tests/support/XdndFileSource.h"

using namespace talvotest;

namespace {

// Takes every drop and keeps what its data gave for the Standard MIDI File and the file list.
class ReadingTarget : public IDropTarget {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP DragEnter(IDataObject*, DWORD, POINTL, DWORD* e) override {
        *e = DROPEFFECT_COPY;
        return S_OK;
    }
    STDMETHODIMP DragOver(DWORD, POINTL, DWORD* e) override {
        *e = DROPEFFECT_COPY;
        return S_OK;
    }
    STDMETHODIMP DragLeave() override { return S_OK; }
    STDMETHODIMP Drop(IDataObject* data, DWORD, POINTL, DWORD* e) override {
        ++drops;
        midi.clear();
        paths.clear();
        FORMATETC f = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"Standard MIDI File")), nullptr,
                       DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        midiOffered = data->QueryGetData(&f) == S_OK;
        STGMEDIUM m = {};
        midiRead = data->GetData(&f, &m);
        if (midiRead == S_OK) {
            const auto* at = static_cast<const char*>(GlobalLock(m.hGlobal));
            midi.assign(at, GlobalSize(m.hGlobal));
            GlobalUnlock(m.hGlobal);
            ReleaseStgMedium(&m);
        }
        f.cfFormat = CF_HDROP;
        if (data->GetData(&f, &m) == S_OK) {
            ReadDropFiles(m.hGlobal, &paths);
            ReleaseStgMedium(&m);
        }
        *e = DROPEFFECT_COPY;
        return S_OK;
    }
    int drops = 0;
    bool midiOffered = false;
    HRESULT midiRead = S_OK;
    std::string midi;
    std::vector<std::u16string> paths;
};

// Bytes of every value, the length given.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

TEST_F(DisplayX11Test, DragDataSentInPiecesArrivesWholeOrIsRefusedWithTheReason) {
    HWND top = make(kPlainClass, u"Drop site", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200);
    ASSERT_NE(top, nullptr);
    // Outlives the display: a drop cut short by a failed check leaves it held until shutdown.
    static ReadingTarget target;
    ASSERT_EQ(RegisterDragDrop(top, &target), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, DisplayX11Window(top)); }));
    POINT at = {150, 100};
    ClientToScreen(top, &at);
    XdndFileSource source;
    ASSERT_TRUE(source.Open());

    const size_t limit = 64u << 20;
    const std::string list = "file:///tmp/a%20b.mid\r\nfile:///tmp/c.wav\r\n";
    struct Case {
        const char* what;
        const char* type;
        std::string bytes;
        size_t piece, stopAfter;
        HRESULT read;           // what asking for the MIDI data gives
        size_t minPieces;       // pieces the source sent at least
    };
    const Case cases[] = {
        {"MIDI data in one piece", "audio/midi", Pattern(5000), 0, SIZE_MAX, S_OK, 0},
        {"MIDI data in 7 pieces and the end", "audio/midi", Pattern(6 * 4096 + 17), 4096, SIZE_MAX, S_OK, 8},
        {"MIDI data as large as the limit", "audio/midi", Pattern(limit), 1u << 18, SIZE_MAX, S_OK, 257},
        {"MIDI data a byte over the limit", "audio/midi", Pattern(limit + 1), 1u << 18, SIZE_MAX, STG_E_MEDIUMFULL, 257},
        {"MIDI data whose pieces stop", "audio/midi", Pattern(10 * 4096), 4096, 3 * 4096, STG_E_READFAULT, 3},
        {"a file list in pieces", "text/uri-list", list, 8, SIZE_MAX, DV_E_FORMATETC, 7},
        {"a file list whose pieces stop", "text/uri-list", list, 8, 16, DV_E_FORMATETC, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source.SendInPieces(c.piece, c.stopAfter);
        bool done = false, answered = false;
        const int drops = target.drops;
        std::thread other([&] {
            answered = source.DropDataAt(c.type, c.bytes, at.x, at.y);
            done = true;
        });
        const bool ended = pumpUntil([&] { return done; }, 60000);
        other.join();
        ASSERT_TRUE(ended);
        ASSERT_TRUE(answered) << "the program answered the drop";
        ASSERT_EQ(target.drops, drops + 1);
        EXPECT_GE(source.PiecesSent(), c.minPieces);
        const bool midi = std::string(c.type) == "audio/midi";
        EXPECT_EQ(target.midiOffered, midi) << "MIDI data is offered, whole or refused";
        EXPECT_EQ(target.midiRead, c.read);
        if (c.read == S_OK) {
            EXPECT_TRUE(target.midi == c.bytes) << "the data arrived byte for byte: " << target.midi.size() << " of "
                                                << c.bytes.size();
        } else {
            EXPECT_TRUE(target.midi.empty());
        }
        if (!midi && c.stopAfter == SIZE_MAX) {
            EXPECT_EQ(target.paths, (std::vector<std::u16string>{u"/tmp/a b.mid", u"/tmp/c.wav"}));
        } else {
            EXPECT_TRUE(target.paths.empty()) << "no part of a list cut short is taken";
        }
    }
    RevokeDragDrop(top);
}

}  // namespace
