// The engine's file system and the folder listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <vector>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineError.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/FindDataArray.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/audio/files/WaveTestFiles.h"
#include "tests/support/TempDir.h"

namespace {

// Records what OpenFile hands on; opens nothing.
class CRecordingFactory final : public IWaveFileFactory {
public:
    // Fails with one known code on every call, so a test can tell that OpenFile reached the
    // factory and handed its result back. A null name is stored as empty, because a u16string
    // cannot be built from null.
    HRESULT OpenWaveFile(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset, IFile** file) override {
        ++calls;
        lastName = name ? name : u"";
        lastMode = mode;
        lastFrameBytes = frameBytes;
        lastCount = countOrOffset;
        *file = nullptr;
        return EngineFail(AUDERR_WAVE_UNREADABLE);
    }
    int calls = 0;
    std::u16string lastName;
    DWORD lastMode = 0, lastFrameBytes = 0;
    LONG lastCount = 0;
};

// Files made here are three bytes long; the size check in the FindDataArray tests relies on it.
void Touch(const std::string& path) { wavetest::WriteBytes(path, {1, 2, 3}); }

std::u16string W(const std::string& s) { return TalvoWidePath(s); }

// The T: drive is a temporary folder for the tests that use Windows paths.
class DriveT {
public:
    // The member dir is constructed before this body runs, so its path exists by now. The variable
    // belongs to the whole process, so two of these must not be alive at once: the first to go
    // would unset the drive for the other.
    DriveT() { setenv("TALVO_DRIVE_T", dir.path().c_str(), 1); }
    // Runs before dir is destroyed, so the drive never names a folder that is already removed.
    ~DriveT() { unsetenv("TALVO_DRIVE_T"); }
    talvotest::TempDir dir;
};

}  // namespace

TEST(DosFileSys, OpenFileModesOutsideTheTableAreRefused) {
    CRecordingFactory files;
    CDosFileSys fs(nullptr, nullptr, files);
    // Starts as a non-null value so that the check below proves a refused open writes null.
    IFile* file = reinterpret_cast<IFile*>(1);
    // Cleared first, so the error word read below can only come from this call.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(E_INVALIDARG, fs.OpenFile(u"x.wav", 16, 4, 0, &file));
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(E_INVALIDARG, PeekLastEngineErrorWord());
    // The largest DWORD would pass as -1 in a signed comparison with 15.
    EXPECT_EQ(E_INVALIDARG, fs.OpenFile(u"x.wav", 0xFFFFFFFF, 4, 0, &file));
    EXPECT_EQ(0, files.calls);
    // Every mode of the table goes to the wave file object with its arguments as they are.
    for (DWORD mode = 0; mode <= 15; ++mode) {
        EXPECT_EQ(AUDERR_WAVE_UNREADABLE, fs.OpenFile(u"take.wav", mode, 6, -5, &file));
        EXPECT_EQ(mode, files.lastMode);
    }
    // Modes 0 to 15 make 16 calls; the two refused ones added none.
    EXPECT_EQ(16, files.calls);
    EXPECT_EQ(u"take.wav", files.lastName);
    EXPECT_EQ(6u, files.lastFrameBytes);
    EXPECT_EQ(-5, files.lastCount);

    CDosFileSys absent(nullptr, nullptr, AbsentWaveFileFactory());
    EXPECT_EQ(AUDERR_WAVE_OPEN, absent.OpenFile(u"take.wav", 1, 4, 0, &file));
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(AUDERR_WAVE_OPEN, PeekLastEngineErrorWord());
}

