/*
 * Keeps the control-surface plug-ins and carries MIDI input and refresh requests to them. Entries
 * change under the recursive m_lock, and PublishInput then puts out a new table that the input
 * callbacks read without that lock. The callbacks push to a queue, with system-exclusive bytes in
 * a ring beside it; the poster thread turns the queue into window messages, and the Deliver
 * methods find the entry by its id and call the plug-in. The timer only asks the poster for a
 * refresh. Destruction removes the surfaces and stops the input before it ends the thread.
 */
#include "app/CtrlSurfaceHost.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/ClassRegistry.h"
#include "platform/com/Guid.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"
#include "platform/mfc/WinApp.h"
#include "platform/mm/Timer.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "platform/win/GracePeriod.h"
#include "platform/win/Memory.h"
#include "platform/win/Registry.h"
#include "seqengine/MidiDevices.h"
#include "surfaces/SurfaceListFile.h"

namespace ctrlsurfacehost {

// The default source of ports, used when the constructor is given none; another ISurfacePorts can
// take its place.
class CProgramSurfacePorts final : public ISurfacePorts {
public:
    int InCount() override { return GetMidiInDevCount(); }
    int OutCount() override { return GetMidiOutDevCount(); }
    DWORD InDevice(int port) override {
        // A port with no device behind it gives id 0, the same value an entry without an input
        // port holds.
        CMidiInDev* dev = GetMidiInDev(port);
        return dev ? dev->GetDeviceId() : 0;
    }
};

// Packing of a system-exclusive message's place in the ring into one posted word.
WPARAM PackRingPlace(DWORD count, DWORD start, DWORD held) {
    // The count takes bits 0 to 15, the start bits 16 to 31 and the held bytes the bits from 32
    // up, so WPARAM must have 64 bits and count and start must each fit in 16. Count 6, start 16
    // and held 6 give 0x600100006.
    return static_cast<WPARAM>(count) | static_cast<WPARAM>(start) << 16 | static_cast<WPARAM>(held) << 32;
}

// Shows nothing when the string resource is missing. With an argument the resource text serves as
// the format, so it must hold one matching string placeholder.
void SurfaceWarn(UINT id, const std::u16string& argument = {}) {
    CString text;
    if (!text.LoadString(id)) return;
    if (!argument.empty()) {
        // The format is copied because Format writes its result into text itself.
        CString fmt = text;
        text.Format(fmt, argument.c_str());
    }
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
}

// What the surface saved, through a memory stream.
std::vector<BYTE> SurfaceSavedState(ISurfacePlugIn* plugIn) {
    // Each failure on the way returns an empty vector, which is also what a surface without
    // IPersistStream gives.
    std::vector<BYTE> bytes;
    IPersistStream* persist = nullptr;
    if (!plugIn || FAILED(plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist)
        return bytes;
    IStream* stream = nullptr;
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) && stream) {
        if (SUCCEEDED(persist->Save(stream, TRUE))) {
            STATSTG stat{};
            LARGE_INTEGER zero{};
            // Save leaves the stream at its end, so it is rewound before the bytes are read back.
            if (SUCCEEDED(stream->Stat(&stat, 1)) && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) {
                bytes.resize(static_cast<size_t>(stat.cbSize.QuadPart));
                ULONG got = 0;
                if (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got))) got = 0;
                // Cut to what was really read: a failed read leaves no bytes, a short one only
                // those that arrived.
                bytes.resize(got);
            }
        }
        stream->Release();
    }
    persist->Release();
    return bytes;
}

// The plug-in must not be null. An empty state still reaches Load, as a stream of no bytes, so a
// plug-in has to cope with that.
void SurfaceLoadState(ISurfacePlugIn* plugIn, const std::vector<BYTE>& state) {
    IPersistStream* persist = nullptr;
    if (FAILED(plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist) return;
    IStream* stream = nullptr;
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) && stream) {
        ULONG put = 0;
        LARGE_INTEGER zero{};
        if ((state.empty() || SUCCEEDED(stream->Write(state.data(), static_cast<ULONG>(state.size()), &put))) &&
            SUCCEEDED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)))
            persist->Load(stream);
        stream->Release();
    }
    persist->Release();
}

