// File references: one per file, the names a project stores and resolves, files that cannot be
// found while a project loads, renaming, and what happens to files when the last user lets go.
#include "audio/files/refs/FileRef.h"

#include <gtest/gtest.h>

#include "audio/engine/EngineError.h"
#include "audio/files/WaveFormat.h"
#include "tests/audio/files/refs/FileRefFixture.h"

namespace filereftest {

TEST_F(FileRefTest, OneReferencePerFileAndANameInAnotherCaseOnlyWhereNoSuchFileExists) {
    const std::string path = MakeWave("Take.wav", TestFormat(2, 16, false), 1000);
    CFileRef* a = OpenRef(path);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->GetFile(), nullptr);
    // No file is called TAKE.WAV: the name can only mean Take.wav, as it did where it was written.
    CFileRef* b = OpenRef(dir.file("TAKE.WAV"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(CFileRef::Find(*table, W(dir.file("take.wav")).c_str(), nullptr, 0), a);

    // take.wav is a file of its own, with other audio: it gets its own reference.
    const std::string other = MakeWave("take.wav", TestFormat(1, 16, false), 500);
    EXPECT_EQ(CFileRef::Find(*table, W(other).c_str(), nullptr, 0), nullptr);
    CFileRef* c = OpenRef(other);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    ASSERT_NE(c->GetFile(), nullptr);
    WAVEFORMATEX format{};
    ASSERT_TRUE(SUCCEEDED(c->GetFile()->CopyWaveFormat(&format, sizeof format)));
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(CFileRef::Find(*table, W(path).c_str(), nullptr, 0), a);
    EXPECT_EQ(CFileRef::Find(*table, W(other).c_str(), nullptr, 0), c);
    EXPECT_EQ(c->Release(), 0);
    a->Release();
    EXPECT_EQ(b->Release(), 0);
    EXPECT_EQ(table->Head(), nullptr);
}

TEST_F(FileRefTest, TheDocumentDecidesTheSampleRate) {
    const std::string path = MakeWave("a.wav", TestFormat(1, 16, false, 44100), 100);
    doc.rate = 48000;
    EXPECT_EQ(OpenRef(path), nullptr);
    EXPECT_EQ(table->Head(), nullptr) << "the reference made for the refused file is gone";
    doc.rate = 0;
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(doc.rate, 44100u);
    // A found reference refused later only loses the count the call added.
    doc.rate = 48000;
    EXPECT_EQ(OpenRef(path), nullptr);
    EXPECT_EQ(ref->GetRefCount(), 1);
    ref->Release();
}

TEST_F(FileRefTest, AMissingFileGetsAReferenceWithoutAFile) {
    SetLastEngineErrorWord(S_OK);
    CFileRef* ref = OpenRef(dir.file("gone.wav"));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetFile(), nullptr);
    EXPECT_EQ(PeekLastEngineErrorWord(), AUDERR_FILEREF);
    std::vector<BYTE> cells(3 * 8, 0xEE);
    void* cursor = cells.data();
    EXPECT_EQ(ref->GetPeaks(0, 100, 10.0, &cursor, 3), S_OK);
    EXPECT_EQ(cells, std::vector<BYTE>(24, 0));
    EXPECT_EQ(cursor, cells.data() + 24);
    ref->Release();
}

// Stored first strings and the paths they resolve to.
TEST_F(FileRefTest, StoredNamesResolve) {
    doc.folder = u"C:\\Proj\\Audio";
    FakeClipChunk chunk;
    chunk.document = &doc;
    chunk.embedded[1] = u"C:\\Tmp\\stereo.wav";
    chunk.embedded[12] = u"C:\\Tmp\\twelve.wav";
    struct Case {
        const char16_t* stored;
        const char16_t* folder;
        const char16_t* resolved;  // null: fails with 0x8CA00105
    } cases[] = {
        {u"take1.wav", nullptr, u"C:\\Proj\\Audio\\take1.wav"},
        {u"D:\\Old\\take1.wav", nullptr, u"C:\\Proj\\Audio\\take1.wav"},
        {u"take1.wav", u"E:\\Other\\", u"E:\\Other\\take1.wav"},
        {u"*D:\\Loops\\drum.wav", nullptr, u"D:\\Loops\\drum.wav"},
        {u"*/home/me/drum.wav", nullptr, u"/home/me/drum.wav"},
        {u"*D:\\Loops\\..drum.wav", nullptr, u"D:\\Loops\\..drum.wav"},
        // Stored paths that do not name one place: relative, or climbing out of their folder.
        {u"*drum.wav", nullptr, nullptr},
        {u"*", nullptr, nullptr},
        {u"*C:\\Proj\\Audio\\..\\..\\secret.wav", nullptr, nullptr},
        {u"*/home/me/../../etc/x.wav", nullptr, nullptr},
        {u"*C:\\Proj\\..", nullptr, nullptr},
        {u"**Stereo Data", nullptr, u"C:\\Tmp\\stereo.wav"},
        {u"**12", nullptr, u"C:\\Tmp\\twelve.wav"},
        {u"**3", nullptr, nullptr},
        // Slot numbers past the largest index are damage, not a slot their low bits name.
        {u"**4294967308", nullptr, nullptr},
        {u"**4294967297", nullptr, nullptr},
        {u"**2147483648", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        WCHAR out[MAX_PATH] = u"unchanged";
        const HRESULT hr = CFileRef::ResolveName(*table, c.stored, c.folder, &chunk, out, MAX_PATH);
        if (c.resolved) {
            EXPECT_EQ(hr, S_OK) << N(c.stored);
            EXPECT_EQ(std::u16string(out), c.resolved) << N(c.stored);
        } else {
            EXPECT_EQ(hr, AUDERR_FILE_105) << N(c.stored);
            EXPECT_EQ(std::u16string(out), u"unchanged");
        }
    }
}

// What a reference writes is what the next load finds: a plain name in the project's folder,
// "*" and the path of a file kept elsewhere, "**" for a placeholder.
TEST_F(FileRefTest, StoredNamesRoundTrip) {
    const std::string audio = dir.file("audio");
    const std::string loops = dir.file("loops");
    std::filesystem::create_directories(audio);
    std::filesystem::create_directories(loops);
    doc.folder = W(audio);
    const WAVEFORMATEX f = TestFormat(2, 16, false);
    MakeWave("audio/take1.wav", f, 100);
    MakeWave("loops/drum.wav", f, 100);
    MakeWave("packed.wav", f, 100);

    FakeClipChunk saved;
    {
        FakeClipChunk in;
        in.document = &doc;
        in.embedded[4] = W(dir.file("packed.wav"));
        in.strings = {u"take1.wav", u"", u"*" + W(loops) + u"/drum.wav", u"", u"**", u"", u"**4", u""};
        in.embedded[0] = W(dir.file("packed.wav"));
        CFileRef* plain = CFileRef::LoadFromClip(*table, &in, TRUE);
        CFileRef* external = CFileRef::LoadFromClip(*table, &in, FALSE);
        CFileRef* placeholder = CFileRef::LoadFromClip(*table, &in, FALSE);
        ASSERT_TRUE(plain && external && placeholder);
        EXPECT_EQ(plain->GetRefCount(), 0) << "the clip takes its own count";
        EXPECT_TRUE(plain->IsFromProject());
        EXPECT_FALSE(plain->IsExternal());
        EXPECT_TRUE(external->IsExternal());
        EXPECT_TRUE(placeholder->IsPlaceholder());
        EXPECT_TRUE(placeholder->DeletesOnRelease()) << "the loader does not keep what it unpacked";
        EXPECT_FALSE(placeholder->IsFromProject());
        // "**4" resolves to the same unpacked file as the placeholder's entry 0 here.
        EXPECT_EQ(CFileRef::LoadFromClip(*table, &in, FALSE), placeholder);
        for (CFileRef* r : {plain, external, placeholder}) ASSERT_EQ(r->WriteName(&saved), S_OK);
    }
    EXPECT_EQ(saved.strings, (std::vector<std::u16string>{u"take1.wav", u"", u"*" + W(loops) + u"/drum.wav", u"",
                                                          u"**", u""}));
    // A "*" path inside the project's folder is not external.
    FakeClipChunk inside;
    inside.document = &doc;
    inside.strings = {u"*" + W(audio) + u"/take1.wav", u""};
    CFileRef* r = CFileRef::LoadFromClip(*table, &inside, FALSE);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->IsExternal());
    std::u16string path, second;
    FakeClipChunk names;
    names.document = &doc;
    names.strings = {u"x.wav", u"second"};
    ASSERT_TRUE(CFileRef::ReadNames(*table, &names, &path, &second, nullptr));
    EXPECT_EQ(path, W(audio) + u"\\x.wav");
    EXPECT_EQ(second, u"second");
    CFileRef::ShutdownAll(*table);
    EXPECT_TRUE(std::filesystem::exists(dir.file("audio/take1.wav"))) << "a loaded file is never deleted";
    EXPECT_FALSE(std::filesystem::exists(dir.file("packed.wav"))) << "an unpacked file nobody kept is";
}

// The user is asked about each missing file until skip-all; a located file is used, and kept as
// external when the user says so; the next load asks again; where no one can be asked the file is
// skipped.
TEST_F(FileRefTest, MissingFilesAskTheUser) {
    const std::string elsewhere = MakeWave("found.wav", TestFormat(1, 16, false), 50);
    doc.folder = W(dir.file("proj"));
    ScriptedMissingFiles ask;
    ask.answers = {{E_FAIL, 3, W(elsewhere)}, {S_FALSE, 2, u""}};
    doc.handler = &ask;
    FakeClipChunk in;
    in.document = &doc;
    in.strings = {u"a.wav", u"", u"b.wav", u"", u"c.wav", u"", u"d.wav", u""};
    CFileRef* located = CFileRef::LoadFromClip(*table, &in, TRUE);
    ASSERT_NE(located, nullptr);
    EXPECT_NE(located->GetFile(), nullptr);
    EXPECT_TRUE(located->IsExternal());
    EXPECT_EQ(std::u16string(located->GetPath()), W(elsewhere));
    CFileRef* skipped = CFileRef::LoadFromClip(*table, &in, FALSE);
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->GetFile(), nullptr);
    CFileRef* later = CFileRef::LoadFromClip(*table, &in, FALSE);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->GetFile(), nullptr);
    EXPECT_EQ(ask.asked.size(), 2u) << "skip-all holds for the rest of the load";
    EXPECT_EQ(ask.asked[0], W(dir.file("proj")) + u"\\a.wav");
    CFileRef::LoadFromClip(*table, &in, TRUE);
    EXPECT_EQ(ask.asked.size(), 3u) << "a new load asks again";
    doc.handler = nullptr;
    FakeClipChunk none;
    none.document = &doc;
    none.strings = {u"e.wav", u""};
    // With no one to ask the file is passed over as a skip passes it: a reference without a file,
    // so the clip that names it keeps its segments.
    CFileRef* unasked = CFileRef::LoadFromClip(*table, &none, TRUE);
    ASSERT_NE(unasked, nullptr) << "no one to ask";
    EXPECT_EQ(unasked->GetFile(), nullptr);
    EXPECT_EQ(ask.asked.size(), 3u);
}

