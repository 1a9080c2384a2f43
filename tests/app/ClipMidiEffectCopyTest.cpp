// A MIDI clip's own chain of MIDI effects through the edits that copy or keep clips: the first of
// two clips holds the test transpose with a state of its own (7 semitones, not the 12 a fresh
// one has). Delete and Cut (with the hole closed) and their undo give the clip back with the
// chain it had, chunk for chunk; Copy and Paste, and a clip dragged to another track, give the
// landed clip a chain of its own with the same effect and state, which the source keeps apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/ProjectClipEffects.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/edit/Paste.h"
#include "midiplugins/events/ClipMidiFxChain.h"
#include "model/ClipObject.h"
#include "model/SeqEffectsBin.h"
#include "model/Stream.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/midiplugins/TestFxStore.h"

namespace {

// Two tracks: Keys with C and D in the first measure and E in the second, Bass empty but for a
// note late in the song.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 15360, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 480, Note_off_c, 0, 60, 0\n"
    "2, 1920, Note_on_c, 0, 62, 100\n2, 2400, Note_off_c, 0, 62, 0\n"
    "2, 3840, Note_on_c, 0, 64, 100\n2, 4320, Note_off_c, 0, 64, 0\n"
    "2, 15360, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n"
    "3, 13440, Note_on_c, 0, 36, 100\n3, 13920, Note_off_c, 0, 36, 0\n"
    "3, 15360, End_track\n0, 0, End_of_file\n";

CClip* ClipOf(CStream* stream) {
    IClip* object = nullptr;
    if (!stream || FAILED(stream->GetClip(&object)) || !object) return nullptr;
    auto* clip = dynamic_cast<CClip*>(object);
    object->Release();
    return clip;
}

CClipMidiFxChain* ChainOf(CStream* stream) {
    CClip* clip = ClipOf(stream);
    CSeqEffectsBin* effects = clip ? clip->GetEffects() : nullptr;
    return effects && effects->GetKind() == 2 ? static_cast<CClipMidiFxChain*>(effects->GetMidiChain()) : nullptr;
}

// The bytes an object's IPersistStream (or IPersistStreamInit) writes; empty for none.
template <class Persist>
std::string SavedBytes(Persist* persist) {
    IStream* stream = nullptr;
    if (!persist || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream) return {};
    std::string bytes;
    HGLOBAL block = nullptr;
    if (SUCCEEDED(persist->Save(stream, FALSE)) && SUCCEEDED(GetHGlobalFromStream(stream, &block)) && block) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        stream->Seek(zero, STREAM_SEEK_CUR, &end);
        if (const char* data = static_cast<const char*>(GlobalLock(block))) bytes.assign(data, size_t(end.QuadPart));
        GlobalUnlock(block);
    }
    stream->Release();
    return bytes;
}

// The transpose's state: its amount, four bytes little-endian.
std::string EffectState(CClipMidiFxChain* chain, LONG index) {
    IUnknown* plugIn = nullptr;
    if (!chain || !chain->GetPlugIn(index, &plugIn) || !plugIn) return {};
    ComPtr<IPersistStream> persist = QueryFace<IPersistStream>(plugIn, IID_IPersistStream);
    plugIn->Release();
    return SavedBytes(persist.Get());
}

bool SetAmount(CClipMidiFxChain* chain, LONG index, int amount) {
    IUnknown* plugIn = nullptr;
    if (!chain || !chain->GetPlugIn(index, &plugIn) || !plugIn) return false;
    ComPtr<IPersistStream> persist = QueryFace<IPersistStream>(plugIn, IID_IPersistStream);
    plugIn->Release();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    if (!persist || !block) return false;
    const BYTE bytes[4] = {BYTE(amount), BYTE(amount >> 8), BYTE(amount >> 16), BYTE(amount >> 24)};
    std::memcpy(GlobalLock(block), bytes, 4);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) return false;
    const bool ok = SUCCEEDED(persist->Load(stream));
    stream->Release();
    return ok;
}