// False means only that the file could not be opened. An oversized file returns true with no
// bytes, which leaves the verdict to the list reader.
bool ReadSurfaceFile(const std::u16string& path, std::vector<BYTE>* bytes) {
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite)) return false;
    const ULONGLONG length = file.GetLength();
    // A list of surfaces is small; anything this big is not one, and reads as damaged.
    if (length > (64u << 20)) {
        bytes->clear();
        return true;
    }
    bytes->resize(static_cast<size_t>(length));
    const UINT got = bytes->empty() ? 0 : file.Read(bytes->data(), static_cast<UINT>(bytes->size()));
    bytes->resize(got);
    return true;
}

}  // namespace ctrlsurfacehost

using namespace ctrlsurfacehost;

ISurfacePorts& ProgramSurfacePorts() {
    static CProgramSurfacePorts ports;
    return ports;
}

// A null argument picks the program's own ports. The poster thread starts in the body, and it uses
// members of this object until the destructor joins it.
CCtrlSurface::CCtrlSurface(ISurfacePorts* ports) : m_ports(ports ? ports : &ProgramSurfacePorts()) {
    m_poster = std::thread([this] { RunPoster(); });
}

// The order matters: surfaces detach while the host still works, then input and timer stop so that
// nothing new is queued, and only then is the thread ended. The input table goes last, once no
// callback is registered to read it.
CCtrlSurface::~CCtrlSurface() {
    RemoveAllSurfaces();
    StopObserving();
    // Set before the wake, so the woken poster finds it and leaves its loop instead of waiting
    // again.
    m_stop.store(true, std::memory_order_release);
    m_wake.store(1, std::memory_order_seq_cst);
    m_wake.notify_one();
    m_poster.join();
    grace::Publish<InputTable>(m_input, nullptr);
    grace::Synchronize();
}

// Surfaces get the host as IUnknown and no other interface; each successful call counts one
// reference.
STDMETHODIMP CCtrlSurface::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    *object = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CCtrlSurface::AddRef() { return ++m_refs; }

// The program owns the host; references surfaces keep never delete it.
STDMETHODIMP_(ULONG) CCtrlSurface::Release() {
    const ULONG left = --m_refs;
    return left ? left : 1;
}

// Values outside the range are pulled to its ends: 10 becomes 50 and 9000 becomes 5000.
// StartObserving reads the period when it creates the timer, so a running timer keeps its old one.
void CCtrlSurface::SetRefreshPeriod(int ms) { m_refreshMs = std::clamp(ms, 50, 5000); }

// Makes the entry only; the plug-in is created when its ports are set. The returned index is good
// until an earlier entry is removed.
int CCtrlSurface::AddSurfaceEntry(REFCLSID clsid, const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Entry e;
    e.clsid = clsid;
    e.name = name;
    // Queued messages carry this id and not the index, because indexes shift when an entry is
    // removed.
    e.id = m_nextId++;
    m_entries.push_back(std::move(e));
    return static_cast<int>(m_entries.size()) - 1;
}

HRESULT CCtrlSurface::SetSurfacePorts(int index, int inPort, int outPort) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Valid(index)) return E_INVALIDARG;
    const int ins = m_ports->InCount(), outs = m_ports->OutCount();
    Entry& e = m_entries[static_cast<size_t>(index)];
    // A port past the last device wraps round: port 5 with 3 inputs becomes 5 % 3 = 2. No devices
    // or a negative port gives -1.
    e.inPort = ins <= 0 || inPort < 0 ? -1 : inPort % ins;
    e.outPort = outs <= 0 || outPort < 0 ? -1 : outPort % outs;
    e.inDevice = e.inPort == -1 ? 0 : m_ports->InDevice(e.inPort);
    const HRESULT hr = CreateSurface(index);
    // Needed although CreateSurface publishes too: for a surface already loaded that call returns
    // S_FALSE early, and the new input port would not reach the table.
    PublishInput();
    return hr;
}

