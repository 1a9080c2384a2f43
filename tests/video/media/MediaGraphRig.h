// A media graph for a test, torn down with it, and the resource library's texts while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dshow/FilterGraph.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"
#include "video/media/GraphUtils.h"

namespace videotest {

// Wraps a filter graph so that a test can look into it by pointer, count or name, and sets up the
// resource module for as long as a test needs it. Graph tears its filters down before giving up
// the graph itself. Both types undo in their destructors what they did on construction, so neither
// can be copied.
struct Graph {
    IGraphBuilder* g = nullptr;
    Graph() { EXPECT_EQ(S_OK, CreateFilterGraph(&g)); }
    ~Graph() {
        TearDownFilterGraph(g);
        g->Release();
    }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    // Not referenced: the graph keeps them.
    std::vector<IBaseFilter*> Filters() {
        std::vector<IBaseFilter*> list;
        IEnumFilters* e = nullptr;
        g->EnumFilters(&e);
        IBaseFilter* f = nullptr;
        while (e->Next(1, &f, nullptr) == S_OK) {
            // The enumerator's reference is dropped at once, so a listed pointer is good only
            // while its filter stays in the graph.
            list.push_back(f);
            f->Release();
        }
        e->Release();
        return list;
    }
    int Count() { return int(Filters().size()); }
    bool Holds(IBaseFilter* f) {
        for (IBaseFilter* x : Filters())
            if (x == f) return true;
        return false;
    }
    bool Has(LPCWSTR name) {
        IBaseFilter* f = nullptr;
        if (FAILED(g->FindFilterByName(name, &f))) return false;
        f->Release();
        return true;
    }
    // The filter the graph holds under path's name, referenced.
    IBaseFilter* Source(const std::string& path) {
        IBaseFilter* f = nullptr;
        EXPECT_EQ(S_OK, g->FindFilterByName(Utf8ToUtf16(path).c_str(), &f));
        return f;
    }
};

struct Resources {
    Resources() : module(LoadLibraryW(u"ZIZIZU14.dll")), previous(AfxGetResourceHandle()) {
        EXPECT_NE(module, nullptr) << "the resource library is not beside the test program";
        if (module) AfxSetResourceHandle(module);
    }
    ~Resources() {
        // The earlier handle goes back first, so the current resource handle never names a library
        // that has been freed. If loading failed, this merely sets the same handle again.
        AfxSetResourceHandle(previous);
        if (module) FreeLibrary(module);
    }
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;
    HMODULE module;
    HINSTANCE previous;
};

}  // namespace videotest
