// A control surface for the tests, built as a server the host loads as it does installed surfaces.
// It writes a line to the log named by TALVO_TEST_SURFACE_LOG for every call the host makes (and
// what it answered), and at attach runs the lines of TALVO_TEST_SURFACE_SCRIPT ("ask <face>":
// asks the host for one of its faces and logs whether it answered). Its state is a line of text,
// "surface <n>" after the n-th surface of the run saved first, so a test tells the instances apart
// after a restart.
//
// It links nothing of ours: the identifiers it needs are its own copies.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/SurfacePlugIn.h"
#include "platform/com/Persist.h"
#include "tests/plugins/TestServer.h"

namespace {

// {A4C7E2D1-5B38-4F96-8E0A-1D2C3B4A5F61}
constexpr CLSID kClassId = {0xA4C7E2D1, 0x5B38, 0x4F96, {0x8E, 0x0A, 0x1D, 0x2C, 0x3B, 0x4A, 0x5F, 0x61}};
// IPersistStream extends IPersist, so QueryInterface answers both identifiers with the same
// pointer.
constexpr IID kIPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Pairs the word a script line uses with the identifier AttachHost asks the host for. The match is
// exact, and a word that is not in the table logs nothing.
struct Face {
    const char* name;
    IID iid;
};
constexpr Face kFaces[] = {
    {"midiout", {0xED0C14F0, 0x40F3, 0x4459, {0x81, 0x3C, 0xCB, 0x5B, 0x5A, 0x5E, 0x49, 0x58}}},
    {"keyboard", {0x85F8BB17, 0x75F8, 0x497F, {0x83, 0x19, 0xEF, 0x33, 0xA6, 0x32, 0xC3, 0x80}}},
    {"commands", {0x55507DE1, 0xC037, 0x4682, {0xA4, 0xEC, 0x65, 0xB1, 0xD2, 0xE8, 0x6B, 0x53}}},
    {"project", {0xE141CA65, 0x0D23, 0x4251, {0x91, 0xE1, 0x46, 0xD2, 0xE1, 0x33, 0x22, 0xE1}}},
    {"mixer", {0xC579794F, 0xA55E, 0x4C56, {0x8A, 0x2F, 0xFE, 0x4A, 0xE8, 0x39, 0xEA, 0x98}}},
    {"transport", {0xB1B5DBD1, 0x6E24, 0x4522, {0xBE, 0xB3, 0xAE, 0x01, 0x6D, 0x1D, 0x31, 0xDF}}},
    {"identity", {0x08258AD9, 0xBF14, 0x4EE2, {0x8A, 0xCD, 0x7F, 0xDA, 0x79, 0x9E, 0xA5, 0xBE}}},
};

// Numbers go out in the order of first saves, not of creation. A surface that Load has given a
// name does not advance it.
int g_saved = 0;  // surfaces that have taken a state name this run

// The file is opened for appending and closed again for each line, so a line is written out before
// the host's call returns and the lines of several surfaces stand in call order. Without the
// variable nothing is logged.
void Log(const std::string& line) {
    const char* path = std::getenv("TALVO_TEST_SURFACE_LOG");
    if (!path) return;
    std::ofstream(path, std::ios::app) << line << "\n";
}

std::string Hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
    return text;
}