// Returns S_FALSE when the plug-in already exists. On failure the entry stays in the list without
// a plug-in. COM must be initialised on the calling thread.
HRESULT CCtrlSurface::CreateSurface(int index) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Valid(index)) return E_INVALIDARG;
    Entry& e = m_entries[static_cast<size_t>(index)];
    if (e.plugIn) return S_FALSE;
    ISurfacePlugIn* plugIn = nullptr;
    HRESULT hr = CoCreateInstance(e.clsid, nullptr, CLSCTX_INPROC_SERVER, kIidSurfacePlugIn,
                                  reinterpret_cast<void**>(&plugIn));
    if (SUCCEEDED(hr) && !plugIn) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        // Stored before AttachHost, so a lookup by pointer made during that call already finds the
        // entry.
        e.plugIn = plugIn;
        hr = plugIn->AttachHost(static_cast<IUnknown*>(this), m_window.load(std::memory_order_acquire));
        if (FAILED(hr)) {
            // Indexed afresh and not through e: an entry added during AttachHost could have moved
            // the vector's storage.
            m_entries[static_cast<size_t>(index)].plugIn = nullptr;
            plugIn->Release();
        } else {
            StartObserving();
        }
    }
    PublishInput();
    return hr;
}

// Ports are changed by making the plug-in again: its state is saved, the old one detached, and a
// new one created and given the state. The state must be taken first, since DestroySurface lets
// the plug-in go.
HRESULT CCtrlSurface::ChangeSurfacePorts(int index, int inPort, int outPort) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Valid(index)) return E_INVALIDARG;
    const std::vector<BYTE> state = SurfaceSavedState(m_entries[static_cast<size_t>(index)].plugIn);
    const bool had = m_entries[static_cast<size_t>(index)].plugIn != nullptr;
    DestroySurface(index);
    const HRESULT hr = SetSurfacePorts(index, inPort, outPort);
    // S_OK means a new plug-in was created; the state is loaded only if there was an old one to
    // take it from.
    if (hr == S_OK && had) SurfaceLoadState(m_entries[static_cast<size_t>(index)].plugIn, state);
    return hr;
}

// Returns S_FALSE when nothing was loaded, which callers treat as success. The last loaded surface
// to go also ends the observing and the timer.
HRESULT CCtrlSurface::DestroySurface(int index) {
    ISurfacePlugIn* gone = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (!Valid(index)) return E_INVALIDARG;
        Entry& e = m_entries[static_cast<size_t>(index)];
        // The pointer leaves the entry and the table before the plug-in is detached, so no later
        // delivery can find a surface that is shutting down.
        gone = e.plugIn;
        e.plugIn = nullptr;
        PublishInput();
    }
    if (!gone) return S_FALSE;
    // Detached before the last step of releasing it, and outside this method's own lock;
    // RemoveSurface and ChangeSurfacePorts still hold theirs around the call.
    gone->DetachHost();
    gone->Release();
    if (!AnySurfaceLoaded()) StopObserving();
    return S_OK;
}

HRESULT CCtrlSurface::RemoveSurface(int index) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Valid(index)) return E_INVALIDARG;
    const HRESULT hr = DestroySurface(index);
    // S_FALSE passes this test, so an entry whose plug-in never loaded can be removed as well.
    if (FAILED(hr)) return hr;
    m_entries.erase(m_entries.begin() + index);
    PublishInput();
    return S_OK;
}

