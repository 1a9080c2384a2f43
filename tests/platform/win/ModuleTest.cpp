/*
 * Checks the Windows-style module calls against the real Linux loader, then against libraries
 * opened only as data. The loader tests compare what the module calls answer with what readlink,
 * dlopen and the CPU's own control registers say. The data-file tests run as a chain:
 * ResourceSection builds the bytes of a resource section, WithSection puts them into a copy of the
 * C library, and LoadLibraryExW opens the result for the resource calls to read. Loaded libraries
 * are state of the whole process, so the tests release what they load, and the floating-point test
 * insists that its library is not there yet.
 */
#include "platform/win/Module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/RequireTool.h"

namespace {

using String = std::u16string;

// readlink writes no terminating zero, so the string is built from the returned length. A failure
// (-1) gives an empty string.
std::string ExePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Built from the returned count, so a failed call, which returns 0, yields an empty string rather
// than whatever was in the buffer.
String ModulePath(HMODULE m) {
    WCHAR buf[4096];
    DWORD n = GetModuleFileNameW(m, buf, 4096);
    return String(buf, n);
}

TEST(Module, ProgramPathAndTruncation) {
    String exe = TalvoWidePath(ExePath());
    EXPECT_EQ(ModulePath(nullptr), exe);
    EXPECT_EQ(ModulePath(GetModuleHandleW(nullptr)), exe);
    WCHAR small[5];
    // A buffer too small still gets a terminated string: with room for 5, the call returns 5 and
    // stores 4 characters and the zero. The return value alone can't tell this from success, hence
    // the check of the last error.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(String(small), exe.substr(0, 4));
    HMODULE fromAddress = nullptr;
    // An address inside this program, here that of ExePath, must lead back to the program's
    // handle. With the unchanged-refcount flag no reference is taken, so nothing is freed
    // afterwards.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&ExePath), &fromAddress));
    EXPECT_EQ(fromAddress, GetModuleHandleW(nullptr));
}

TEST(Module, SystemLibraryFunctionsByName) {
    HMODULE m = LoadLibraryW(u"libm.so.6");
    ASSERT_NE(m, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(GetProcAddress(m, "no_such_function_here"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Windows passes an ordinal as a small integer in the name pointer. The value 12 must be
    // recognised as such and answered with null, not read as the address of a string.
    EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(12))), nullptr);  // ordinal
    // A caller binding the standard-call decorated name finds the plain export.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, "_cos@8")), reinterpret_cast<void*>(cosine));
    // Each of these misses the form "_name@digits" in one way: no digits, a letter after them, no
    // leading underscore, an empty name. The last has the form, but taking off one underscore
    // leaves "_cos", which the library doesn't export.
    for (const char* notDecorated : {"_cos@", "_cos@8x", "cos@8", "_@8", "__cos@8"}) {
        EXPECT_EQ(GetProcAddress(m, notDecorated), nullptr) << notDecorated;
    }
    String path = ModulePath(m);
    EXPECT_NE(path.find(u"libm"), String::npos);
    EXPECT_EQ(path[0], u'/');

    HMODULE owner = nullptr;
    // Without the unchanged-refcount flag this lookup takes a reference of its own, so owner and m
    // are each freed once below.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(cosine), &owner));
    EXPECT_EQ(ModulePath(owner), path);
    EXPECT_TRUE(FreeLibrary(owner));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Module, MissingLibrariesAndFunctions) {
    for (const char16_t* name : {u"WININET.DLL", u"RASAPI32.DLL", u"USER32", u"", u"C:\\Windows\\nothing.dll"}) {
        EXPECT_EQ(LoadLibraryW(name), nullptr) << Utf16ToUtf8(name);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << Utf16ToUtf8(name);
    }
    EXPECT_EQ(GetModuleHandleW(u"USER32.DLL"), nullptr);
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(nullptr), "FlashWindowEx"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

// A plug-in linked statically carries its own copy of the module table: a handle that copy gave
// out is the loader's, and names its file here too; an address of no loaded object names none.
TEST(Module, AHandleAnotherCopyGaveOutNamesItsFile) {
    void* handle = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    const String path = ModulePath(reinterpret_cast<HMODULE>(handle));
    EXPECT_NE(path.find(u"libm"), String::npos) << Utf16ToUtf8(path);
    // A local variable lies on the stack, which belongs to no loaded object, so its address can't
    // be mistaken for a handle or for a place inside a module.
    int bogus = 0;
    WCHAR buf[64];
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&bogus), buf, 64), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    dlclose(handle);
}

