/*
 * Mixes one queued buffer from each participating input into an output sample, and keeps the
 * mixer's pins in step with the stream records of CAudioProcessor. Buffers enter through
 * ProcessInput and wait in their pin's queue; ProcessOutput (walking the active list) and
 * ProcessPlanned (walking a given array) both end in MixPins, which mixes only when every pin it
 * walks has a buffer. m_inputPins[i] belongs to Inputs()[i], so adding, inserting and removing
 * streams must change both. When m_planned is set, changes to the active list leave queues and
 * positions alone, and ApplyPlan does that work when a plan arrives.
 */
#include "audio/graph/mixer/Mixer.h"

#include <algorithm>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/com/Guid.h"

namespace {
// The automation document face asked of the host at creation.
DEFINE_GUID_VALUE(kMixerHostFace, 0x94BBA3CB, 0x1F2D, 0x4524, 0x9F, 0x45, 0xBA, 0x66, 0xE0, 0x7A, 0x16, 0x8D);

// Keeps only the first failure in *first, so a caller can go through all its meters and report
// once at the end. A null meter is no failure.
void MixerFormatMeter(CVUMeterServer* meter, WORD bits, DWORD channels, DWORD rate, HRESULT* first) {
    if (!meter) return;
    HRESULT hr = meter->SetMixFormat(bits, channels, rate);
    if (FAILED(hr) && SUCCEEDED(*first)) *first = hr;
}
}  // namespace

// Rounds down to 100 ns units: 1 frame at 44100 Hz is 226. A rate of 0 gives 0 instead of a
// division by zero.
LONGLONG MixerFramesToTime(LONGLONG frames, DWORD rate) { return rate ? frames * 10000000 / LONGLONG(rate) : 0; }

// The added half second's worth of units rounds to the nearest frame, which undoes the rounding
// down of MixerFramesToTime: 226 * 44100 + 5000000 = 14966600, which gives 1 frame again.
LONGLONG MixerTimeToFrames(LONGLONG time, DWORD rate) { return (time * LONGLONG(rate) + 5000000) / 10000000; }

CMixer::CMixer(const MixerServices& services) : m_services(services) {}

HRESULT CMixer::CreateMixer(CMixer** out, IUnknown* host, const MixerServices& services) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    if (!services.engine) return EngineFail(E_POINTER);
    CMixer* m = new (std::nothrow) CMixer(services);
    if (!m) return EngineFail(E_OUTOFMEMORY);
    m->m_host = host;
    if (host) {
        HRESULT hr = host->QueryInterface(kMixerHostFace, reinterpret_cast<void**>(&m->m_hostInterface));
        if (FAILED(hr)) {
            // Cleared because the destructor releases any non-null m_hostInterface.
            m->m_hostInterface = nullptr;
            delete m;
            return hr;
        }
    }
    LONG id = 0;
    // Called on the base class by name: the mixer's own AddOutputStream refuses, since the single
    // output is made here.
    HRESULT hr = m->CAudioProcessor::AddOutputStream(&id);
    if (SUCCEEDED(hr)) hr = CMixerOutput::Create(m, id, &m->m_output);
    if (SUCCEEDED(hr) && host) {
        IAudParamCollection* params = nullptr;
        // Only a mixer with a host gets a parameter collection; without one, FillParams refuses
        // any definitions.
        hr = services.engine->CreateAudParamCollection(&params, host);
        if (SUCCEEDED(hr)) m->m_output->m_params = params;
    }
    if (FAILED(hr)) {
        delete m;
        return hr;
    }
    *out = m;
    return S_OK;
}

CMixer::~CMixer() {
    // Streams go from the back, through the full removal, so that their parameters and active
    // links go too. The break keeps a removal that fails from looping forever; pins left by it are
    // deleted below.
    while (!Inputs().empty()) {
        if (FAILED(RemoveInputStream(Inputs().back().streamId))) break;
    }
    for (CMixerInput* pin : m_inputPins) delete pin;
    m_inputPins.clear();
    PinsChanged();
    for (CMixerInput* pin : m_detached) delete pin;
    m_detached.clear();
    if (m_output) {
        // Must come before the delete: ResetStreamParams reaches the output's parameters through
        // m_output.
        ResetStreamParams(m_output->m_streamId);
        delete m_output;
        m_output = nullptr;
    }
    if (m_hostInterface) m_hostInterface->Release();
}