HRESULT CCtrlSurface::RemoveAllSurfaces() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Runs from the end so that removing an entry does not shift those still to come.
    for (int i = static_cast<int>(m_entries.size()) - 1; i >= 0; --i)
        if (FAILED(RemoveSurface(i))) return E_FAIL;
    return S_OK;
}

int CCtrlSurface::GetSurfaceCount() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return static_cast<int>(m_entries.size());
}

// Success hands out a counted reference, which the caller must release. E_FAIL means a bad index,
// E_NOINTERFACE an entry whose plug-in is not loaded.
HRESULT CCtrlSurface::GetSurface(int index, ISurfacePlugIn** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Valid(index)) return E_FAIL;
    ISurfacePlugIn* p = m_entries[static_cast<size_t>(index)].plugIn;
    if (!p) return E_NOINTERFACE;
    p->AddRef();
    *out = p;
    return S_OK;
}

BOOL CCtrlSurface::IsSurfaceLoaded(int index) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return Valid(index) && m_entries[static_cast<size_t>(index)].plugIn != nullptr;
}

BOOL CCtrlSurface::AnySurfaceLoaded() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.plugIn != nullptr; });
}

// Counts the earlier entries of the same class: for classes A, B, A the results are 0, 0 and 1.
// The index must be valid and m_lock held, since neither is checked here.
int CCtrlSurface::Ordinal(int index) const {
    int n = 0;
    for (int i = 0; i < index; ++i)
        if (m_entries[static_cast<size_t>(i)].clsid == m_entries[static_cast<size_t>(index)].clsid) ++n;
    return n;
}

// The second entry of a class gets " - 2" after its name, the first no number. An entry without a
// plug-in is shown in brackets, as in "(Name - 2)".
HRESULT CCtrlSurface::GetSurfaceName(int index, std::u16string* name) const {
    if (!name) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Valid(index)) return E_INVALIDARG;
    const Entry& e = m_entries[static_cast<size_t>(index)];
    std::u16string text = e.name;
    if (const int n = Ordinal(index); n > 0) {
        const std::string number = std::to_string(n + 1);
        text += u" - ";
        text.append(number.begin(), number.end());
    }
    *name = e.plugIn ? text : u"(" + text + u")";
    return S_OK;
}

HRESULT CCtrlSurface::GetSurfaceClsid(int index, CLSID* clsid, int* ordinal) const {
    if (!clsid) return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Valid(index)) return E_FAIL;
    *clsid = m_entries[static_cast<size_t>(index)].clsid;
    if (ordinal) *ordinal = Ordinal(index);
    return S_OK;
}

// The reverse of Ordinal, with n counted from 0. Only a matching entry lowers n, so for classes A,
// B, A a search for A with n 1 passes index 0 and returns 2.
int CCtrlSurface::FindSurfaceByClsid(REFCLSID clsid, int n) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].clsid == clsid && n-- == 0) return static_cast<int>(i);
    return -1;
}

int CCtrlSurface::FindSurfaceByPointer(const ISurfacePlugIn* plugIn) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!plugIn) return -1;
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].plugIn == plugIn) return static_cast<int>(i);
    return -1;
}

HRESULT CCtrlSurface::GetSurfaceOutPort(const ISurfacePlugIn* plugIn, int* port) const {
    if (!port) return E_POINTER;
    const int index = FindSurfaceByPointer(plugIn);
    if (index < 0) return E_FAIL;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    *port = m_entries[static_cast<size_t>(index)].outPort;
    return S_OK;
}

HRESULT CCtrlSurface::GetSurfacePorts(int index, int* inPort, int* outPort) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!Valid(index)) return E_INVALIDARG;
    if (inPort) *inPort = m_entries[static_cast<size_t>(index)].inPort;
    if (outPort) *outPort = m_entries[static_cast<size_t>(index)].outPort;
    return S_OK;
}