TEST(Module, OwnLibrariesAreFoundBesideTheProgram) {
    // Stand a copy of a real shared library beside the program under our naming rule.
    HMODULE m = LoadLibraryW(u"libm.so.6");
    ASSERT_NE(m, nullptr);
    // The path has to be read while the handle is still held; after FreeLibrary it may no longer
    // name anything.
    std::string source = Utf16ToUtf8(ModulePath(m));
    FreeLibrary(m);
    std::filesystem::path folder = std::filesystem::path(ExePath()).parent_path();
    std::filesystem::path copy = folder / "libTalvoProbe14.so";
    std::error_code ec;
    // The error_code overload reports a read-only program folder through ec instead of throwing,
    // which turns that case into a skip.
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) GTEST_SKIP() << "program folder not writable";
    // All three spellings must reach libTalvoProbe14.so: the .dll ending is optional, "lib" and
    // ".so" are supplied, and letter case is ignored even though the file system distinguishes it.
    for (const char16_t* name : {u"TalvoProbe14.dll", u"TALVOPROBE14.DLL", u"talvoprobe14"}) {
        HMODULE probe = LoadLibraryW(name);
        EXPECT_NE(probe, nullptr) << Utf16ToUtf8(name);
        if (!probe) continue;
        EXPECT_NE(GetProcAddress(probe, "sin"), nullptr);
        EXPECT_EQ(ModulePath(probe), TalvoWidePath(copy.string()));
        EXPECT_EQ(GetModuleHandleW(name), probe);
        FreeLibrary(probe);
    }
    std::filesystem::remove(copy, ec);
}

// SoundTouch (a Debian library) is built for fast maths: its start-up code turns on
// flush-to-zero and denormals-are-zero for the thread that loads it, as a plain dlopen in a child
// shows. Loaded as a module, it leaves the caller's floating-point modes as they were.
TEST(Module, ALoadLeavesTheCallersFloatingPointModes) {
    constexpr const char* kFastMathLibrary = "libSoundTouch.so.1";
    constexpr unsigned kFlushBits = 0x8040;  // FTZ | DAZ
    // RTLD_NOLOAD only asks whether the library is present. Were it loaded already, LoadLibraryW
    // would run no start-up code and the test would prove nothing.
    ASSERT_EQ(dlopen(kFastMathLibrary, RTLD_LAZY | RTLD_NOLOAD), nullptr) << "already loaded: its start-up has run";
    const unsigned saved = _mm_getcsr();
    // Both bits start cleared, so that a library setting them makes a visible change.
    _mm_setcsr(saved & ~kFlushBits);
    unsigned short cwBefore = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cwBefore));
    // The plain load happens in a child so that its changed modes and the loaded library vanish
    // with that process, and the parent can still do a first load.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* raw = dlopen(kFastMathLibrary, RTLD_NOW | RTLD_LOCAL);
        // _exit ends the child without running the test program's exit handlers. Status 0 means
        // both bits were turned on, 1 that they weren't, 2 that the library didn't load.
        _exit(!raw ? 2 : (_mm_getcsr() & kFlushBits) == kFlushBits ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "a plain load did not change the modes (2: no library)";

    // The low six bits of MXCSR are sticky exception flags that ordinary arithmetic may set. They
    // are masked off so that only the control bits are compared.
    const unsigned before = _mm_getcsr() & ~0x3Fu;
    HMODULE m = LoadLibraryW(u"libSoundTouch.so.1");
    ASSERT_NE(m, nullptr);
    // Confirms that LoadLibraryW really brought the library into this process. The query takes a
    // reference when it succeeds, which dlclose gives back.
    void* loaded = dlopen(kFastMathLibrary, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded) dlclose(loaded);
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, before);
    unsigned short cwAfter = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cwAfter));
    EXPECT_EQ(cwAfter, cwBefore);
    // A thread started now inherits the modes of its creator: the caller's.
    unsigned inherited = 0;
    std::thread([&] { inherited = _mm_getcsr() & ~0x3Fu; }).join();
    EXPECT_EQ(inherited, before);
    FreeLibrary(m);
    _mm_setcsr(saved);
}