// Both bases bring their own IUnknown, so QueryInterface has to choose one, and it answers
// IUnknown with the ISurfacePlugIn face each time to keep a single COM identity. m_state ties the
// two faces together: Load or the first Save sets it, and Prefix puts it in front of the log
// lines.
class CScriptedSurface final : public ISurfacePlugIn, public IPersistStream {
public:
    CScriptedSurface() { ++testserver::g_objects; }
    ~CScriptedSurface() { --testserver::g_objects; }

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == testserver::kIUnknown || riid == kIidSurfacePlugIn) *object = static_cast<ISurfacePlugIn*>(this);
        else if (riid == kIPersistStream || riid == kIPersist) *object = static_cast<IPersistStream*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (!left) delete this;
        return left;
    }
    // These four only refuse, and they leave no line in the log.
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved6)() override { return E_NOTIMPL; }
    STDMETHOD(GetStatusText)(char* text, DWORD* length) override {
        if (!text || !length) return E_POINTER;
        const std::string status = "scripted " + m_state;
        // *length comes in as the room, null included, and goes out as the full length without the
        // null, even when the text was cut: "scripted surface 1" in a room of 9 gives "scripted"
        // and 18.
        std::snprintf(text, *length, "%s", status.c_str());
        *length = static_cast<DWORD>(status.size());
        return S_OK;
    }
    STDMETHOD_(void, OnMidiShort)(DWORD message) override { Log(Prefix() + "short " + Hex(message)); }
    STDMETHOD_(void, OnMidiLong)(DWORD count, const BYTE* bytes) override {
        DWORD sum = 0;
        // An order-sensitive sum that wraps at 32 bits, so a test can compare a long message
        // without logging its bytes. F0 7E F7 gives 240, then 240 * 31 + 126 = 7566, then 7566 *
        // 31 + 247 = 234793, logged as "long 3 00039529".
        for (DWORD i = 0; i < count; ++i) sum = sum * 31 + bytes[i];
        Log(Prefix() + "long " + std::to_string(count) + " " + Hex(sum));
    }
    STDMETHOD(AttachHost)(IUnknown* host, HWND) override {
        if (!host) return E_POINTER;
        Log(Prefix() + "attach");
        const char* script = std::getenv("TALVO_TEST_SURFACE_SCRIPT");
        // With no script the empty path fails to open, getline fails at once and the attach still
        // succeeds.
        std::ifstream in(script ? script : "");
        for (std::string line; std::getline(in, line);) {
            // rfind from position 0 is a test for the prefix; lines that do not start with "ask "
            // are passed over.
            if (line.rfind("ask ", 0) != 0) continue;
            const std::string name = line.substr(4);
            for (const Face& f : kFaces) {
                if (name != f.name) continue;
                IUnknown* face = nullptr;
                const HRESULT hr = host->QueryInterface(f.iid, reinterpret_cast<void**>(&face));
                // The face is given back at once, and the host pointer is not stored either, so
                // DetachHost has nothing to release.
                if (face) face->Release();
                Log(Prefix() + "ask " + name + (SUCCEEDED(hr) ? " answered" : " absent"));
            }
        }
        return S_OK;
    }
    STDMETHOD_(void, DetachHost)() override { Log(Prefix() + "detach"); }
    STDMETHOD(Refresh)(DWORD changes, DWORD requests) override {
        Log(Prefix() + "refresh " + Hex(changes) + " " + Hex(requests));
        return S_OK;
    }
    STDMETHOD_(void, GetEchoMask)(WORD* channels, BOOL* sysx) override {
        if (channels) *channels = 0;
        if (sysx) *sysx = FALSE;
    }

    STDMETHOD(GetClassID)(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = kClassId;
        return S_OK;
    }
    // S_OK means changed since the last save, so a host that asks first is told to save each time.
    STDMETHOD(IsDirty)() override { return S_OK; }
    STDMETHOD(Load)(IStream* stream) override {
        if (!stream) return E_POINTER;
        char buffer[128];
        ULONG got = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr)) return hr;
        // The stream holds the bare text with no length or null, so the count read sets its end.
        // The state is taken before the log call, which therefore shows the restored name:
        // "[surface 2] load".
        m_state.assign(buffer, got);
        Log(Prefix() + "load");
        return S_OK;
    }
    STDMETHOD(Save)(IStream* stream, BOOL) override {
        if (!stream) return E_POINTER;
        // The name is chosen once, before the write, so a failed write still uses up the number
        // and later saves write the same text.
        if (m_state.empty()) m_state = "surface " + std::to_string(++g_saved);
        ULONG put = 0;
        const HRESULT hr = stream->Write(m_state.data(), static_cast<ULONG>(m_state.size()), &put);
        Log(Prefix() + "save");
        return hr;
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        // The same 128 bytes that Load reads at most.
        size->QuadPart = 128;
        return S_OK;
    }

private:
    std::string Prefix() const { return "[" + (m_state.empty() ? std::string("new") : m_state) + "] "; }
    std::atomic<ULONG> m_refs{1};
    std::string m_state;
};

testserver::CFactory g_factory(&testserver::MakeNew<CScriptedSurface, ISurfacePlugIn>);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testserver::GetClassObject(clsid, kClassId, &g_factory, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return testserver::g_objects == 0 ? S_OK : S_FALSE;
}
