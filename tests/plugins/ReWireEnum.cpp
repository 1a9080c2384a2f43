// A device enumerator for the tests, loaded from the registry store as outside plug-ins are. The
// devices are the ';'-separated names of TALVO_TEST_REWIRE_DEVICES at creation; "!fail" makes
// the count fail.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/views/strips/ReWireDevices.h"
#include "platform/win/Errors.h"
#include "tests/plugins/TestServer.h"

namespace {

// The constructor is the only writer of m_names and m_fail, so the count and the indices stay the
// same for an enumerator's whole life, whatever happens to the variable later.
class Enumerator final : public IReWireDeviceEnum {
public:
    Enumerator() {
        ++testserver::g_objects;
        const char* listed = std::getenv("TALVO_TEST_REWIRE_DEVICES");
        std::string text = listed ? listed : "";
        if (text == "!fail") {
            m_fail = true;
            return;
        }
        // min turns the npos of the last piece into the text's length, and empty pieces are
        // dropped: "A;;B" pushes A, skips the empty piece at 2, pushes B from 3, and from = 5 ends
        // the loop.
        for (size_t from = 0; from < text.size();) {
            const size_t end = std::min(text.find(';', from), text.size());
            if (end > from) m_names.push_back(text.substr(from, end - from));
            from = end + 1;
        }
    }
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == testserver::kIUnknown || riid == IID_IReWireDeviceEnum ? this : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        // The tally drops only after the destructor has run, so DllCanUnloadNow cannot answer S_OK
        // while it is still at work. After the delete only the global and the local left are
        // touched, no member.
        if (left == 0) {
            delete this;
            --testserver::g_objects;
        }
        return left;
    }
    STDMETHOD(GetDeviceCount)(LONG* count) override {
        if (!count) return E_POINTER;
        if (m_fail) return E_FAIL;
        *count = static_cast<LONG>(m_names.size());
        return S_OK;
    }
    STDMETHOD(GetDeviceName)(LONG index, char* name, LONG size) override {
        if (!name || size <= 0) return E_POINTER;
        // With "!fail" the list is empty, so every index is refused here as well.
        if (index < 0 || static_cast<size_t>(index) >= m_names.size()) return E_INVALIDARG;
        // strncpy adds no null when the name fills the room, hence the next line: a size of 5
        // gives "Synt" for "Synth1", still with S_OK.
        std::strncpy(name, m_names[static_cast<size_t>(index)].c_str(), static_cast<size_t>(size) - 1);
        name[size - 1] = 0;
        return S_OK;
    }

private:
    ~Enumerator() = default;
    std::atomic<ULONG> m_refs{1};
    bool m_fail = false;
    std::vector<std::string> m_names;
};

testserver::CFactory g_factory(&testserver::MakeNew<Enumerator, IReWireDeviceEnum>);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testserver::GetClassObject(clsid, CLSID_ReWireDeviceEnum, &g_factory, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return testserver::g_objects == 0 ? S_OK : S_FALSE;
}