TEST(Module, CommandLineStartsWithTheProgram) {
    String line = GetCommandLineW();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(u'\0'), String::npos);
    EXPECT_NE(line.find(u"platform_win_tests"), String::npos);
    // Compares pointers, not text: repeated calls must return the same buffer, since callers may
    // keep the pointer.
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW());
}

}  // namespace

// ---- Libraries read as data files ------------------------------------------------------------

namespace {

// A resource section as tools/rescomp.py writes it.
std::string ResourceSection(const std::vector<std::pair<std::pair<WORD, WORD>, std::string>>& resources,
                            const std::vector<std::pair<UINT, String>>& strings) {
    auto u32 = [](std::string& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    auto u16 = [](std::string& out, uint16_t v) {
        out += static_cast<char>(v);
        out += static_cast<char>(v >> 8);
    };
    // Offsets count from the start of the section, past a 16-byte header and 12 bytes for each
    // record. One resource and one string give 16 + 24 = 40, where the first payload begins.
    size_t head = 16 + 12 * (resources.size() + strings.size());
    std::string records, payload;
    for (const auto& [key, bytes] : resources) {
        u16(records, key.first);
        u16(records, key.second);
        u32(records, static_cast<uint32_t>(head + payload.size()));
        u32(records, static_cast<uint32_t>(bytes.size()));
        payload += bytes;
        // Pads to a multiple of 4 so that the next payload starts aligned: 305 bytes become 308.
        // The record already holds the unpadded size, so readers never see the padding as data.
        payload.resize((payload.size() + 3) & ~size_t(3), '\0');
    }
    for (const auto& [id, text] : strings) {
        u32(records, id);
        u32(records, static_cast<uint32_t>(head + payload.size()));
        // A string's length is in UTF-16 units, unlike a resource's size in bytes: "x" is recorded
        // as 1 but takes 2 bytes, plus 2 of padding.
        u32(records, static_cast<uint32_t>(text.size()));
        for (char16_t c : text) u16(payload, c);
        payload.resize((payload.size() + 3) & ~size_t(3), '\0');
    }
    std::string out = "TALVORS1";
    u32(out, static_cast<uint32_t>(resources.size()));
    u32(out, static_cast<uint32_t>(strings.size()));
    return out + records + payload;
}

// A real library of this system (the C library) that the test copies and changes with objcopy.
std::string SystemLibrary() {
    // Asks the loader which file holds fopen, so no library path is assumed. An empty result makes
    // the fixture skip its tests.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&std::fopen), &info) || !info.dli_fname) return std::string();
    return info.dli_fname;
}

class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        source = SystemLibrary();
        if (source.empty()) GTEST_SKIP() << "no system library to copy";
        TALVO_REQUIRE_TOOL(std::system("objcopy --version > /dev/null 2>&1") == 0, "no objcopy (binutils)");
        plain = dir.file("libplain.so");
        std::filesystem::copy_file(source, plain);
    }
    // A copy of the library with the section added by objcopy.
    std::string WithSection(const std::string& name, const std::string& section) {
        // The section reaches objcopy through a file of its own. The result is written under a new
        // name, so plain stays unchanged for further calls within the same test.
        std::string blob = dir.file(name + ".bin"), out = dir.file(name);
        std::ofstream(blob, std::ios::binary) << section;
        std::string command = "objcopy --add-section .talvo_res='" + blob +
                              "' --set-section-flags .talvo_res=alloc,readonly '" + plain + "' '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }
    talvotest::TempDir dir;
    std::string source, plain;
};

TEST_F(DataFiles, ResourcesAreReadWithoutLoadingTheLibrary) {
    const std::string bitmap = std::string("BM\x01\x02\x03", 5) + std::string(300, '\x7f');
    std::string lib = WithSection("libres.so", ResourceSection({{{2, 16021}, bitmap}, {{10, 7}, "raw"}},
                                                               {{5, u"Fifth"}, {0xE000, u"Talvo \u00e9"}}));
    for (DWORD flags : {DWORD(LOAD_LIBRARY_AS_DATAFILE), DWORD(LOAD_LIBRARY_AS_IMAGE_RESOURCE),
                        DWORD(LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_DATAFILE)}) {
        SCOPED_TRACE(flags);
        HMODULE m = LoadLibraryExW(TalvoWidePath(lib).c_str(), nullptr, flags);
        ASSERT_NE(m, nullptr) << GetLastError();
        // The low two bits of the handle tell how it was opened: 1 for a data file, 2 for an image
        // resource. Adding the exclusive flag still gives 1.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m) & 3, (flags & LOAD_LIBRARY_AS_IMAGE_RESOURCE) ? 2u : 1u);
        // The loader never saw it, so none of its code ran.
        EXPECT_EQ(dlopen(lib.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
        // The file is a copy of the C library and does export printf, yet a handle opened as data
        // gives out no functions.
        EXPECT_EQ(GetProcAddress(m, "printf"), nullptr);

        HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(16021), RT_BITMAP);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(SizeofResource(m, r), bitmap.size());
        EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(m, r))), bitmap.size()), bitmap);
        r = FindResourceW(m, MAKEINTRESOURCEW(7), RT_RCDATA);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(m, r))), 3), "raw");
        WCHAR text[32];
        EXPECT_EQ(LoadStringW(m, 5, text, 32), 5);
        EXPECT_EQ(String(text), u"Fifth");
        // The count is in UTF-16 units without the terminating zero: "Talvo", a space and one unit
        // for the accented letter make 7.
        EXPECT_EQ(LoadStringW(m, 0xE000, text, 32), 7);
        EXPECT_EQ(String(text), u"Talvo \u00e9");

        EXPECT_TRUE(FreeLibrary(m));
        // Once freed, the handle must be recognised as dead by both the resource lookup and a
        // second FreeLibrary.
        EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(16021), RT_BITMAP), nullptr);
        EXPECT_FALSE(FreeLibrary(m));
    }
}

