// The project's own set of named data bags and SoundFont banks, made when something first keeps one.
#include <new>

#include "model/Seq.h"
#include "model/SeqBagSet.h"
#include "model/SoundFontBanks.h"

namespace {

template <class T>
T* MadeOnFirstUse(std::shared_ptr<T>* held) {
    if (!*held) {
        T* made = T::Create();
        if (!made) return nullptr;
        try {
            held->reset(made);
        } catch (...) {
            // reset has deleted it already.
            return nullptr;
        }
    }
    return held->get();
}

}  // namespace

CSeqBagSet* CSeq::GetBagSet() { return MadeOnFirstUse(&m_bagSet); }

CSoundFontBanks* CSeq::GetSoundFontBanks() { return MadeOnFirstUse(&m_soundFontBanks); }