// Ports run from 0 to count - 1, so with 2 inputs port 2 fails. One bad port clears both, after a
// warning that names the surface. The plug-in stays loaded but gets no more input.
void CCtrlSurface::ValidatePorts(int inCount, int outCount) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (e.inPort < inCount && e.outPort < outCount) continue;
        std::u16string name;
        GetSurfaceName(static_cast<int>(i), &name);
        SurfaceWarn(17718, name);
        e.inPort = e.outPort = -1;
        e.inDevice = 0;
    }
    PublishInput();
}

// Port numbers stay as they are; only the device ids behind them are read again, because incoming
// messages are matched by id.
void CCtrlSurface::ReconnectInputs() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (Entry& e : m_entries) e.inDevice = e.inPort == -1 ? 0 : m_ports->InDevice(e.inPort);
    PublishInput();
}

// Gives -1 for an entry removed since its message was queued. Callers hold m_lock, and the index
// is good only that long.
int CCtrlSurface::IndexOfId(LONG id) const {
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].id == id) return static_cast<int>(i);
    return -1;
}

// ---- The list file -----------------------------------------------------------------------------

HRESULT CCtrlSurface::SaveSurfaces(const std::u16string& path) {
    std::vector<SurfaceListRecord> records;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            SurfaceListRecord r;
            r.clsid = m_entries[i].clsid;
            r.ordinal = static_cast<DWORD>(Ordinal(static_cast<int>(i)));
            r.inPort = m_entries[i].inPort;
            r.outPort = m_entries[i].outPort;
            r.state = SurfaceSavedState(m_entries[i].plugIn);
            records.push_back(std::move(r));
        }
    }
    const std::vector<BYTE> bytes = WriteSurfaceList(records);
    // Written beside the target and then moved over it, so a failed write leaves the existing list
    // whole.
    const std::u16string temporary = path + u".tmp";
    CFile file;
    if (!file.Open(temporary.c_str(), CFile::modeCreate | CFile::modeWrite)) return E_FAIL;
    const BOOL written = file.Write(bytes.data(), static_cast<UINT>(bytes.size())) && file.Flush();
    // Closed even after a failed write, since the file must be shut before it can be moved or
    // deleted.
    const BOOL closed = file.Close();
    if (!written || !closed || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary.c_str());
        return E_FAIL;
    }
    return S_OK;
}

// Adds to the entries already there and does not clear them. A file that cannot be opened fails
// without a message, while a damaged one is reported.
HRESULT CCtrlSurface::LoadSurfaces(const std::u16string& path) {
    std::vector<BYTE> bytes;
    if (!ReadSurfaceFile(path, &bytes)) return E_FAIL;
    std::vector<SurfaceListRecord> records;
    if (ReadSurfaceList(bytes.data(), bytes.size(), &records) != SurfaceListError::None) {
        SurfaceWarn(18463, path);
        return E_FAIL;
    }
    const int registered = GetRegisteredSurfaceCount();
    for (const SurfaceListRecord& r : records) {
        bool found = false;
        for (int n = 0; n < registered && !found; ++n) {
            CLSID clsid{};
            std::u16string description;
            // Only a class registered on this machine is loaded, and it takes its name from the
            // registry, as the record holds none. A record without a match brings a warning and
            // the rest go on.
            if (FAILED(GetRegisteredSurface(n, &clsid, &description, nullptr)) || !(clsid == r.clsid)) continue;
            found = true;
            const int index = AddSurfaceEntry(r.clsid, description);
            if (SetSurfacePorts(index, r.inPort, r.outPort) == S_OK) {
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                SurfaceLoadState(m_entries[static_cast<size_t>(index)].plugIn, r.state);
            }
        }
        if (!found) SurfaceWarn(18454);
    }
    return S_OK;
}