// A missing section is no damage: the library opens, and only the lookup fails, with its own
// error.
TEST_F(DataFiles, ALibraryWithoutTheSectionHasNoResources) {
    HMODULE m = LoadLibraryExW(TalvoWidePath(plain).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m, nullptr) << GetLastError();
    EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(1), RT_BITMAP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(DataFiles, DamagedFilesAreRefused) {
    std::string good = ResourceSection({{{10, 1}, "abc"}}, {{1, u"x"}});
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string tooMany = good;
    // Byte 8 is the low byte of the resource count, which goes from 1 to 80. Those records would
    // need 960 bytes in a section of 48.
    tooMany[8] = '\x50';
    std::string outside = good;
    // The offset's low byte changes from 40 to 127, past the section's 48 bytes.
    outside[16 + 4] = '\x7f';  // the first record's offset
    // Drops the last 4 bytes, which hold "x" and its padding. The string record still points to
    // offset 44, now the very end of the section.
    std::string shortText = good.substr(0, good.size() - 4);
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary) << bytes;
        return dir.file(name);
    };
    std::string elf;
    {
        std::ifstream in(plain, std::ios::binary);
        elf.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string elf32 = elf;
    // Byte 4 of an ELF file is its class, where 1 means 32-bit; byte 5, changed below, is its byte
    // order, where 2 means big-endian.
    elf32[4] = 1;
    std::string bigEndian = elf;
    bigEndian[5] = 2;
    // The 40-byte piece is shorter than the 64-byte header of a 64-bit ELF file. The 4096-byte
    // piece has the whole header, but the section table it points to is cut off. A file that isn't
    // there gets a different error from a damaged one.
    struct Case {
        const char* what;
        std::string path;
        DWORD error;
    } cases[] = {
        {"text", write("notes.dll", "just some text, not a library"), ERROR_BAD_EXE_FORMAT},
        {"empty", write("empty.dll", ""), ERROR_BAD_EXE_FORMAT},
        {"cut in its header", write("head.so", elf.substr(0, 40)), ERROR_BAD_EXE_FORMAT},
        {"section headers past the end", write("cut.so", elf.substr(0, 4096)), ERROR_BAD_EXE_FORMAT},
        {"32-bit", write("elf32.so", elf32), ERROR_BAD_EXE_FORMAT},
        {"big-endian", write("be.so", bigEndian), ERROR_BAD_EXE_FORMAT},
        {"wrong magic", WithSection("magic.so", badMagic), ERROR_BAD_EXE_FORMAT},
        {"counts beyond the section", WithSection("many.so", tooMany), ERROR_BAD_EXE_FORMAT},
        {"record outside the section", WithSection("outside.so", outside), ERROR_BAD_EXE_FORMAT},
        {"text cut short", WithSection("short.so", shortText), ERROR_BAD_EXE_FORMAT},
        {"missing", dir.file("none.so"), ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Most cases expect the same code, so without this reset an error left by the case before
        // could pass for this one's.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExW(TalvoWidePath(c.path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
