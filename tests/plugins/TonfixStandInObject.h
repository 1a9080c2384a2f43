// A stand-in for the outside pitch-editing plug-in, with its faces in their method order: each
// instance numbered, every call it gets noted ("1 SetRange 0 26460"), its state an opaque run of
// bytes it saves and loads. A call the log names as failing ("Detach", or "2 Detach" for one
// instance) answers E_FAIL, or throws while the log says so; a region too short to analyse
// (under 9600 samples), or any while the log refuses, is refused with E_UNEXPECTED as the plug-in
// refuses it. Header only, with its own copies of the standard identifiers, for the in-process
// stand-in of the tests and the server the program loads alike.
//
// Log gives static functions: int Made() (the new instance's number), void Alive(int change),
// void Note(std::string), bool Named(std::string call), bool Throwing(), bool Refusing(),
// void Loaded(int id, std::string bytes, DWORD told), void Saved(int id, std::string bytes) and
// GUID PageClass() (the class of the plug-in's one property page; GUID_NULL: it offers none).
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "model/TonfixRegion.h"
#include "platform/com/Persist.h"
#include "platform/com/PropertyPage.h"
#include "platform/win/Errors.h"
#include "tests/plugins/TestServer.h"

namespace tonfixstandin {

inline constexpr IID kIPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kISpecifyPropertyPages = {0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

template <class Log>
class StandIn final : public ITonfixRegion, public IPersistStream, public ITonfixStateSize, public ISpecifyPropertyPages {
public:
    StandIn() : m_id(Log::Made()) {
        Log::Alive(1);
        m_state = "edits of " + std::to_string(m_id);
        Note("create");
    }
    ~StandIn() {
        Log::Alive(-1);
        Note("gone");
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == testserver::kIUnknown || riid == IID_ITonfixRegion) *object = static_cast<ITonfixRegion*>(this);
        else if (riid == kIPersistStream || riid == kIPersist) *object = static_cast<IPersistStream*>(this);
        else if (riid == IID_ITonfixStateSize) *object = static_cast<ITonfixStateSize*>(this);
        else if (riid == kISpecifyPropertyPages && !(Log::PageClass() == GUID{}))
            *object = static_cast<ISpecifyPropertyPages*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP SetRange(LONGLONG start, LONGLONG end) override {
        if (Fails("SetRange")) return E_FAIL;
        if (Log::Refusing() || end - start < 9600) return E_UNEXPECTED;
        m_start = start;
        m_length = end - start;
        return Note("SetRange " + std::to_string(start) + " " + std::to_string(end));
    }
    STDMETHODIMP SetStart(LONGLONG start) override {
        if (Fails("SetStart")) return E_FAIL;
        m_start = start;
        return Note("SetStart " + std::to_string(start));
    }
    STDMETHODIMP SetBounds(LONGLONG first, LONGLONG second) override {
        if (Fails("SetBounds")) return E_FAIL;
        m_start = first;
        m_length = second - first;
        return Note("SetBounds " + std::to_string(first) + " " + std::to_string(second));
    }
    STDMETHODIMP Detach() override { return Fails("Detach") ? E_FAIL : Note("Detach"); }
    STDMETHODIMP GetRange(LONGLONG* start, LONGLONG* length) override {
        if (Fails("GetRange")) return E_FAIL;
        *start = m_start;
        *length = m_length;
        return S_OK;
    }
    STDMETHODIMP Update(LONG flags) override { return Note("Update " + std::to_string(flags)); }
    STDMETHODIMP GetClassID(CLSID* id) override {
        *id = CLSID_TonfixPlugIn;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override {
        if (Fails("Load")) return E_FAIL;
        std::string read;
        char buffer[4096];
        for (ULONG got = 1; got > 0;) {
            if (FAILED(stream->Read(buffer, sizeof buffer, &got))) return E_FAIL;
            read.append(buffer, got);
        }
        m_state = read;
        Log::Loaded(m_id, read, m_told);
        return Note("Load " + m_state + " told " + std::to_string(m_told));
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
        if (Fails("Save")) return E_FAIL;
        ULONG wrote = 0;
        if (FAILED(stream->Write(m_state.data(), static_cast<ULONG>(m_state.size()), &wrote))) return E_FAIL;
        Log::Saved(m_id, m_state);
        return Note("Save " + m_state);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = m_state.size();
        return S_OK;
    }
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP SetStateSize(DWORD bytes) override {
        m_told = bytes;
        return S_OK;
    }

    STDMETHODIMP GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        pages->cElems = 0;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems) return E_OUTOFMEMORY;
        pages->cElems = 1;
        pages->pElems[0] = Log::PageClass();
        return S_OK;
    }

    LONGLONG Start() const { return m_start; }
    void SetState(std::string state) { m_state = std::move(state); }
    const std::string& State() const { return m_state; }

private:
    HRESULT Note(const std::string& call) {
        Log::Note(std::to_string(m_id) + " " + call);
        return S_OK;
    }
    bool Fails(const std::string& call) const {
        const bool named = Log::Named(call) || Log::Named(std::to_string(m_id) + " " + call);
        if (named && Log::Throwing()) throw std::runtime_error(call);
        return named;
    }

    std::atomic<ULONG> m_refs{1};
    int m_id;
    LONGLONG m_start = 0;
    LONGLONG m_length = 0;
    DWORD m_told = 0;
    std::string m_state;
};

}  // namespace tonfixstandin