// What a user sees of a chain: its effects' classes, names, bypass and states, in order.
struct ChainLook {
    std::vector<std::string> entries;
    bool operator==(const ChainLook&) const = default;
};

ChainLook LookOf(CClipMidiFxChain* chain) {
    ChainLook look;
    for (LONG i = 0, n = chain ? chain->GetCount() : 0; i < n; ++i) {
        FxEntryInfo info{};
        chain->GetEntryInfo(i, &info);
        WCHAR id[39];
        StringFromGUID2(info.classId, id, 39);
        std::string entry(id, id + 38);
        for (const WCHAR* c = info.name; *c && c < info.name + 64; ++c) entry += char(*c);
        entry += info.bypassed ? " off " : " on ";
        for (unsigned char b : EffectState(chain, i)) entry += std::to_string(b) + ",";
        look.entries.push_back(entry);
    }
    return look;
}

std::ostream& operator<<(std::ostream& out, const ChainLook& look) {
    for (const std::string& e : look.entries) out << "[" << e << "]";
    return out << (look.entries.empty() ? "no effects" : "");
}

class ClipMidiEffectCopy : public talvotest::ClipboardDocFixture {
protected:
    ClipMidiEffectCopy() : ClipboardDocFixture(kSongCsv) { services.clipEffects = &clipEffects; }
    void SetUp() override {
        ASSERT_TRUE(RegisterTestFx(kTransposeFxClass, songfiles::Wide(TALVO_TRANSPOSE_FX), u"Test Transpose"));
        ASSERT_NO_FATAL_FAILURE(ClipboardDocFixture::SetUp());
        if (!talvotest::HaveMidicsv()) return;
        // The second measure a clip of its own, then the transpose into the first clip.
        SelectRange(3840, 7680);
        ASSERT_TRUE(doc->RunCommand(new CCmdCreateClips));
        CStream* first = KeysClipAt(0);
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(SUCCEEDED(ClipOf(first)->CreateEffects()));
        CClipMidiFxChain* chain = ChainOf(first);
        ASSERT_NE(chain, nullptr);
        FxEntryInfo info{};
        info.classId = kTransposeFxClass;
        ASSERT_EQ(chain->InsertPlugIn(0, info, 0, nullptr), S_OK);
        ASSERT_TRUE(SetAmount(chain, 0, 7));
        look = LookOf(chain);
        chunk = SavedBytes(chain->GetPersistObject());
        ASSERT_EQ(look.entries.size(), 1u);
        ASSERT_FALSE(chunk.empty());
    }
    CTrack* Track(const char16_t* name) {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && std::u16string(t->GetName(TRUE)) == name) return t;
        }
        return nullptr;
    }
    // The track's MIDI clips in time order.
    static std::vector<CStream*> ClipsOn(CTrack* track) {
        std::vector<CStream*> clips;
        for (LONG i = 0; track && i < track->GetClipCount(); ++i)
            if (CStream* s = track->GetClipAt(i); s && s->GetStreamKind() == 0) clips.push_back(s);
        std::stable_sort(clips.begin(), clips.end(), [](CStream* a, CStream* b) {
            return a->GetAbsStart().GetFixedTicks() < b->GetAbsStart().GetFixedTicks();
        });
        return clips;
    }
    CStream* KeysClipAt(size_t index) {
        const std::vector<CStream*> clips = ClipsOn(Track(u"Keys"));
        return index < clips.size() ? clips[index] : nullptr;
    }
    void SelectClip(CStream* clip) {
        CTrkEvtSelection* sel = doc->GetSelection();
        sel->Clear();
        sel->SelectStream(clip);
        sel->SelectTrack(clip->GetTrack()->GetId(), TRUE);
    }

    CProjectClipEffects clipEffects;
    ChainLook look;
    std::string chunk;
};

