// The mixer's parameter collections over the automatable parameter collection: a mixer pin's
// parameters are the automation connections its definitions carry (a definition without one gets
// a connection of its own that no group takes, so it keeps its neutral value), and the pin's
// gains, ramps, surround values and change times are the collection's.
#pragma once

#include "audio/graph/mixer/MixerServices.h"

struct IHostTimeSource;

// host: the mixer's automation host, the project's automation document. time may be null
// (the collection then reads position 0 as the host time). E_POINTER without a host.
HRESULT CreateMixerParamCollection(IAudParamCollection** collection, IUnknown* host, IHostTimeSource* time);

// The render engine's maker of those collections, for the program's mixers.
class CMixerParamCollections final : public IMixParamCollectionMaker {
public:
    explicit CMixerParamCollections(IHostTimeSource* time = nullptr) : m_time(time) {}
    HRESULT CreateAudParamCollection(IAudParamCollection** collection, IUnknown* host) override {
        return CreateMixerParamCollection(collection, host, m_time);
    }

private:
    IHostTimeSource* m_time;
};
