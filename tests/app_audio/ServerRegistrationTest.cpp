// The program's start-up registers the servers beside it; the engines then make the automation
// document by name, the time-stretch plug-in and the click's loop player by class.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "app/AudioEngineOpen.h"
#include "app/ServerRegistration.h"
#include "app/documents/ClipAudioStretch.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/TimeStretch.h"
#include "midiplugins/host/MetronomeClickVoice.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Unknown.h"
#include "platform/win/NativePath.h"
#include "platform/win/Registry.h"
#include "audio/engine/EngineRoot.h"
#include "tests/app_audio/ProgramProjectTest.h"
#include "tests/app_audio/RegisteredAutomationServer.h"

TEST(ServerRegistration, TheServerBesideTheProgramRegistersAndIsMadeByName) {
    CLSID clsid{};
    // Nothing registered yet in the test's own store.
    EXPECT_NE(CLSIDFromProgID(u"Automation.AutomationDoc.5", &clsid), S_OK);
    ASSERT_EQ(RegisterBundledServers(), S_OK);
    ASSERT_EQ(CLSIDFromProgID(u"Automation.AutomationDoc.5", &clsid), S_OK);
    IUnknown* doc = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&doc)), S_OK);
    ASSERT_NE(doc, nullptr);
    doc->Release();
    // The time-stretch plug-in beside it, with the runtime it loads.
    IUnknown* stretch = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_ITimeStretch, reinterpret_cast<void**>(&stretch)),
              S_OK);
    stretch->Release();
    // The loop player the audio click plays through, from its module beside the program.
    ILoopDeck* player = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_LoopDeck, nullptr, CLSCTX_INPROC_SERVER, IID_ILoopDeck, reinterpret_cast<void**>(&player)),
              S_OK);
    BOOL enabled = TRUE;
    EXPECT_EQ(player->get_MetronomeEnabled(&enabled), S_OK);
    EXPECT_FALSE(enabled);
    player->Release();
    // Unregistered again when they go, so the store is as it was.
    RegisteredAutomationServer cleanup;
    RegisteredServerModule loopDeckCleanup(u"LOOPDECK.DLL");
}

namespace {

std::u16string Text(LPCWSTR keyPath, LPCWSTR name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"(no key)";
    WCHAR buffer[1024] = {};
    DWORD type = 0, bytes = sizeof buffer - sizeof(WCHAR);
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::u16string(buffer) : u"(no value)";
}

void SetText(LPCWSTR keyPath, LPCWSTR name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

std::u16string RecordOf(LPCWSTR server) { return std::u16string(kBundledServerRecords) + u"\\" + server; }

// The first class a server's record lists: its threading value, which the server writes and the
// record's check never reads, tells whether the server registered itself again.
std::u16string ThreadingKeyOf(LPCWSTR server) {
    const std::u16string classes = Text(RecordOf(server).c_str(), u"Classes");
    return u"CLSID\\" + classes.substr(0, classes.find(u';')) + u"\\InprocServer32";
}

void DropThreadingValues() {
    for (LPCWSTR server : kBundledServers) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, ThreadingKeyOf(server).c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS)
            << Utf16ToUtf8(server);
        EXPECT_EQ(RegDeleteValueW(key, u"ThreadingModel"), ERROR_SUCCESS);
        RegCloseKey(key);
    }
}

// Every server registered from the start, and let go at the end with its record.
struct RegisteredOnce {
    RegisteredOnce() { registered = RegisterBundledServers() == S_OK; }
    ~RegisteredOnce() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kBundledServerRecords);
        RegisteredAutomationServer automation;
        RegisteredServerModule loopDeck(u"LOOPDECK.DLL");
        RegisteredStretchServer stretch;
    }
    bool registered = false;
};

}  // namespace

