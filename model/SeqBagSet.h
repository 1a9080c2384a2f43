// The project's named blobs. Names are unique in a set (exact comparison); the set owns its bags.
#pragma once

#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/win/Types.h"

class CSeqBag;

class CSeqBagSet : public COVKPersistObject {
public:
    static CSeqBagSet* Create();
    // Destroys every bag.
    ~CSeqBagSet() override;

    LONG GetCount() const { return static_cast<LONG>(m_bags.size()); }
    CSeqBag* GetAt(LONG index) const;
    BOOL Find(LPCWSTR name, CSeqBag** bag) const;
    // FALSE when a bag of that name is there (the caller keeps the bag); else the set takes it at
    // the front.
    BOOL Add(CSeqBag* bag);
    BOOL Remove(LPCWSTR name, BOOL deleteIt);
    // The bag of that name gets the data: a new bag is made whole before the old one goes, so a
    // failure (no memory) leaves the old one in place. It keeps the old one's place; a name not
    // there yet is added at the front. FALSE on failure.
    BOOL Replace(LPCWSTR name, const BYTE* bytes, DWORD count);
    void RemoveAll(BOOL deleteThem);
    // A clone of every bag of the other set, in its order; FALSE at the first failure.
    BOOL CopyFrom(const CSeqBagSet& other);

    // Version 0: u32 count, then per bag a 32-byte name field (system code page, NUL-padded),
    // u32 size and the data. Loading keeps the stored order and replaces the set only when the
    // whole chunk is good.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CSeqBagSet();
    CSeqBagSet(const CSeqBagSet&) = delete;
    CSeqBagSet& operator=(const CSeqBagSet&) = delete;
    LONG IndexOf(LPCWSTR name) const;

    std::vector<CSeqBag*> m_bags;
};
