// The file ranges the clips of a project load ask to have in memory, collected per reference and
// preloaded together when the load has finished. One per engine, user-interface thread only.
#pragma once

#include <map>

#include "foundation/RangeSet.h"
#include "platform/win/Types.h"

class CFileRef;

class CRangeCollection {
public:
    CRangeCollection() = default;
    ~CRangeCollection();
    CRangeCollection(const CRangeCollection&) = delete;
    CRangeCollection& operator=(const CRangeCollection&) = delete;

    // Empties the collection.
    void Begin();
    // Adds [first, end) for ref (which is held until the collection ends). FALSE for a bad range.
    BOOL Record(CFileRef* ref, LONG first, LONG end);
    // Preloads every range not yet resident; the first failure abandons the rest. Empties it.
    BOOL End();
    void Cancel();
    bool IsEmpty() const { return m_ranges.empty(); }
    size_t GetFileCount() const { return m_ranges.size(); }

private:
    std::map<CFileRef*, CRangeSet> m_ranges;
};