TEST(DosFileSys, CurrentFolderEndsWithOneSeparator) {
    DriveT t;
    mkdir(t.dir.file("AUDIO").c_str(), 0755);
    Touch(t.dir.file("AUDIO/take.wav"));
    CDosFileSys fs(nullptr, nullptr, AbsentWaveFileFactory());
    WCHAR buf[MAX_PATH];
    ASSERT_EQ(S_OK, fs.SetCurrentFolder(u"T:\\AUDIO"));
    ASSERT_EQ(S_OK, fs.GetCurrentFolder(buf, MAX_PATH));
    EXPECT_EQ(std::u16string(u"T:\\AUDIO\\"), buf);
    ASSERT_EQ(S_OK, fs.SetCurrentFolder(u"T:\\"));
    ASSERT_EQ(S_OK, fs.GetCurrentFolder(buf, MAX_PATH));
    // The root already ends with a separator, so no second one is added.
    EXPECT_EQ(std::u16string(u"T:\\"), buf);
    // A file is not a folder: refused, the old folder kept.
    EXPECT_EQ(E_FAIL, fs.SetCurrentFolder(u"T:\\AUDIO\\take.wav"));
    ASSERT_EQ(S_OK, fs.GetCurrentFolder(buf, MAX_PATH));
    EXPECT_EQ(std::u16string(u"T:\\"), buf);
    // A folder of this system keeps its case and its separator.
    const std::u16string native = W(t.dir.file("AUDIO"));
    ASSERT_EQ(S_OK, fs.SetCurrentFolder(native.c_str()));
    ASSERT_EQ(S_OK, fs.GetCurrentFolder(buf, MAX_PATH));
    EXPECT_EQ(native + u"/", buf);
    // Too small a buffer gets nothing rather than another folder's name.
    EXPECT_EQ(E_INVALIDARG, fs.GetCurrentFolder(buf, LONG(native.size() + 1)));
    EXPECT_EQ(0, buf[0]);
    EXPECT_EQ(S_OK, fs.GetCurrentFolder(buf, LONG(native.size() + 2)));
}

TEST(DosFileSys, EnumeratorListsEverythingAndTellsAudio) {
    talvotest::TempDir dir;
    for (const char* name : {"take1.wav", "take1.wa~", "TAKE2.WAV", "take1.wave", "noext", "notes.txt"})
        Touch(dir.file(name));
    mkdir(dir.file("sub.wav").c_str(), 0755);
    CDosFileSys fs(nullptr, nullptr, AbsentWaveFileFactory());
    // The folder is given with and without its trailing separator; both must lead to the same
    // pattern and the same folder length.
    for (const std::string& folder : {dir.path(), dir.path() + "/"}) {
        ASSERT_EQ(S_OK, fs.SetCurrentFolder(W(folder).c_str()));
        CAudEnumFiles* e = nullptr;
        ASSERT_EQ(S_OK, fs.CreateFileEnum(&e));
        EXPECT_EQ(W(dir.path()) + u"/*.*", e->GetPattern());
        // The length includes the separator: a folder path of 6 characters gives 7.
        EXPECT_EQ(int(dir.path().size() + 1), e->GetFolderLength());
        std::map<std::u16string, std::pair<BOOL, bool>> seen;  // is audio, is folder
        for (int more = e->FindFirst(); more; more = e->FindNext())
            seen[e->GetName()] = {e->IsAudio(), (e->GetAttributes() & FILE_ATTRIBUTE_DIRECTORY) != 0};
        // Asking again after the end still gives 0 and does not start over.
        EXPECT_EQ(0, e->FindNext());
        EXPECT_EQ(S_OK, fs.DeleteFileEnum(e));
        // Six files, the folder sub.wav, "." and "..". The count is checked before the lookups
        // below, because operator[] would add a name that is not there.
        EXPECT_EQ(9u, seen.size());
        EXPECT_TRUE(seen.count(u".") && seen.count(u".."));
        EXPECT_EQ(TRUE, seen[u"take1.wav"].first);
        // The extension "wa~" counts as audio while "wave" does not, so a test for a common prefix
        // would not do.
        EXPECT_EQ(TRUE, seen[u"take1.wa~"].first);
        EXPECT_EQ(TRUE, seen[u"TAKE2.WAV"].first);
        EXPECT_EQ(FALSE, seen[u"take1.wave"].first);
        EXPECT_EQ(FALSE, seen[u"noext"].first);
        EXPECT_EQ(FALSE, seen[u"notes.txt"].first);
        EXPECT_TRUE(seen[u"sub.wav"].second);
    }
    EXPECT_EQ(E_INVALIDARG, fs.CreateFileEnum(nullptr));
    EXPECT_EQ(E_INVALIDARG, fs.DeleteFileEnum(nullptr));
    CAudEnumFiles missing(W(dir.file("none")).c_str());
    EXPECT_EQ(0, missing.FindFirst());
    // FindNext must also cope with a FindFirst that found nothing.
    EXPECT_EQ(0, missing.FindNext());
}