// Saving goes to the user's folder. Loading takes the user's list if there is one, else the list
// in the program's folder, and S_FALSE means neither was found.
HRESULT CCtrlSurface::LoadOrSaveSurfaces(BOOL save) {
    CString name;
    if (!name.LoadString(18455)) return E_FAIL;
    // The folder must be set before the first call; without it even a load fails.
    if (m_userFolder.empty()) return E_UNEXPECTED;
    const std::u16string user = m_userFolder + u"/" + name.GetString();
    if (save) return SaveSurfaces(user);
    if (GetFileAttributesW(user.c_str()) != INVALID_FILE_ATTRIBUTES) return LoadSurfaces(user);
    if (m_programFolder.empty()) return S_FALSE;
    const std::u16string beside = m_programFolder + u"/" + name.GetString();
    if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return LoadSurfaces(beside);
    return S_FALSE;
}

// ---- Registered plug-ins -----------------------------------------------------------------------

int CCtrlSurface::GetRegisteredSurfaceCount() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kSurfaceRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    int count = 0;
    for (;; ++count) {
        WCHAR name[129] = {};
        DWORD chars = 129;
        if (RegEnumKeyExW(key, static_cast<DWORD>(count), name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    return count;
}

// The result depends on the class id alone: a missing description or help text still gives S_OK
// and leaves the caller's string unchanged.
HRESULT CCtrlSurface::GetRegisteredSurface(int n, CLSID* clsid, std::u16string* description, std::u16string* help) {
    if (!clsid) return E_POINTER;
    if (n < 0) return E_INVALIDARG;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kSurfaceRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return E_FAIL;
    WCHAR name[129] = {};
    DWORD chars = 129;
    HRESULT hr = RegEnumKeyExW(key, static_cast<DWORD>(n), name, &chars, nullptr, nullptr, nullptr, nullptr) ==
                         ERROR_SUCCESS
                     ? S_OK
                     : E_INVALIDARG;
    if (SUCCEEDED(hr)) {
        // A class id in braces has 38 characters, so the cut at 64 does not touch a valid one.
        name[64] = 0;
        hr = CLSIDFromString(name, clsid);
    }
    HKEY sub = nullptr;
    if (SUCCEEDED(hr) && RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
        const auto read = [sub](const char16_t* value, std::u16string* out) {
            if (!out) return;
            BYTE data[260] = {};
            DWORD bytes = sizeof data, type = 0;
            // A value of another type, or one too long for the 260 bytes, is passed over.
            if (RegQueryValueExW(sub, value, nullptr, &type, data, &bytes) != ERROR_SUCCESS || type != REG_SZ) return;
            // The byte count may include the terminating null, so trailing nulls are stripped from
            // the text.
            std::u16string text(reinterpret_cast<const char16_t*>(data), bytes / sizeof(char16_t));
            while (!text.empty() && text.back() == 0) text.pop_back();
            *out = text;
        };
        read(u"Description", description);
        read(u"HelpFilePath", help);
        RegCloseKey(sub);
    }
    RegCloseKey(key);
    return hr;
}

// ---- Input, delivery and refresh ---------------------------------------------------------------

void CCtrlSurface::PublishInput() {
    // Input threads read the table without m_lock, so a change builds a new one and leaves the
    // published one untouched. Callers hold the lock. Only loaded surfaces with an input port are
    // listed.
    auto* next = new InputTable;
    for (const Entry& e : m_entries)
        if (e.plugIn && e.inPort != -1) next->listeners.push_back({e.inDevice, e.id});
    grace::Publish(m_input, next);
}

// May be called for each new surface: an observer or timer that is already there is not added
// twice.
void CCtrlSurface::StartObserving() {
    if (m_observing) return;
    m_observing = m_monitor ? m_monitor->AddObserver(this) : AddMidiInputObserver(this);
    // Watched or not (a program without MIDI input), the surfaces are refreshed.
    if (!m_timerId)
        m_timerId = timeSetEvent(static_cast<UINT>(m_refreshMs), 25, &CCtrlSurface::TimerProc,
                                 reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
}

void CCtrlSurface::StopObserving() {
    // Removal takes the same route as the adding did, so m_monitor must not change while
    // m_observing is set.
    if (m_observing) {
        if (m_monitor) m_monitor->RemoveObserver(this);
        else RemoveMidiInputObserver(this);
        m_observing = FALSE;
    }
    if (m_timerId) {
        timeKillEvent(m_timerId);
        m_timerId = 0;
    }
}

void CCtrlSurface::OnShortMsg(DWORD message, const LONG* time) { OnShortMsgFrom(message, time, CMidiInputMonitor::kAnyDevice); }

void CCtrlSurface::OnShortMsgFrom(DWORD message, const LONG*, DWORD device) {
    // The read guard spans the whole walk, so the table stays valid even if PublishInput replaces
    // it meanwhile. Two surfaces on one device each get their own queued message.
    grace::CGraceRead read;
    const InputTable* table = m_input.load(std::memory_order_acquire);
    if (!table) return;
    for (const Listener& l : table->listeners)
        if (l.device == device) Queue({kSurfaceDeferredFirst, message, l.id});
}

// Copies the bytes into the ring once for each listening surface, because a posted message has
// room only for their place and length.
void CCtrlSurface::OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev* device) {
    if (!bytes || !device || length == 0) return;
    grace::CGraceRead read;
    const InputTable* table = m_input.load(std::memory_order_acquire);
    if (!table) return;
    for (const Listener& l : table->listeners) {
        if (l.device != device->GetDeviceId()) continue;
        if (length > kRingBytes) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        // An empty ring starts over at 0, so a message of the ring's whole size fits.
        DWORD free = m_ringFree.load(std::memory_order_acquire);
        if (free == kRingBytes) m_ringWrite = 0;
        // A message must lie in one piece, so one that does not fit before the end starts at 0.
        const DWORD start = kRingBytes - m_ringWrite < length ? 0 : m_ringWrite;
        // The skipped tail counts as held: with 10 bytes left before the end and a message of 30,
        // start is 0 and held is 40. Delivery gives back all 40.
        const DWORD held = (start == 0 && m_ringWrite != 0 ? kRingBytes - m_ringWrite : 0) + length;
        // A full ring drops the new message; what waits is never overwritten.
        if (held > free || m_queue.Full()) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        std::memcpy(m_ring + start, bytes, length);
        m_ringFree.fetch_sub(held, std::memory_order_acq_rel);
        m_ringWrite = start + length;
        // A failed push would not return the held bytes, hence the test of m_queue.Full before
        // anything is copied.
        Queue({kSurfaceDeferredSecond, PackRingPlace(length, start, held), l.id});
    }
}

// A full queue drops the message and counts it, so the input thread does not wait.
void CCtrlSurface::Queue(const Posted& p) {
    if (!m_queue.Push(p)) {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    m_queued.fetch_add(1, std::memory_order_release);
    m_wake.store(1, std::memory_order_seq_cst);
    m_wake.notify_one();
}

bool CCtrlSurface::HandedOn() const {
    // The test is >= 0 and not equality because the poster can pop and count a message before
    // Queue has counted it. Messages that could not be posted count as handed on too.
    return m_posted.load(std::memory_order_acquire) - m_queued.load(std::memory_order_acquire) >= 0 &&
           !m_refreshWanted.load(std::memory_order_acquire);
}

// Posting takes the window system's locks and may allocate: done here, never on the input thread
// or the timer's.
void CCtrlSurface::RunPoster() {
    for (;;) {
        // Cleared before the queue is emptied: a push during the loop sets it to 1 again and the
        // wait below returns at once. Clearing it afterwards could lose that wake.
        m_wake.exchange(0, std::memory_order_acq_rel);
        const HWND window = m_window.load(std::memory_order_acquire);
        Posted p;
        while (m_queue.Pop(p)) {
            const bool posted = window && PostMessageW(window, p.message, p.wParam, p.lParam);
            // Unposted ring bytes go back at once, as the delivery would have given them.
            if (!posted && p.message == kSurfaceDeferredSecond)
                m_ringFree.fetch_add(static_cast<DWORD>(p.wParam >> 32), std::memory_order_acq_rel);
            // Counted whether posted or not, or HandedOn would never become true again after a
            // failure.
            m_posted.fetch_add(1, std::memory_order_release);
        }
        // The request is taken even without a window, so it does not linger until one is set.
        if (m_refreshWanted.exchange(false, std::memory_order_acq_rel) && window)
            PostMessageW(window, kSurfaceDeferredThird, m_refreshFlags.load(std::memory_order_acquire), 0);
        // Tested after the queue has been emptied, so ring bytes of messages still waiting at the
        // end are accounted for.
        if (m_stop.load(std::memory_order_acquire)) break;
        m_wake.wait(0, std::memory_order_acquire);
    }
}

// Runs on the timer's thread, so it takes no lock and posts nothing itself. With no refresh flags
// set it does nothing.
void CALLBACK CCtrlSurface::TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<CCtrlSurface*>(user);
    if (self->m_refreshFlags.load(std::memory_order_acquire) == 0) return;
    // Counts ticks since the last request. The first tick finds 0 and asks; later ones only count.
    // If nothing resets it, the twelfth tick finds 11 and sets it to 0, and the thirteenth asks
    // again.
    const LONG old = self->m_pending.fetch_add(1, std::memory_order_acq_rel);
    if (old == 0) {
        self->m_refreshWanted.store(true, std::memory_order_release);
        self->m_wake.store(1, std::memory_order_seq_cst);
        self->m_wake.notify_one();
    } else if (old > 10) {
        // A lost or long-delayed request is asked again.
        self->m_pending.store(0, std::memory_order_release);
    }
}

// The surface may have gone while the message waited, so it is looked up by id and the message
// dropped if absent. The lock is held through the call; being recursive, it lets the plug-in call
// the host.
void CCtrlSurface::DeliverShortMsg(DWORD message, LPARAM entry) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const int index = IndexOfId(static_cast<LONG>(entry));
    if (index >= 0 && m_entries[static_cast<size_t>(index)].plugIn)
        m_entries[static_cast<size_t>(index)].plugIn->OnMidiShort(message);
}

void CCtrlSurface::DeliverLongMsg(WPARAM packed, LPARAM entry) {
    // Takes apart what PackRingPlace put together: 0x600100006 gives count 6, start 16 and held 6.
    const DWORD count = static_cast<DWORD>(packed & 0xFFFF), start = static_cast<DWORD>((packed >> 16) & 0xFFFF),
                held = static_cast<DWORD>(packed >> 32);
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        const int index = IndexOfId(static_cast<LONG>(entry));
        // A message whose surface went meanwhile is dropped; its bytes are freed all the same.
        if (index >= 0 && m_entries[static_cast<size_t>(index)].plugIn && start + count <= kRingBytes)
            m_entries[static_cast<size_t>(index)].plugIn->OnMidiLong(count, m_ring + start);
    }
    // Freed only after the plug-in has read the bytes, since the input thread may overwrite them
    // from here on. It is held and not count that goes back, so a skipped tail is returned too.
    m_ringFree.fetch_add(held, std::memory_order_acq_rel);
}

HRESULT CCtrlSurface::RefreshAll(DWORD changes, DWORD requests) {
    // When another thread holds the lock this refresh is skipped with S_FALSE, so the caller does
    // not wait behind a surface being loaded.
    std::unique_lock<std::recursive_mutex> hold(m_lock, std::try_to_lock);
    if (!hold.owns_lock()) return S_FALSE;
    HRESULT result = S_OK;
    // A surface that fails does not keep the others from being refreshed; the failure shows only
    // in the result.
    for (const Entry& e : m_entries)
        if (e.plugIn && FAILED(e.plugIn->Refresh(changes, requests))) result = E_FAIL;
    return result;
}