namespace {

struct ScriptedRepair final : IUnclosedFileHandler {
    HRESULT answer = S_FALSE;
    std::vector<std::pair<std::u16string, LONG>> asked;
    HRESULT OfferRepair(LPCWSTR path, LONG frames) override {
        asked.emplace_back(path, frames);
        return answer;
    }
};

}  // namespace

// A file cut off before its close is offered for repair when a reference first opens it: the
// user's yes gives its frames back, a no or no handler leaves it empty and unchanged, and a file
// that was closed is not offered.
TEST_F(FileRefTest, UnclosedFilesAreOfferedForRepair) {
    const WAVEFORMATEX f = TestFormat(2, 16, false);
    std::vector<BYTE> cut(wavetest::kPage);
    ASSERT_EQ(BuildWaveHeaderPage(&f, nullptr, false, wavetest::kPage, cut.data()), S_OK);
    const std::vector<BYTE> samples = wavetest::TestSamples(4 * 5000, 9);
    cut.insert(cut.end(), samples.begin(), samples.end());
    struct Case {
        const char* name;
        bool handler;
        HRESULT answer;
        bool unclosed;
        LONG length;
        size_t offers;
    } cases[] = {
        {"accepted", true, S_OK, true, 5000, 1},
        {"declined", true, S_FALSE, true, 0, 1},
        {"no handler", false, S_OK, true, 0, 0},
        {"closed file", true, S_OK, false, 5000, 0},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRepair repair;
        repair.answer = c.answer;
        unclosed = c.handler ? &repair : nullptr;
        Remake();
        const std::string path = c.unclosed ? dir.file("cut" + std::to_string(++round) + ".wav")
                                            : MakeWave("closed" + std::to_string(++round) + ".wav", f, 5000);
        if (c.unclosed) {
            ASSERT_TRUE(wavetest::WriteBytes(path, cut));
        }
        const std::vector<BYTE> before = wavetest::ReadBytes(path);
        CFileRef* ref = OpenRef(path);
        ASSERT_NE(ref, nullptr);
        ASSERT_NE(ref->GetFile(), nullptr);
        EXPECT_EQ(ref->GetFile()->GetLength(), c.length);
        ASSERT_EQ(repair.asked.size(), c.offers);
        if (c.offers) {
            EXPECT_EQ(repair.asked[0].second, 5000);
        }
        if (c.length == 0) {
            EXPECT_EQ(wavetest::ReadBytes(path), before) << "left unchanged";
        }
        CFileRef* again = OpenRef(path);
        EXPECT_EQ(again, ref);
        EXPECT_EQ(repair.asked.size(), c.offers) << "asked once per reference";
        again->Release();
        ref->Release();
    }
    unclosed = nullptr;
    Remake();
}