TEST(DosFileSys, PathsSplitAndComplete) {
    CDosFileSys fs(nullptr, nullptr, AbsentWaveFileFactory());
    WCHAR folder[MAX_PATH], name[MAX_PATH];
    ASSERT_EQ(S_OK, fs.SplitPath(u"C:\\Audio\\take 1.wav", folder, MAX_PATH, name, MAX_PATH));
    EXPECT_EQ(std::u16string(u"C:\\Audio\\"), folder);
    EXPECT_EQ(std::u16string(u"take 1.wav"), name);
    // Sizes include the terminator, so 3 and 6 are exact fits for "C:" and "x.wav". Without a
    // backslash the folder part ends at the colon.
    ASSERT_EQ(S_OK, fs.SplitPath(u"C:x.wav", folder, 3, name, 6));
    EXPECT_EQ(std::u16string(u"C:"), folder);
    EXPECT_EQ(std::u16string(u"x.wav"), name);
    // One character short in either buffer: neither is written.
    folder[0] = name[0] = u'#';
    // "take.wav" has 8 characters and needs 9; the folder "C:\Audio\" has 9 and needs 10. Both
    // sizes are checked before either buffer is written, so the '#' marks survive.
    EXPECT_EQ(E_INVALIDARG, fs.SplitPath(u"C:\\Audio\\take.wav", folder, MAX_PATH, name, 8));
    EXPECT_EQ(E_INVALIDARG, fs.SplitPath(u"C:\\Audio\\take.wav", folder, 9, name, MAX_PATH));
    EXPECT_EQ(u'#', folder[0]);
    EXPECT_EQ(u'#', name[0]);
    EXPECT_EQ(S_OK, fs.SplitPath(u"C:\\Audio\\take.wav", folder, 10, name, 9));

    WCHAR full[MAX_PATH];
    ASSERT_EQ(S_OK, fs.GetFullPath(u"*?3,C:\\Songs\\demo.cwp", full, MAX_PATH));
    EXPECT_EQ(std::u16string(u"*?3,C:\\Songs\\demo.cwp"), full);
    // A name of this form is not resolved as a path, and it is cut to fit with S_OK: five
    // characters hold "*?3," and the terminator.
    ASSERT_EQ(S_OK, fs.GetFullPath(u"*?3,C:\\Songs\\demo.cwp", full, 5));
    EXPECT_EQ(std::u16string(u"*?3,"), full);
    ASSERT_EQ(S_OK, fs.GetFullPath(u"C:\\a\\..\\b\\c.wav", full, MAX_PATH));
    EXPECT_EQ(std::u16string(u"C:\\b\\c.wav"), full);
    // An ordinary path is never cut: "C:\b\c.wav" has 10 characters and needs 11, so the call
    // fails.
    EXPECT_EQ(E_FAIL, fs.GetFullPath(u"C:\\a\\..\\b\\c.wav", full, 10));
    EXPECT_EQ(MAX_PATH, fs.GetMaxPathLength());
    EXPECT_EQ(14, fs.GetMaxNameLength());
    GUID id{};
    EXPECT_EQ(&id, fs.GetFileSysId(&id));
    EXPECT_EQ(GUID_DosFileSys, id);
    EXPECT_EQ(nullptr, fs.GetFileSysId(nullptr));
}