// Delete and Cut over the first clip, the hole closed, then undo: the clip is back with its chain
// chunk byte for byte (the same effect, instance and state), whether the edit took the clip out
// whole or left it, emptied, on the track; redo edits it again, and a second undo gives it back again.
TEST_F(ClipMidiEffectCopy, DeleteAndCutOverAClipAreUndoneWithItsChainWhole) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* what;
        bool cut;
        LONG thru;  // the time selected from 0, in ticks (0: the clip, as its menu selects it)
        size_t clipsLeft;
    };
    const Case cases[] = {
        {"delete of the clip", false, 0, 1},
        {"cut of the clip", true, 0, 1},
        {"delete of its first beat", false, 960, 2},
        {"cut of its first beat", true, 960, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStream* source = KeysClipAt(0);
        ASSERT_NE(source, nullptr);
        if (c.thru) {
            SelectRange(0, c.thru);
        } else {
            SelectClip(source);
            doc->GetSelection()->SetTimes(0, source->GetAbsEnd().GetFixedTicks(), FALSE);
        }
        CutOrDeleteOptions options;
        options.deleteHole = TRUE;
        CFenwCommand* command = c.cut ? static_cast<CFenwCommand*>(new CCmdCut(options)) : new CCmdDelete(options);
        ASSERT_TRUE(doc->RunCommand(command));
        ASSERT_EQ(ClipsOn(Track(u"Keys")).size(), c.clipsLeft);
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(doc->GetUndoHistory().Undo());
            CStream* first = KeysClipAt(0);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->GetAbsStart().GetFixedTicks(), 0);
            EXPECT_EQ(first->GetEventCount(), 2);
            CClipMidiFxChain* chain = ChainOf(first);
            EXPECT_EQ(SavedBytes(chain ? chain->GetPersistObject() : nullptr), chunk) << pass;
            EXPECT_EQ(ChainOf(KeysClipAt(1)), nullptr) << "the second clip took a chain";
            if (pass == 0) {
                ASSERT_TRUE(doc->GetUndoHistory().Redo());
                EXPECT_EQ(ClipsOn(Track(u"Keys")).size(), c.clipsLeft);
            }
        }
        ResetClipboardHolder();
    }
}

// The copy paths: the landed clip has a chain of its own that looks as the source's does, and a
// change to the source's effect leaves it alone (and the other way round); undo takes the landed
// clip out and leaves the source's chain as it was.
TEST_F(ClipMidiEffectCopy, ACopiedOrDraggedClipLandsWithAChainOfItsOwn) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    enum class How { kCopyPaste, kCutPaste, kDragCopy, kDragMove };
    struct Case {
        const char* what;
        How how;
        const char16_t* onto;  // the track it lands on
        LONG atTick;           // where it lands
        bool sourceStays;
    };
    const Case cases[] = {
        {"copy and paste at measure 3", How::kCopyPaste, u"Keys", 7680, true},
        {"cut and paste at measure 3", How::kCutPaste, u"Keys", 7680, false},
        {"dragged as a copy onto Bass", How::kDragCopy, u"Bass", 0, true},
        {"dragged onto Bass", How::kDragMove, u"Bass", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CStream* source = KeysClipAt(0);
        ASSERT_NE(source, nullptr);
        CTrack* onto = Track(c.onto);
        ASSERT_NE(onto, nullptr);
        const std::vector<CStream*> before = ClipsOn(onto);
        const auto landed = [&] {
            std::vector<CStream*> made;
            for (CStream* s : ClipsOn(onto))
                if (std::find(before.begin(), before.end(), s) == before.end()) made.push_back(s);
            return made;
        };
        SelectClip(source);
        if (c.how == How::kCopyPaste || c.how == How::kCutPaste) {
            doc->GetSelection()->SetTimes(0, source->GetAbsEnd().GetFixedTicks(), FALSE);
            if (c.how == How::kCopyPaste) {
                CCmdCopy copy;
                ASSERT_TRUE(copy.Do(doc->GetSelection()));
            } else {
                ASSERT_TRUE(doc->RunCommand(new CCmdCut(CutOrDeleteOptions{})));
            }
            doc->GetSelection()->Clear();
            PasteOptions paste;
            paste.pasteTime = LONGLONG(c.atTick) << 16;
            paste.startTrackId = onto->GetId();
            paste.otherProject = FALSE;
            ASSERT_TRUE(doc->RunPaste(paste));
        } else {
            DragDropPlan plan;
            plan.delta = LONGLONG(c.atTick) << 16;
            plan.trackMap[Track(u"Keys")->GetId()] = onto->GetId();
            plan.copy = c.how == How::kDragCopy;
            auto command = std::make_unique<CCmdDragDrop>(plan);
            ASSERT_TRUE(command->Run(doc->GetSelection()));
            ASSERT_TRUE(doc->GetUndoHistory().Add(command.get()));
            command.release();
        }
        std::vector<CStream*> made = landed();
        ASSERT_EQ(made.size(), 1u);
        CClipMidiFxChain* copy = ChainOf(made[0]);
        ASSERT_NE(copy, nullptr) << "the landed clip has no chain";
        EXPECT_EQ(LookOf(copy), look);
        if (c.sourceStays) {
            CClipMidiFxChain* kept = ChainOf(KeysClipAt(0));
            ASSERT_NE(kept, nullptr);
            EXPECT_NE(kept, copy) << "the two clips share one chain";
            ASSERT_TRUE(SetAmount(copy, 0, 5));
            EXPECT_EQ(LookOf(kept), look) << "the copy's edit reached the source";
        }
        // The paste or the drop is one step; the cut before a paste another.
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        if (c.how == How::kCutPaste) {
            ASSERT_TRUE(doc->GetUndoHistory().Undo());
        }
        EXPECT_TRUE(landed().empty());
        CClipMidiFxChain* back = ChainOf(KeysClipAt(0));
        EXPECT_EQ(SavedBytes(back ? back->GetPersistObject() : nullptr), chunk) << "the source's chain changed";
        ResetClipboardHolder();
    }
}

