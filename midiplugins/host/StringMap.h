// One name list of a soft synth as the host reads it: a title, a nominal size and the values that
// carry a name. Counts are not interlocked: one host thread at a time uses a list.
#pragma once

#include <map>
#include <string>

#include "model/engine/MfxInterfaces.h"

class CStringMap final : public IMfxNameList2 {
public:
    // With one reference.
    static HRESULT Create(const std::string& title, LONG size, CStringMap** list);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // The title cut to cb - 1 bytes and terminated; nothing written for cb 0.
    STDMETHODIMP GetTitle(char* buffer, LONG cb) override;
    STDMETHODIMP GetCount(LONG* count) override;
    // E_INVALIDARG outside 0 .. size - 1; an unnamed value gives the empty text.
    STDMETHODIMP GetName(LONG value, char* buffer, LONG cb) override;
    STDMETHODIMP GetDefinedCount(LONG* count) override;
    STDMETHODIMP QueryNameAttribute(LONG) override { return S_FALSE; }
    STDMETHODIMP QueryNameAttributeRange(LONG, LONG, LONG, LONG) override { return S_FALSE; }
    STDMETHODIMP FindName(LONG value, char* buffer, LONG cb) override;

    void SetName(LONG value, const std::string& name) { m_names[value] = name; }

private:
    CStringMap(std::string title, LONG size) : m_title(std::move(title)), m_size(size) {}
    ~CStringMap() = default;
    ULONG m_refs = 1;
    std::map<LONG, std::string> m_names;
    std::string m_title;
    LONG m_size;
};