DWORD CMixer::OutputChannels() { return Outputs().empty() ? 2 : Outputs()[0].channels; }

CMixerInput* CMixer::InputPin(LONG position) {
    if (position < 0 || size_t(position) >= m_inputPins.size()) return nullptr;
    return m_inputPins[size_t(position)];
}

HRESULT CMixer::Stop() {
    // All pins are flushed, not just the active ones. StartMeters then resets the meters and lifts
    // the fixed capacity that Run set.
    for (CMixerInput* pin : m_inputPins) pin->Flush();
    StartMeters();
    return CAudioProcessor::Stop();
}

HRESULT CMixer::Pause() {
    HRESULT first = S_OK;
    if (m_output) {
        HRESULT hr = m_output->Reset();
        if (FAILED(hr)) first = hr;
    }
    // Only active inputs are reset. A failure does not end the walk, so the remaining pins are
    // still reset, but the base class is then not paused.
    for (CMixerInput* pin = m_active; pin; pin = pin->m_nextActive) {
        HRESULT hr = pin->Reset();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    if (FAILED(first)) return EngineFail(first);
    return CAudioProcessor::Pause();
}

HRESULT CMixer::Run() {
    HRESULT first = m_output ? m_output->CreateMeters() : S_OK;
    for (CMixerInput* pin : m_inputPins) {
        HRESULT hr = pin->CreateMeters();
        // While running, the meters' capacity is held fixed; Stop and the disabling of an input
        // lift it again.
        if (SUCCEEDED(hr) && pin->m_meter) hr = pin->m_meter->SetFixedCapacity(TRUE);
        if (SUCCEEDED(hr) && pin->m_postMeter) hr = pin->m_postMeter->SetFixedCapacity(TRUE);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    if (FAILED(first)) return EngineFail(first);
    return CAudioProcessor::Run();
}

HRESULT CMixer::AppendPin(LONG id) {
    CMixerInput* pin = nullptr;
    HRESULT hr = CMixerInput::Create(this, id, &pin);
    if (FAILED(hr)) return hr;
    m_inputPins.push_back(pin);
    PinsChanged();
    return S_OK;
}

HRESULT CMixer::AddInputStream(LONG* id) {
    LONG newId = 0;
    HRESULT hr = CAudioProcessor::AddInputStream(&newId);
    if (FAILED(hr)) return hr;
    hr = AppendPin(newId);
    if (FAILED(hr)) {
        // The rollback goes to the base class, because no pin was added: the mixer's
        // RemoveInputStream would work on m_inputPins as well.
        CAudioProcessor::RemoveInputStream(newId);
        return hr;
    }
    if (id) *id = newId;
    return S_OK;
}

HRESULT CMixer::AddInputStreamWithId(LONG id) {
    HRESULT hr = CAudioProcessor::AddInputStreamWithId(id);
    if (FAILED(hr)) return hr;
    hr = AppendPin(id);
    if (FAILED(hr)) CAudioProcessor::RemoveInputStream(id);
    return hr;
}

HRESULT CMixer::InsertInputStreamWithId(LONG id, LONG position, LONG innerId) {
    HRESULT hr = CAudioProcessor::InsertInputStreamWithId(id, position, innerId);
    if (FAILED(hr)) return hr;
    CMixerInput* pin = nullptr;
    hr = CMixerInput::Create(this, id, &pin);
    if (SUCCEEDED(hr)) {
        try {
            // A position past the end is brought back to it: 5 with 3 pins inserts at index 3. The
            // later pins move up by one, as their stream records must, to keep the indexes
            // matched.
            m_inputPins.insert(m_inputPins.begin() + std::min<size_t>(size_t(position), m_inputPins.size()), pin);
        } catch (const std::bad_alloc&) {
            delete pin;
            hr = E_OUTOFMEMORY;
        }
    }
    if (FAILED(hr)) {
        CAudioProcessor::RemoveInputStream(id);
        return hr;
    }
    PinsChanged();
    return S_OK;
}

HRESULT CMixer::RemoveInputStream(LONG id) {
    LONG position = -1;
    // The position is looked up and the parameters are removed while the stream record still
    // exists, since both find the stream by its id.
    if (FAILED(GetInputStreamIndex(id, &position))) return E_INVALIDARG;
    ResetStreamParams(id);
    HRESULT hr = CAudioProcessor::RemoveInputStream(id);
    if (FAILED(hr)) return hr;
    if (size_t(position) < m_inputPins.size()) {
        CMixerInput* pin = m_inputPins[size_t(position)];
        // Unlinked before the pin can be deleted, or the active list would go on pointing at freed
        // memory.
        RemoveActiveInput(pin);
        m_inputPins.erase(m_inputPins.begin() + position);
        PinsChanged();
        // A render plan may still name the pin: its owner frees it once none does.
        if (m_planned) m_detached.push_back(pin);
        else delete pin;
    }
    return S_OK;
}

// The mixer has exactly one output, made in CreateMixer, so outputs can be neither added nor
// removed from outside.
HRESULT CMixer::AddOutputStream(LONG*) { return E_FAIL; }

HRESULT CMixer::RemoveOutputStream(LONG) { return E_FAIL; }

HRESULT CMixer::SetInputStreamChannels(LONG position, DWORD channels) {
    HRESULT hr = CAudioProcessor::SetInputStreamChannels(position, channels);
    if (FAILED(hr)) return hr;
    CMixerInput* pin = InputPin(position);
    if (!pin) return S_OK;
    hr = pin->SetDeclaredChannels(channels);
    if (FAILED(hr)) return EngineFail(hr);
    for (CMixerInput* p : m_inputPins) {
        if (!p->m_meter || !p->m_postMeter) continue;
        HRESULT first = S_OK;
        // The first meter takes the input's own channel count and the post meter that of the
        // output. With a mono input into a stereo output they are set to 1 and 2 channels.
        MixerFormatMeter(p->m_meter, MixSampleBits(Services().mixWidth), p->GetEffectiveChannels(), SampleRate(), &first);
        MixerFormatMeter(p->m_postMeter, MixSampleBits(Services().mixWidth), OutputChannels(), SampleRate(), &first);
        if (FAILED(first)) return EngineFail(first);
    }
    return S_OK;
}

HRESULT CMixer::SetOutputStreamChannels(LONG position, DWORD channels) {
    HRESULT hr = CAudioProcessor::SetOutputStreamChannels(position, channels);
    if (FAILED(hr) || !m_output) return hr;
    HRESULT first = S_OK;
    if (!m_output->m_meter) first = m_output->CreateMeters();
    MixerFormatMeter(m_output->m_meter, MixSampleBits(Services().mixWidth), channels, SampleRate(), &first);
    // Post meters are formatted with the output's channel count, so a change of the output reaches
    // those of all the inputs.
    for (CMixerInput* p : m_inputPins) MixerFormatMeter(p->m_postMeter, MixSampleBits(Services().mixWidth), channels, SampleRate(), &first);
    return FAILED(first) ? EngineFail(first) : S_OK;
}

HRESULT CMixer::EnableInputStream(LONG position, BOOL enable) {
    HRESULT hr = CAudioProcessor::EnableInputStream(position, enable);
    if (FAILED(hr)) return hr;
    CMixerInput* pin = InputPin(position);
    if (!pin) return S_OK;
    // Disabling takes the pin out of the active list, so ProcessOutput no longer waits for it,
    // then empties its meters and frees their capacity.
    if (!enable) {
        RemoveActiveInput(pin);
        for (CVUMeterServer* m : {pin->m_meter, pin->m_postMeter})
            if (m) {
                m->ResetMeters();
                m->SetFixedCapacity(FALSE);
            }
        return S_OK;
    }
    AddActiveInput(pin);
    // A planned mixer skips this: its pins take up changed channel counts in ApplyPlan, through
    // ApplyPendingFormat.
    if (!m_planned) pin->m_effectiveChannels = pin->GetEffectiveChannels();
    // In the other run states the meters are left as they are; Run fixes their capacity later.
    if (RunState() != 2) return S_OK;
    HRESULT first = S_OK;
    MixerFormatMeter(pin->m_meter, MixSampleBits(Services().mixWidth), pin->GetEffectiveChannels(), SampleRate(), &first);
    MixerFormatMeter(pin->m_postMeter, MixSampleBits(Services().mixWidth), OutputChannels(), SampleRate(), &first);
    for (CVUMeterServer* m : {pin->m_meter, pin->m_postMeter})
        if (m) {
            HRESULT h = m_services.engine->AttachMeter(m);
            if (SUCCEEDED(h)) h = m->SetFixedCapacity(TRUE);
            if (FAILED(h) && SUCCEEDED(first)) first = h;
        }
    return FAILED(first) ? EngineFail(first) : S_OK;
}

HRESULT CMixer::ProcessInput(LONG position, IMediaSample* sample) {
    if (!sample) return E_POINTER;
    CMixerInput* pin = InputPin(position);
    if (!pin) return EngineFail(E_INVALIDARG);
    return pin->Deliver(sample);
}

HRESULT CMixer::ProcessOutput(LONG position, IMediaSample** out) {
    if (!out) return EngineFail(E_POINTER);
    if (position != 0) return EngineFail(E_INVALIDARG);
    *out = nullptr;
    // S_FALSE from MixPins means that nothing was mixed and *out stays null. It is a success code,
    // so a caller testing only SUCCEEDED must also look at *out.
    return MixPins(m_activeCount.load(std::memory_order_acquire), out, [this](auto step) {
        for (CMixerInput* pin = m_active; pin; pin = pin->m_nextActive) step(pin);
    });
}

// Walks just the pins it is given and never follows m_active, which AddActiveInput and
// RemoveActiveInput relink.
HRESULT CMixer::ProcessPlanned(CMixerInput* const* pins, size_t count, IMediaSample** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    return MixPins(LONG(count), out, [pins, count](auto step) {
        for (size_t i = 0; i < count; ++i) step(pins[i]);
    });
}

// m_emptyFrom remembers the pin that was empty last time, as the likeliest to be empty still. If
// pin 5 of 8 held things up, the next call looks there first and can answer after one check. A
// hint beyond a shorter list falls back to 0, and an empty list is never ready.
bool CMixer::AllQueued(CMixerInput* const* pins, size_t count) {
    if (count == 0) return false;
    // The pins from the last empty one on, then those before it: the answer of a whole pass.
    const size_t from = m_emptyFrom < count ? m_emptyFrom : 0;
    for (size_t i = from; i < count; ++i)
        if (pins[i]->QueueCount() == 0) {
            m_emptyFrom = i;
            return false;
        }
    for (size_t i = 0; i < from; ++i)
        if (pins[i]->QueueCount() == 0) {
            m_emptyFrom = i;
            return false;
        }
    m_emptyFrom = 0;
    return true;
}

LONG CMixer::ReadyCount() const {
    LONG ready = 0;
    for (CMixerInput* pin = m_active; pin; pin = pin->m_nextActive)
        if (pin->QueueCount() > 0) ++ready;
    return ready;
}

// The walk `each` runs several times per cycle: to check, to mix and to pop. It has to give the
// same pins every time, or a pin could be popped without having been mixed.
template <class ForEachPin>
HRESULT CMixer::MixPins(LONG active, IMediaSample** out, ForEachPin each) {
    // Read from the queues themselves at each look: a count kept beside them lags behind a
    // sample that another thread (the delay compensation's silence, say) has just queued.
    auto allQueued = [&] {
        // With no pins the walk never clears the flag, so the count decides that an empty mixer is
        // not ready.
        bool all = active > 0;
        each([&all](CMixerInput* pin) {
            if (pin->QueueCount() == 0) all = false;
        });
        return all;
    };
    if (!allQueued()) return S_FALSE;
    // fetch_add returns the old value, so only the caller that finds 0 goes on; a second one sees
    // 1 + 1 > 1 and leaves at once instead of waiting. Every return after this point must subtract
    // again, or all later cycles would end here with S_FALSE.
    if (m_busy.fetch_add(1, std::memory_order_acq_rel) + 1 > 1) {
        m_busy.fetch_sub(1, std::memory_order_acq_rel);
        return S_FALSE;
    }
    // Asked again inside the cycle: another caller may have consumed the queues between the
    // first look and taking the cycle, and mixing then would pop an empty queue.
    if (!allQueued()) {
        m_busy.fetch_sub(1, std::memory_order_acq_rel);
        return S_FALSE;
    }
    IMediaSample* sample = nullptr;
    HRESULT hr = AllocOutputSample(&sample, 0);
    if (FAILED(hr)) {
        m_busy.fetch_sub(1, std::memory_order_acq_rel);
        return hr;
    }
    BOOL first = TRUE;
    // The sample goes by address and *out is set only after the walk, so the caller gets the
    // pointer as the last pin left it. `first` is TRUE for the first pin alone.
    each([&](CMixerInput* pin) {
        pin->MixInto(&sample, first);
        first = FALSE;
    });
    *out = sample;
    // When this fails, *out already holds the sample and no queue has been popped, so the input
    // buffers are still waiting.
    hr = m_output->Process(sample);
    if (FAILED(hr)) {
        m_busy.fetch_sub(1, std::memory_order_acq_rel);
        return EngineFail(hr);
    }
    // The cycle boundary: a delay the compensation no longer wants is dropped here.
    each([](CMixerInput* pin) {
        // Popping comes after the output has been processed, so none of the early returns above
        // costs an input its buffer.
        if (pin->Pop()) pin->DropOwedFrames();
    });
    // Given up only after the pops: a caller let in earlier could find the same buffers still
    // queued and mix them twice.
    m_busy.fetch_sub(1, std::memory_order_acq_rel);
    return S_OK;
}

// The order is newest first, because AddActiveInput links at the head: adding A, B, C gives C, B,
// A.
void CMixer::CopyActiveList(std::vector<CMixerInput*>* out) const {
    out->clear();
    for (CMixerInput* pin = m_active; pin; pin = pin->m_nextActive) out->push_back(pin);
}

// Moves the pins from one plan to the next. From {A, B} to {B, C}, A is flushed, B keeps its queue
// and position, and C is marked for reset and placed at the output's position. The lists are
// searched linearly, which needs no allocation.
void CMixer::ApplyPlan(CMixerInput* const* now, size_t count, CMixerInput* const* before, size_t beforeCount) {
    auto within = [](CMixerInput* pin, CMixerInput* const* list, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (list[i] == pin) return true;
        return false;
    };
    // What a pin that leaves still holds will never be mixed.
    for (size_t i = 0; i < beforeCount; ++i)
        if (!within(before[i], now, count)) before[i]->Flush();
    for (size_t i = 0; i < count; ++i) {
        CMixerInput* pin = now[i];
        // Formats and channel counts the editing thread changed since the last plan.
        (void)pin->ApplyPendingFormat();
        if (!within(pin, before, beforeCount)) {
            pin->m_reset = TRUE;
            // The newcomer starts where the output stands, so that its positions agree with the
            // mix it joins.
            if (m_output) pin->m_nextPosition = m_output->m_nextPosition;
        }
    }
}

HRESULT CMixer::AddActiveInput(CMixerInput* pin) {
    // Adding twice must do nothing: linking the head pin again would make it point to itself, and
    // walks of the list would never end.
    if (!pin || pin->m_inActiveList) return S_OK;
    pin->m_nextActive = m_active;
    m_active = pin;
    pin->m_inActiveList = true;
    // A planned mixer's pins belong to the render threads; the plan's arrival resets them.
    if (!m_planned) {
        pin->m_reset = TRUE;
        if (m_output) pin->m_nextPosition = m_output->m_nextPosition;
    }
    m_activeCount.fetch_add(1, std::memory_order_acq_rel);
    return S_OK;
}

HRESULT CMixer::RemoveActiveInput(CMixerInput* pin) {
    if (!pin || !pin->m_inActiveList) return S_OK;
    // `link` is the address of the pointer that names the pin, be it m_active or a neighbour's
    // m_nextActive, so the head needs no case of its own.
    for (CMixerInput** link = &m_active; *link; link = &(*link)->m_nextActive)
        if (*link == pin) {
            *link = pin->m_nextActive;
            break;
        }
    pin->m_nextActive = nullptr;
    pin->m_inActiveList = false;
    m_activeCount.fetch_sub(1, std::memory_order_acq_rel);
    // On a planned mixer the queue is left to ApplyPlan, which flushes the pin when a plan without
    // it arrives.
    if (!m_planned) pin->Flush();
    return S_OK;
}

HRESULT CMixer::FlushInputs() {
    for (CMixerInput* pin : m_inputPins) pin->Flush();
    return S_OK;
}

// TRUE when no input is active, or when at least one active input has an empty queue: 2 ready of 3
// active still needs input.
BOOL CMixer::NeedsInput() { return !m_active || ReadyCount() != m_activeCount.load() ? TRUE : FALSE; }

HRESULT CMixer::SetSurroundConfig(CSurroundConfig* config) {
    if (!config) return EngineFail(E_POINTER);
    m_surround = config;
    return S_OK;
}

HRESULT CMixer::SetAutomationHost(IUnknown* host) {
    // A null host is accepted and changes nothing. Pins without a parameter collection are passed
    // over below; none is made for them here.
    if (!host) return S_OK;
    m_host = host;
    if (m_output && m_output->m_params) m_output->m_params->SetAutomationHost(host);
    for (CMixerInput* pin : m_inputPins)
        if (pin->m_params) pin->m_params->SetAutomationHost(host);
    return S_OK;
}

HRESULT CMixer::SetStreamPosition(LONGLONG frame) {
    if (m_output) m_output->m_nextPosition = frame;
    // Inactive pins are moved too, so the output and all inputs share one position.
    for (CMixerInput* pin : m_inputPins) pin->m_nextPosition = frame;
    return S_OK;
}

HRESULT CMixer::IsInputPreFader(LONG position) {
    if (!ValidInput(position)) return E_INVALIDARG;
    // The answer is in the code itself, S_OK for yes and S_FALSE for no; SUCCEEDED holds for both
    // and cannot tell them apart.
    return Inputs()[size_t(position)].preFader ? S_OK : S_FALSE;
}

HRESULT CMixer::SetInputPreFader(LONG position, BOOL flag) {
    CMixerInput* pin = InputPin(position);
    if (!ValidInput(position) || !pin) return EngineFail(E_INVALIDARG);
    // Kept twice: the pin's flag, and the stream record from which AddMissingPins sets up a new
    // pin.
    Inputs()[size_t(position)].preFader = flag;
    pin->SetFlag(kMixInPreFader, flag);
    return S_OK;
}

HRESULT CMixer::IsInputSendPanLinked(LONG position) {
    if (!ValidInput(position)) return E_INVALIDARG;
    return Inputs()[size_t(position)].sendPanLinked ? S_OK : S_FALSE;
}

HRESULT CMixer::SetInputSendPanLinked(LONG position, BOOL flag) {
    CMixerInput* pin = InputPin(position);
    if (!ValidInput(position) || !pin) return EngineFail(E_INVALIDARG);
    Inputs()[size_t(position)].sendPanLinked = flag;
    pin->SetFlag(kMixInSendPanLinked, flag);
    return S_OK;
}

HRESULT CMixer::SetInputGainBypass(LONG position, DWORD value) {
    CMixerInput* pin = InputPin(position);
    if (!ValidInput(position) || !pin) return EngineFail(E_INVALIDARG);
    // The record keeps the value as given, while the pin only learns whether it is nonzero.
    Inputs()[size_t(position)].optionWord4 = value;
    pin->m_gainBypass = value ? TRUE : FALSE;
    return S_OK;
}

HRESULT CMixer::SetOutputGainBypass(DWORD value) {
    if (Outputs().empty() || !m_output) return EngineFail(E_INVALIDARG);
    Outputs()[0].optionWord4 = value;
    m_output->m_gainBypass = value ? TRUE : FALSE;
    return S_OK;
}

HRESULT CMixer::FillParams(CMixerPin* pin, const std::vector<AudParamDefinition>& definitions) {
    if (definitions.empty()) return S_OK;
    // A host-less mixer has no collection: refused rather than pretending to keep parameters.
    if (!pin->m_params) return EngineFail(E_UNEXPECTED);
    // The first fill adds parameters and counts them one by one, so after a failure midway
    // ResetStreamParams removes just those that were added.
    if (pin->m_paramCount == 0) {
        for (const AudParamDefinition& d : definitions) {
            HRESULT hr = pin->m_params->AddParam(d);
            if (FAILED(hr)) return EngineFail(hr);
            ++pin->m_paramCount;
        }
        return S_OK;
    }
    // Later fills redefine in place and never change the count. With 6 parameters, 4 definitions
    // leave the last two as they were, and of 8 definitions the last two are not used.
    size_t n = std::min<size_t>(pin->m_paramCount, definitions.size());
    for (size_t i = 0; i < n; ++i) {
        HRESULT hr = pin->m_params->RedefineParam(DWORD(i), definitions[i]);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CMixer::SetInputParamMode(LONG position, DWORD mode, const std::vector<AudParamDefinition>& definitions) {
    if (position < 0 || size_t(position) >= m_inputPins.size()) return EngineFail(E_INVALIDARG);
    CMixerInput* pin = m_inputPins[size_t(position)];
    if (!ValidInput(position) || !pin) return E_FAIL;
    Inputs()[size_t(position)].optionWord3 = mode;
    pin->m_paramMode = mode;
    // Brings the count to 0, so that FillParams adds the new definitions afresh and their number
    // may differ from before.
    ResetStreamParams(pin->m_streamId);
    return FillParams(pin, definitions);
}

HRESULT CMixer::SetOutputParamMode(DWORD mode, const std::vector<AudParamDefinition>& definitions) {
    if (Outputs().empty() || !m_output) return E_INVALIDARG;
    Outputs()[0].optionWord3 = mode;
    m_output->m_paramMode = mode;
    // Unlike an input, the output drops its parameters only when no definitions are given;
    // otherwise existing ones are redefined in place.
    if (definitions.empty()) return ResetStreamParams(m_output->m_streamId);
    return FillParams(m_output, definitions);
}

HRESULT CMixer::ResetStreamParams(LONG streamId) {
    CMixerPin* pin = nullptr;
    // The output is tried first, and any other id is looked up among the inputs. S_FALSE further
    // down means there were no parameters to remove.
    if (m_output && !Outputs().empty() && Outputs()[0].streamId == streamId) {
        pin = m_output;
    } else {
        LONG position = -1;
        if (FAILED(GetInputStreamIndex(streamId, &position))) return E_INVALIDARG;
        pin = InputPin(position);
        if (!pin) return E_POINTER;
    }
    DWORD count = pin->m_paramCount;
    pin->m_paramCount = 0;
    if (count == 0) return S_FALSE;
    if (!pin->m_params) return S_OK;
    HRESULT first = S_OK;
    // Runs from the last index down, so a removal cannot shift those still to come: a count of 3
    // removes 2, 1, 0. Testing before the decrement ends the loop at 0 without the unsigned index
    // wrapping inside it.
    for (DWORD i = count; i-- > 0;) {
        HRESULT hr = pin->m_params->RemoveParam(i);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return FAILED(first) ? EngineFail(first) : S_OK;
}

HRESULT CMixer::AllocOutputSample(IMediaSample** sample, DWORD channels) {
    if (!sample) return EngineFail(E_POINTER);
    if (channels == 0) channels = OutputChannels();
    // Buffers hold channel pairs, so an odd count is rounded up: 5 channels take 3 buffers, 1
    // channel takes 1.
    HRESULT hr = m_services.engine->AllocMediaSample(sample, LONG((channels + 1) / 2), "CMixer::allocOutputSample");
    if (FAILED(hr)) return EngineFail(hr);
    MixPrepareSilent(*sample);
    return S_OK;
}

HRESULT CMixer::StartMeters() {
    HRESULT first = S_OK;
    const BOOL keepHeld = m_services.engine ? m_services.engine->IsMeterHoldOn() : FALSE;
    // Runs after the meter has been given its format. The capacity is released only if the reset
    // succeeded, and a failure does not keep the other meters from being restarted.
    auto restart = [&first, keepHeld](CVUMeterServer* m) {
        if (!m) return;
        HRESULT hr = m->ResetMeters(keepHeld);
        if (SUCCEEDED(hr)) hr = m->SetFixedCapacity(FALSE);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    };
    if (m_output) {
        MixerFormatMeter(m_output->m_meter, MixSampleBits(Services().mixWidth), OutputChannels(), SampleRate(), &first);
        restart(m_output->m_meter);
    }
    for (CMixerInput* pin : m_inputPins) {
        MixerFormatMeter(pin->m_meter, MixSampleBits(Services().mixWidth), pin->GetEffectiveChannels(), SampleRate(), &first);
        MixerFormatMeter(pin->m_postMeter, MixSampleBits(Services().mixWidth), OutputChannels(), SampleRate(), &first);
        restart(pin->m_meter);
        restart(pin->m_postMeter);
    }
    return FAILED(first) ? EngineFail(first) : S_OK;
}

HRESULT CMixer::StopMeters() {
    HRESULT first = S_OK;
    auto reset = [&first](CVUMeterServer* m) {
        if (!m) return;
        // Only the accumulated levels are reset here; format and capacity are not touched, unlike
        // in StartMeters.
        HRESULT hr = m->ResetAccumulatedLevels();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    };
    if (m_output) reset(m_output->m_meter);
    for (CMixerInput* pin : m_inputPins) {
        reset(pin->m_meter);
        reset(pin->m_postMeter);
    }
    return FAILED(first) ? EngineFail(first) : S_OK;
}

HRESULT CMixer::AddMissingPins() {
    // Relies on pins and records sharing indexes: with 2 pins and 5 records, it makes pins for
    // records 2 to 4. If one fails, the pins made before it stay, and another call carries on from
    // there.
    for (size_t i = m_inputPins.size(); i < Inputs().size(); ++i) {
        HRESULT hr = AppendPin(Inputs()[i].streamId);
        if (FAILED(hr)) return hr;
        CMixerInput* pin = m_inputPins.back();
        // Written straight into the pin, since these values come from the record and need no
        // storing back. The declared count is set first, ahead of the call that works out the
        // effective one.
        pin->m_declaredChannels = Inputs()[i].channels;
        pin->m_effectiveChannels = pin->GetEffectiveChannels();
        pin->m_paramMode = Inputs()[i].optionWord3;
        pin->m_gainBypass = Inputs()[i].optionWord4 ? TRUE : FALSE;
        if (Inputs()[i].preFader) pin->m_flags |= kMixInPreFader;
        if (Inputs()[i].sendPanLinked) pin->m_flags |= kMixInSendPanLinked;
    }
    return StartMeters();
}
