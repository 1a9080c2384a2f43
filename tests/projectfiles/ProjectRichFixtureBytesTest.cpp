// A project of several tracks and clips holding every common event kind, shape (automation)
// segments among them, stored in tests/data/persist by an earlier build: loaded and saved again
// through a file with its table of contents, a memory file with the table, a global-memory stream
// and the same stream one call at a time, it must give the stored bytes. A plug-in state block
// written through a memory stream and a file must give its stored bytes too. The streams may get
// faster; what they write may not change. TALVO_WRITE_FIXTURES=1 writes the files anew (only for
// a deliberate format change).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/CurveTypes.h"
#include "foundation/persist/FileStream.h"
#include "model/PlugInStateBlock.h"
#include "model/ShapeEvent.h"
#include "platform/com/Persist.h"
#include "projectfiles/ProjectSave.h"
#include "tests/projectfiles/ProjectStreamForms.h"
#include "tests/support/UnbatchedStream.h"

namespace {

using namespace nativefile;
using ProjectRichFixtureBytesTest = NativeFileTest;

const std::string kRich = std::string(TALVO_TEST_DATA) + "/persist/project_rich.prj";
const std::string kRichMemory = std::string(TALVO_TEST_DATA) + "/persist/project_rich_memory.bin";
const std::string kPlugInBlock = std::string(TALVO_TEST_DATA) + "/persist/plugin_state_block.bin";

bool Rewriting() {
    const char* write = std::getenv("TALVO_WRITE_FIXTURES");
    return write && *write == '1';
}

// Adds one clip of `count` events cycling through the kinds a project holds.
bool FillClip(CSeq* seq, CTrack* track, LONG channel, int count, int seed) {
    CStream* clip = CStream::Create(track, channel, 0);
    if (!clip) return false;
    static const char16_t* const kWords[] = {u"la", u"verse two", u"", u"Bridge \u00e9"};
    for (int i = 0; i < count; ++i) {
        const int k = (i + seed) % 9;
        CEvent e;
        switch (k) {
        case 0: e = CEvent(EventKind::NOTE, 30 + (i * 7 + seed) % 60, 1 + (i * 13) % 127); break;
        case 1: e = CEvent(EventKind::CONTROL, (i + seed) % 120, (i * 5) % 128); break;
        case 2: e = CEvent(EventKind::PATCH, i % 128, 0); break;
        case 3: e = CEvent(EventKind::WHEEL, (i * 211 + seed) % 16384); break;
        case 4:
            e = CEvent(EventKind::TEXT);
            e.SetText(reinterpret_cast<LPCWSTR>(kWords[i % 4]));
            break;
        case 5:
            e = CEvent(EventKind::LYRIC);
            e.SetText(reinterpret_cast<LPCWSTR>(kWords[(i + 1) % 4]));
            break;
        case 6: {
            e = CEvent(EventKind::SYSXDATA);
            const BYTE data[] = {0xF0, 0x43, 0x10, static_cast<BYTE>(i & 0x7F), 0x00, 0xF7};
            e.SetSysxData(data, static_cast<int>(sizeof data));
            break;
        }
        case 7: e = CEvent(EventKind::CHANAFT, (i * 3) % 128); break;
        default: break;
        }
        e.SetTicks(60 * i + seed);
        if (k == 8) {
            // An automation segment on the project's own time base.
            e = CEvent(EventKind::CONTROL, 7, 0);
            e.SetTicks(60 * i + seed);
            e.SetKind(EventKind::SHAPE, seq->GetTimeServer());
            CShapeEvent* shape = e.GetShapeEvent();
            if (!shape) return false;
            shape->SetStartValue(0.125 * (i % 8));
            shape->SetEndValue(1.0 - 0.0625 * (i % 16));
            shape->SetCurve(i % 2 ? MP_CURVE_LINEAR : MP_CURVE_JUMP);
        }
        if (k == 0) e.SetDuration(static_cast<DWORD>(30 + i % 400));
        clip->GetStore()->InsertEvents(clip->GetEventCount(), e, 1, FALSE);
    }
    return true;
}

TEST_F(ProjectRichFixtureBytesTest, TheStoredProjectSavesToItsBytesThroughEveryStream) {
    // Made anew it carries fresh GUIDs, so only its size can be held to the stored file.
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    const char16_t* const names[] = {u"Drums", u"Keys", u"Strings"};
    for (int t = 0; t < 3; ++t) {
        CTrack* track = CTrack::Create(seq, 9 + t, 0, 0);
        ASSERT_NE(track, nullptr);
        track->SetName(names[t]);
        ASSERT_TRUE(FillClip(seq, track, 9 + t, 120 + 40 * t, t));
        if (t == 1) {
            ASSERT_TRUE(FillClip(seq, track, 9 + t, 50, 7));  // a second clip on a track
        }
    }
    const std::string fresh = dir.file("rich.prj");
    ASSERT_EQ(SaveProjectToPath(seq, kFileTypeNative, Wide(fresh)), 22);
    if (Rewriting()) WriteAll(kRich, ReadAll(fresh));
    const Bytes stored = ReadAll(kRich);
    ASSERT_FALSE(stored.empty()) << "no fixture";
    EXPECT_EQ(ReadAll(fresh).size(), stored.size());

    CSeq* loaded = nullptr;
    LONG type = -1;
    ASSERT_EQ(Open(kRich, &loaded, &type), 22);
    // What the fixture is meant to cover came back: every kind written, shapes among them.
    std::map<BYTE, int> kinds;
    for (LONG id : {9, 10, 11}) {
        CTrack* track = nullptr;
        ASSERT_EQ(loaded->GetTrackById(id, &track), S_OK) << id;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            for (LONG i = 0; i < clip->GetEventCount(); ++i) ++kinds[clip->GetEventAt(i)->kind];
        }
    }
    EXPECT_EQ(kinds.size(), 9u);
    EXPECT_GT(kinds[EventKind::SHAPE], 30);