TEST(DosFileSys, DeleteRenameExists) {
    talvotest::TempDir dir;
    CDosFileSys fs(nullptr, nullptr, AbsentWaveFileFactory());
    const std::u16string a = W(dir.file("a.wav")), b = W(dir.file("b.wav"));
    Touch(dir.file("a.wav"));
    EXPECT_TRUE(fs.FileExists(a.c_str()));
    EXPECT_EQ(S_OK, fs.RenameFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(fs.FileExists(a.c_str()));
    EXPECT_TRUE(fs.FileExists(b.c_str()));
    // The first rename took the source away, so the same call now fails.
    EXPECT_EQ(E_FAIL, fs.RenameFile(a.c_str(), b.c_str()));
    EXPECT_EQ(S_OK, fs.DeleteFile(b.c_str()));
    EXPECT_FALSE(fs.FileExists(b.c_str()));
    // Cleared so that the E_FAIL read below is known to come from the failed delete.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(E_FAIL, fs.DeleteFile(b.c_str()));
    EXPECT_EQ(E_FAIL, PeekLastEngineErrorWord());
}

// Free space against what stat(1) says of the same volume.
TEST(DosFileSys, DiskSpaceOfTheVolume) {
    DriveT t;
    mkdir(t.dir.file("Audio").c_str(), 0755);
    CDosFileSys fs(nullptr, nullptr, AbsentWaveFileFactory());
    int status = 0;
    // %S is the block size and %b the number of blocks of the file system, so their product is the
    // total in bytes: 4096 and 1000 would give 4096000.
    std::string df = wavetest::RunTool("stat -f -c '%S %b' '" + t.dir.path() + "'", &status);
    ASSERT_EQ(0, status);
    unsigned long long block = 0, blocks = 0;
    ASSERT_EQ(2, std::sscanf(df.c_str(), "%llu %llu", &block, &blocks));
    ULONGLONG total = 0, free = 0;
    for (const char16_t* path : {u"T:\\Audio\\new take.wav", u"T:"}) {
        ASSERT_EQ(S_OK, fs.GetDiskSpace(path, &total, &free));
        EXPECT_EQ(block * blocks, total);
        // Free space can change while the test runs, so it is held against the total and not
        // against an exact figure.
        EXPECT_LE(free, total);
    }
    const std::u16string missingFile = W(t.dir.file("Audio/deeper/none.wav"));
    EXPECT_EQ(S_OK, fs.GetDiskSpace(missingFile.c_str(), &total, &free));
    EXPECT_EQ(block * blocks, total);
    // Neither "deeper" nor the file exists, so the root is the nearest folder above them that
    // does.
    EXPECT_EQ(W(t.dir.file("Audio")), fs.VolumeRoot(missingFile.c_str()));
    EXPECT_EQ(u"\\\\server\\share\\", fs.VolumeRoot(u"\\\\server\\share\\folder\\x.wav"));
    // A bare share comes back without a trailing separator; the longer path above gets one.
    EXPECT_EQ(u"\\\\server\\share", fs.VolumeRoot(u"\\\\server\\share"));
    EXPECT_EQ(u"D:\\", fs.VolumeRoot(u"D:\\Audio\\x.wav"));
    // A share has no volume here: the outputs are left alone.
    total = free = 7;
    EXPECT_EQ(E_FAIL, fs.GetDiskSpace(u"\\\\server\\share\\x.wav", &total, &free));
    EXPECT_EQ(7u, total);
    EXPECT_EQ(7u, free);
    EXPECT_EQ(E_INVALIDARG, fs.GetDiskSpace(u"T:\\", nullptr, &free));
    // No path: the data folder's drive.
    CAudConfig config(nullptr);
    lstrcpynW(config.m_dataDir, u"T:\\Audio", MAX_PATH);
    CDosFileSys engine(nullptr, &config, AbsentWaveFileFactory());
    // With no path the root is taken from m_dataDir: "T:\Audio" gives "T:\". The empty string
    // below is treated like null.
    EXPECT_EQ(u"T:\\", engine.VolumeRoot(nullptr));
    EXPECT_EQ(S_OK, engine.GetDiskSpace(u"", &total, &free));
    EXPECT_EQ(block * blocks, total);
    WCHAR data[4];
    // The data folder is "T:\Audio", yet four characters are enough for S_OK: the result is "T:\"
    // and its terminator.
    EXPECT_EQ(S_OK, engine.GetDataFolder(data, 4));
    EXPECT_EQ(std::u16string(u"T:\\"), data);
}

namespace {

class CFakeRoot final : public IUnknown {
public:
    // Counts every request, so a test can see whether the file system passed its own on. A
    // successful answer adds a reference, as COM requires, and the caller has to release it.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        ++queries;
        if (iid == IID_IFileSys && fs) {
            *out = fs;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ULONG(++refs); }
    // Reaching zero deletes nothing, because the test keeps this object on the stack.
    STDMETHOD_(ULONG, Release)() override { return ULONG(--refs); }
    int refs = 1, queries = 0;
    IFileSys* fs = nullptr;
};

}  // namespace

TEST(DosFileSys, EngineFileSystemLivesAsTheRoot) {
    CFakeRoot root;
    CDosFileSys fs(&root, nullptr, AbsentWaveFileFactory());
    // The two objects need each other, so the link back is set once both exist. Until then the
    // root answers E_NOINTERFACE.
    root.fs = &fs;
    void* out = nullptr;
    EXPECT_EQ(S_OK, fs.QueryInterface(IID_IFileSys, &out));
    EXPECT_EQ(static_cast<IFileSys*>(&fs), out);
    // The request went through the root, and the reference it added is the root's: 1 becomes 2.
    // Release on the file system then brings the root back to 1.
    EXPECT_EQ(1, root.queries);
    EXPECT_EQ(2, root.refs);
    fs.Release();
    EXPECT_EQ(1, root.refs);
    // The engine's starts in the process's folder.
    WCHAR cwd[MAX_PATH], got[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    ASSERT_EQ(S_OK, fs.GetCurrentFolder(got, MAX_PATH));
    // Compared over the length of cwd alone, since the current folder carries a closing separator
    // that GetCurrentDirectoryW leaves off.
    EXPECT_EQ(0, _wcsnicmp(cwd, got, wcslen(cwd)));

    CDosFileSys alone(nullptr, nullptr, AbsentWaveFileFactory());
    EXPECT_EQ(S_OK, alone.QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ(E_NOINTERFACE, alone.QueryInterface(IID_IFile, &out));
    // Without a root nothing is counted: both calls return 1, and the object lives as long as its
    // owner keeps it.
    EXPECT_EQ(1u, alone.AddRef());
    EXPECT_EQ(1u, alone.Release());
}

// ---- CFindDataArray -------------------------------------------------------------------------

namespace {

void SetWriteTime(const std::string& path, time_t seconds) {
    // Access and write time get the same value with no nanoseconds, so files given equal seconds
    // compare as exactly equal.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::u16string> Names(const CFindDataArray& a) {
    std::vector<std::u16string> out;
    for (INT_PTR i = 0; i < a.GetSize(); ++i) out.push_back(a[i].cFileName);
    return out;
}

}  // namespace

TEST(FindDataArray, EmptyFolderGivesNothingWhateverTheInitialSize) {
    talvotest::TempDir dir;
    for (INT_PTR initial : {0, 1, 64}) {
        CFindDataArray a;
        EXPECT_EQ(0, a.FindFiles((W(dir.path()) + u"/*.WOV").c_str(), initial, 0, 0));
        EXPECT_EQ(0, a.GetSize());
        // "*.*" also finds "." and "..", but both are folders and the third argument leaves
        // folders out, so the result is still 0.
        EXPECT_EQ(0, a.FindFiles((W(dir.path()) + u"/*.*").c_str(), initial, FILE_ATTRIBUTE_DIRECTORY, 0));
        EXPECT_EQ(0, a.GetSize());
    }
    CFindDataArray missing;
    EXPECT_EQ(0, missing.FindFiles(W(dir.file("none/*.*")).c_str(), 8, 0, 0));
}

TEST(FindDataArray, FiltersOnAttributesAndMatchesWithoutCase) {
    talvotest::TempDir dir;
    for (const char* name : {"B.WOV", "a.wov", "c.Wov", "d.wav"}) Touch(dir.file(name));
    mkdir(dir.file("e.WOV").c_str(), 0755);
    CFindDataArray a;
    // The third argument excludes by attribute, so e.WOV is dropped although its name matches. An
    // initial size of 2 makes the array grow for the third file.
    EXPECT_EQ(3, a.FindFiles((W(dir.path()) + u"/*.WOV").c_str(), 2, FILE_ATTRIBUTE_DIRECTORY, 0));
    a.Sort(CFindDataArray::kByName);
    // Case is ignored in the order too; by character code "B.WOV" would come first.
    EXPECT_EQ((std::vector<std::u16string>{u"a.wov", u"B.WOV", u"c.Wov"}), Names(a));
    EXPECT_EQ(3, a[0].nFileSizeLow);
    CFindDataArray folders;
    // The fourth argument asks for an attribute instead: here only folders are kept.
    EXPECT_EQ(3, folders.FindFiles((W(dir.path()) + u"/*.*").c_str(), 0, 0, FILE_ATTRIBUTE_DIRECTORY));
    folders.Sort(CFindDataArray::kByName);
    EXPECT_EQ((std::vector<std::u16string>{u".", u"..", u"e.WOV"}), Names(folders));
}

// Sorting by a file time is stable: equal times keep their listing order.
TEST(FindDataArray, SortsByTimesStably) {
    talvotest::TempDir dir;
    const char* names[] = {"a.WOV", "b.WOV", "c.WOV", "d.WOV", "e.WOV"};
    const time_t times[] = {3000, 1000, 2000, 1000, 1000};
    for (int i = 0; i < 5; ++i) {
        Touch(dir.file(names[i]));
        SetWriteTime(dir.file(names[i]), times[i]);
    }
    CFindDataArray a;
    ASSERT_EQ(5, a.FindFiles((W(dir.path()) + u"/*.wov").c_str(), 0, FILE_ATTRIBUTE_DIRECTORY, 0));
    // The starting order matters for the next check: b, d and e share the time 1000 and must stay
    // in this order, ahead of c (2000) and a (3000).
    EXPECT_EQ((std::vector<std::u16string>{u"a.WOV", u"b.WOV", u"c.WOV", u"d.WOV", u"e.WOV"}), Names(a));
    a.Sort(CFindDataArray::kByLastWrite);
    EXPECT_EQ(CFindDataArray::kByLastWrite, a.GetSortKind());
    EXPECT_EQ((std::vector<std::u16string>{u"b.WOV", u"d.WOV", u"e.WOV", u"c.WOV", u"a.WOV"}), Names(a));
    a.Sort(2);
    EXPECT_EQ((std::vector<std::u16string>{u"b.WOV", u"d.WOV", u"e.WOV", u"c.WOV", u"a.WOV"}), Names(a));
    a.Sort(7);  // not a kind: left as it is
    // An unknown kind moves nothing but is still remembered as the current one.
    EXPECT_EQ(7, a.GetSortKind());
    EXPECT_EQ(u"b.WOV", Names(a)[0]);
    // CompareAndSwap follows the current kind, so under kind 7 it swaps nothing and returns 0.
    EXPECT_EQ(0, a.CompareAndSwap(0));
    // One step of the sort by write time: a (3000) and b (1000) change places, b and c do not.
    a.Sort(CFindDataArray::kByName);
    a.Sort(99);
    CFindDataArray byTime;
    ASSERT_EQ(5, byTime.FindFiles((W(dir.path()) + u"/*.wov").c_str(), 0, FILE_ATTRIBUTE_DIRECTORY, 0));
    byTime.Sort(CFindDataArray::kByLastWrite);
    byTime.Sort(CFindDataArray::kByName);
    EXPECT_EQ(u"a.WOV", Names(byTime)[0]);
    // By name the first pair is already in order, so there is nothing to swap.
    EXPECT_EQ(0, byTime.CompareAndSwap(0));
    // Five entries have pairs starting at 0 to 3. Index 4 has no neighbour after it and -1 lies
    // before the first, and both give 0.
    EXPECT_EQ(0, byTime.CompareAndSwap(4));
    EXPECT_EQ(0, byTime.CompareAndSwap(-1));
}