// A chain holding an effect that is not installed here (as a project from another machine
// opens): a copy pasted lands with the chain as the source holds it, the missing effect with its
// class and state kept, byte for byte.
TEST_F(ClipMidiEffectCopy, AnEffectMissingHereIsCopiedAsTheChainKeepsIt) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CStream* source = KeysClipAt(0);
    CClipMidiFxChain* chain = ChainOf(source);
    ASSERT_NE(chain, nullptr);
    // The transpose's class in the chunk exchanged for one no store lists.
    std::string missing = chunk;
    const std::string transpose(reinterpret_cast<const char*>(&kTransposeFxClass), sizeof(GUID));
    const size_t at = missing.find(transpose);
    ASSERT_NE(at, std::string::npos);
    missing[at] = char(missing[at] ^ 0x5A);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, missing.size());
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), missing.data(), missing.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_TRUE(SUCCEEDED(CreateStreamOnHGlobal(block, TRUE, &stream)));
    ASSERT_TRUE(SUCCEEDED(chain->GetPersistObject()->Load(stream)));
    stream->Release();
    ASSERT_EQ(chain->GetCount(), 1);
    const std::string kept = SavedBytes(chain->GetPersistObject());
    ASSERT_EQ(kept, missing);

    SelectClip(source);
    doc->GetSelection()->SetTimes(0, source->GetAbsEnd().GetFixedTicks(), FALSE);
    CCmdCopy copy;
    ASSERT_TRUE(copy.Do(doc->GetSelection()));
    doc->GetSelection()->Clear();
    PasteOptions paste;
    paste.pasteTime = LONGLONG(7680) << 16;
    paste.startTrackId = Track(u"Keys")->GetId();
    paste.otherProject = FALSE;
    ASSERT_TRUE(doc->RunPaste(paste));
    CStream* landed = KeysClipAt(2);
    ASSERT_NE(landed, nullptr);
    CClipMidiFxChain* pasted = ChainOf(landed);
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(pasted, chain);
    EXPECT_EQ(SavedBytes(pasted->GetPersistObject()), kept);
    EXPECT_EQ(SavedBytes(chain->GetPersistObject()), kept);
}

}  // namespace
