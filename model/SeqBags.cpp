// The project's own set of named data bags, made when something first keeps a bag with it.
#include <new>

#include "model/Seq.h"
#include "model/SeqBagSet.h"

CSeqBagSet* CSeq::GetBagSet() {
    if (!m_bagSet) {
        CSeqBagSet* set = CSeqBagSet::Create();
        if (!set) return nullptr;
        try {
            m_bagSet.reset(set);
        } catch (...) {
            delete set;
            return nullptr;
        }
    }
    return m_bagSet.get();
}
