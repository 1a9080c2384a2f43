// A load that must keep the plug-ins' saved instance ids: a render's copy of a project that is
// open beside it. Any other load gives a plug-in whose id a live one holds a fresh id, so that
// two open projects never share one; the copy's envelopes and rack entries are bound by the saved
// ids, and the copy never outlives the project it was read from.
#pragma once

class CKeepLoadedPlugInIds {
public:
    // While one stands, loads on this thread keep the saved ids.
    CKeepLoadedPlugInIds();
    ~CKeepLoadedPlugInIds();
    CKeepLoadedPlugInIds(const CKeepLoadedPlugInIds&) = delete;
    CKeepLoadedPlugInIds& operator=(const CKeepLoadedPlugInIds&) = delete;

    static bool Active();
};
