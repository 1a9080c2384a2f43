// An enumerator over a list of COM objects, for the test stand-ins of the automation server: each
// item handed out with a reference of its own.
#pragma once

#include <vector>

#include "platform/com/Unknown.h"

template <class Item, class Enum>
struct FakeEnum final : Enum {
    ULONG refs = 1;
    std::vector<Item*> items;
    size_t pos = 0;
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    STDMETHOD(Next)(ULONG, Item** out, ULONG* fetched) override {
        if (pos >= items.size()) {
            *out = nullptr;
            if (fetched) *fetched = 0;
            return S_FALSE;
        }
        *out = items[pos++];
        (*out)->AddRef();
        if (fetched) *fetched = 1;
        return S_OK;
    }
    STDMETHOD(Skip)(ULONG n) override {
        pos += n;
        return S_OK;
    }
    STDMETHOD(Reset)() override {
        pos = 0;
        return S_OK;
    }
    STDMETHOD(Clone)(Enum**) override { return E_NOTIMPL; }
};