    // A file on disk, through the program's save.
    const std::string again = dir.file("again.prj");
    ASSERT_EQ(SaveProjectToPath(loaded, kFileTypeNative, Wide(again)), 22);
    EXPECT_TRUE(SameBytes(ReadAll(again), stored)) << "file";

    // A memory file with the table, a global-memory stream, and that one call at a time.
    ProjectStreamForms forms;
    ASSERT_TRUE(SaveThroughEveryStream(loaded, &gatherer, &forms));
    EXPECT_TRUE(SameBytes(forms.withTable, stored)) << "memory file with table";
    if (Rewriting()) WriteAll(kRichMemory, forms.memory);
    const Bytes storedMemory = ReadAll(kRichMemory);
    ASSERT_FALSE(storedMemory.empty()) << "no memory fixture";
    EXPECT_TRUE(SameBytes(forms.memory, storedMemory)) << "memory stream";
    EXPECT_TRUE(SameBytes(forms.oneCallAtATime, storedMemory)) << "one call at a time";

    // The memory form is the file without its table, which holds the tracks, strips and clips.
    ASSERT_LT(storedMemory.size(), stored.size());
    EXPECT_TRUE(SameBytes(Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(storedMemory.size())), storedMemory));
    EXPECT_EQ(U32(stored, storedMemory.size() + 8), 0x00010000u);
    EXPECT_GE(U32(stored, storedMemory.size() + 12), 3u * 2 + 4) << "tracks, strips, clips listed";
}

// A plug-in whose stream state is a fixed text.
struct TextPlugIn final : IPersistStream {
    explicit TextPlugIn(std::string text) : state(std::move(text)) {}
    std::string state;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IPersistStream) {
            *out = static_cast<IPersistStream*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetClassID)(CLSID*) override { return E_NOTIMPL; }
    STDMETHOD(IsDirty)() override { return S_OK; }
    STDMETHOD(Load)(IStream*) override { return E_NOTIMPL; }
    STDMETHOD(Save)(IStream* s, BOOL) override {
        ULONG n = 0;
        return s->Write(state.data(), static_cast<ULONG>(state.size()), &n);
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

struct TwoPlugIns final : IPlugInStateSource {
    TextPlugIn first{"reverb: room 0.4, damp 0.7"};
    TextPlugIn second{std::string(5000, 'q') + "delay"};  // larger than a small stream buffer
    LONG GetCount() override { return 2; }
    BOOL GetRecord(LONG i, BYTE (&record)[kPlugInRecordBytes]) override {
        for (DWORD b = 0; b < kPlugInRecordBytes; ++b) record[b] = static_cast<BYTE>(b * 3 + static_cast<DWORD>(i));
        return TRUE;
    }
    IUnknown* GetObject(LONG i) override { return i ? static_cast<IUnknown*>(&second) : &first; }
};

TEST_F(ProjectRichFixtureBytesTest, APlugInStateBlockWritesItsStoredBytesThroughMemoryAndFile) {
    CSeq* seq = Project();
    ASSERT_NE(seq, nullptr);
    TwoPlugIns plugIns;
    IStream* memory = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &memory), S_OK);
    ASSERT_TRUE(WritePlugInStateBlock(seq, memory, &plugIns));
    const Bytes viaMemory = talvotest::GlobalBlockBytes(memory);
    memory->Release();
    if (Rewriting()) WriteAll(kPlugInBlock, viaMemory);
    const Bytes stored = ReadAll(kPlugInBlock);
    ASSERT_FALSE(stored.empty()) << "no fixture";
    EXPECT_TRUE(SameBytes(viaMemory, stored)) << "memory stream";

    const std::string path = dir.file("block.bin");
    {
        CFile out;
        ASSERT_TRUE(out.Open(Wide(path), CFile::modeCreate | CFile::modeWrite));
        CFileStream stream(&out);
        ASSERT_TRUE(WritePlugInStateBlock(seq, &stream, &plugIns));
        out.Close();
    }
    EXPECT_TRUE(SameBytes(ReadAll(path), stored)) << "file stream";
}

}  // namespace