TEST_F(FileRefTest, RenameNeedsTheOnlyHolder) {
    const std::string path = MakeWave("old.wav", TestFormat(2, 16, false), 300);
    CFileRef* ref = OpenRef(path);
    ASSERT_NE(ref, nullptr);
    ref->AddRef();
    EXPECT_FALSE(ref->Rename(W(dir.file("new.wav")).c_str()));
    EXPECT_TRUE(std::filesystem::exists(path));
    ref->Release();
    ASSERT_TRUE(ref->Rename(W(dir.file("new.wav")).c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(std::u16string(ref->GetPath()), W(dir.file("new.wav")));
    EXPECT_TRUE(ref->GetFile()->IsOpen());
    EXPECT_EQ(ref->GetFile()->GetLength(), 300);
    // A rename that fails keeps the file open at its old name.
    EXPECT_FALSE(ref->Rename(W(dir.file("nofolder/x.wav")).c_str()));
    EXPECT_TRUE(ref->GetFile()->IsOpen());
    CFileRef::CloseAllFiles(*table);
    EXPECT_FALSE(ref->GetFile()->IsOpen());
    EXPECT_EQ(ref->Reopen(), S_OK);
    EXPECT_TRUE(ref->GetFile()->IsOpen());
    ref->Release();
}

// A recording nobody saved disappears with its last reference; one a project took over stays.
TEST_F(FileRefTest, NewFilesGoWithTheirLastReferenceUnlessAProjectTookThem) {
    const std::string path = dir.file("rec.wav");
    CFileRef* ref = CFileRef::CreateNewFile(*table, W(path).c_str(), 4, 1000, FALSE);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(CFileRef::CreateNewFile(*table, W(path).c_str(), 4, 1000, FALSE), nullptr) << "one per path";
    const WAVEFORMATEX f = TestFormat(2, 16, false);
    ASSERT_EQ(ref->GetFile()->WriteHeader(&f), S_OK);
    ref->Release();
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string kept = MakeWave("kept.wav", f, 10);
    CFileRef* loaded = CFileRef::Open(*table, &doc, W(kept).c_str(), TRUE);
    ASSERT_NE(loaded, nullptr);
    FakeClipChunk in;
    in.document = &doc;
    in.strings = {u"*" + W(kept), u""};
    EXPECT_EQ(CFileRef::LoadFromClip(*table, &in, TRUE), loaded);
    loaded->Release();
    EXPECT_TRUE(std::filesystem::exists(kept));
}

}  // namespace filereftest