TEST(ServerRegistration, AServerRegisteredFromTheSameFileIsNotLoadedAgain) {
    RegisteredOnce once;
    ASSERT_TRUE(once.registered);
    for (LPCWSTR server : kBundledServers) {
        const std::string file = TalvoLibraryFile(server);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(Text(RecordOf(server).c_str(), u"Path"), TalvoWidePath(file)) << Utf16ToUtf8(server);
        EXPECT_EQ(Text(ThreadingKeyOf(server).c_str(), nullptr), TalvoWidePath(file)) << Utf16ToUtf8(server);
    }
    DropThreadingValues();
    EXPECT_EQ(RegisterBundledServers(), S_OK);
    for (LPCWSTR server : kBundledServers)
        EXPECT_EQ(Text(ThreadingKeyOf(server).c_str(), u"ThreadingModel"), u"(no value)") << Utf16ToUtf8(server);
    // What the servers make is made as before.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Automation.AutomationDoc.5", &clsid), S_OK);
    IUnknown* doc = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&doc)), S_OK);
    doc->Release();
}

TEST(ServerRegistration, AServerIsRegisteredAgainOnceItsRecordNoLongerHolds) {
    const LPCWSTR server = kBundledServers[0];
    const std::string file = TalvoLibraryFile(server);
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
    };
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const Case cases[] = {
        {"its file changed",
         [&] {
             const struct timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
             ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
         },
         [&] {
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             utimensat(AT_FDCWD, file.c_str(), times, 0);
         }},
        {"its class was unregistered",
         [&] { ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, ThreadingKeyOf(server).c_str()), ERROR_SUCCESS); }, [] {}},
        {"the record names another file",
         [&] { SetText(RecordOf(server).c_str(), u"Path", u"/elsewhere/libFW14Auto.so"); }, [] {}},
        {"another version of the program made it",
         [&] { SetText(RecordOf(server).c_str(), u"Stamp", u"13.0.0.0" + Text(RecordOf(server).c_str(), u"Stamp")); },
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegisteredOnce once;
        ASSERT_TRUE(once.registered);
        const std::u16string threading = ThreadingKeyOf(server), stamp = Text(RecordOf(server).c_str(), u"Stamp");
        DropThreadingValues();
        c.change();
        EXPECT_EQ(RegisterBundledServers(), S_OK);
        c.undo();
        // This one registered itself again, and its record is made afresh; the others were left.
        EXPECT_EQ(Text(threading.c_str(), u"ThreadingModel"), u"Both");
        EXPECT_EQ(Text(threading.c_str(), nullptr), TalvoWidePath(file));
        EXPECT_EQ(Text(RecordOf(server).c_str(), u"Path"), TalvoWidePath(file));
        EXPECT_EQ(Text(ThreadingKeyOf(kBundledServers[1]).c_str(), u"ThreadingModel"), u"(no value)");
        if (std::string(c.what) != "its file changed") {
            EXPECT_EQ(Text(RecordOf(server).c_str(), u"Stamp"), stamp);
        }
    }
}

// The engine the program opens makes the registered time-stretch plug-in through the class
// registry, with the engine algorithms offered.
class ProgramEngineStretch : public doctest::ProgramProjectTest {};

TEST_F(ProgramEngineStretch, TheOpenEngineHoldsThePlugInWithAlgorithmSetThree) {
    IUnknown* object = audio->TimeStretch();
    ASSERT_NE(object, nullptr);
    ITimeStretch* stretch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&stretch)), S_OK);
    LONG set = 0;
    EXPECT_EQ(stretch->get_AlgorithmSet(&set), S_OK);
    EXPECT_EQ(set, 3);
    stretch->Release();
}

// A document's clip stretch asks the document's own engine: one made without an engine cannot
// stretch even while another engine holds the plug-in, and none can once that engine closed.
TEST_F(ProgramEngineStretch, AClipStretchAsksItsOwnDocumentsEngine) {
    auto doc = NewDoc();
    CFenwirthMFCDoc bare(services, nullptr, nullptr);
    bare.m_bAutoDelete = FALSE;
    CProjectClipStretch withEngine(*doc);
    CProjectClipStretch without(bare);
    EXPECT_TRUE(withEngine.CanStretchAudio());
    EXPECT_FALSE(without.CanStretchAudio());
    EXPECT_EQ(TimeStretchOf(bare.GetAudioEngine()), nullptr);
    audio->Close();
    EXPECT_EQ(audio->TimeStretch(), nullptr);
    EXPECT_FALSE(withEngine.CanStretchAudio());
}
