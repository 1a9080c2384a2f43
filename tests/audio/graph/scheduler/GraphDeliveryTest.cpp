/*
 * Drives CGraphDelivery over small graphs of real buses and checks where each sample ends up.
 * Fixture builds the buses, registers them in the maps that the delivery reads, and pushes
 * constant-valued samples in, while capture renderers at the outputs record what arrives. Expected
 * results are return codes, arrival counts and sample values. Several tests close by comparing the
 * pool's free count with its size, so a reference left behind on any path shows up as a missing
 * buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/graph/scheduler/GraphDelivery.h"
#include "tests/audio/graph/scheduler/SchedTestSupport.h"

namespace {

using schedtest::CaptureRenderer;

// A bus of the given kind with n enabled inputs at unity and its output 0 aimed at a target.
struct Fixture {
    Fixture() : delivery(maps) {}
    // Adding an input does not make it take samples, so each one is enabled here before the bus
    // runs. The raw pointer goes into the maps for lookup, while the unique_ptr in buses keeps
    // ownership.
    CAudioBus* Bus(LONG kind, DWORD inputs, LONG id) {
        CAudioBus* raw = nullptr;
        EXPECT_EQ(S_OK, rig.Make(kind, &raw, id));
        buses.emplace_back(raw);
        for (DWORD i = 0; i < inputs; ++i) {
            raw->AddInputStream(nullptr);
            raw->EnableInputStream(LONG(i), TRUE);
        }
        raw->Run();
        maps.buses.push_back(raw);
        return raw;
    }
    // Samples are interleaved stereo, hence two floats per frame, all of the same value. The
    // caller owns the returned reference and must release it.
    IMediaSample* Sample(float value, DWORD frames = 64) {
        std::vector<float> v(size_t(frames) * 2, value);
        return mixtest::MakeFloatSample(rig.engine, v.data(), frames, 2);
    }
    // The local reference is dropped whatever the delivery answers, so a sample that outlives this
    // call is held by a queue or a job alone.
    HRESULT Deliver(CAudioBus* bus, LONG position, float value, CMixSchedule* scheduler = nullptr) {
        IMediaSample* s = Sample(value);
        HRESULT hr = delivery.DeliverInput(bus, position, s, scheduler);
        s->Release();
        return hr;
    }
    // Declaration order matters: delivery is constructed from maps, and buses, declared last, are
    // destroyed first while the rig and its pool still exist. 64 * 8 is the byte size of 64 stereo
    // float frames, the default length in Sample.
    bustest::Rig rig{256, 64 * 8};
    schedtest::Maps maps;
    CGraphDelivery delivery;
    std::vector<std::unique_ptr<CAudioBus>> buses;
};

TEST(GraphDelivery, InputsThatCannotTakeTheSample) {
    Fixture f;
    IMediaSample* s = f.Sample(0.5f);
    auto* impl = static_cast<mixtest::PoolSample*>(s);
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(E_POINTER, f.delivery.DeliverInput(nullptr, 0, s, nullptr));
    EXPECT_EQ(E_POINTER, PeekLastEngineErrorWord());
    CAudioBus* bus = f.Bus(2, 2, 1);
    bus->EnableInputStream(1, FALSE);
    // A disabled input answers S_FALSE rather than an error, and the sample must be neither queued
    // nor referenced. Position 5 on a bus with two inputs is an error instead.
    EXPECT_EQ(S_FALSE, f.delivery.DeliverInput(bus, 1, s, nullptr));
    EXPECT_EQ(1u, impl->Refs());
    EXPECT_EQ(0, bus->Mixer()->InputPin(1)->QueueCount());
    EXPECT_EQ(E_INVALIDARG, f.delivery.DeliverInput(bus, 5, s, nullptr));
    s->Release();
}

TEST(GraphDelivery, PushesThroughBusesToTheRendererOncePerCycle) {
    for (bool scheduled : {false, true}) {
        SCOPED_TRACE(scheduled);
        Fixture f;
        CaptureRenderer out(2, 4096);
        CAudioBus* master = f.Bus(2, 2, 1);
        CAudioBus* track = f.Bus(1, 1, 2);
        track->SetOutputStreamTarget(0, master, 1);
        master->SetOutputStreamTarget(0, &out, 0);
        // Only the bus routine is supplied, because this graph posts no track or synth jobs.
        CMixSchedule scheduler(MixScheduleServices{nullptr, nullptr, &f.delivery, TRUE});
        CMixSchedule* sched = scheduled ? &scheduler : nullptr;
        for (int cycle = 0; cycle < 3; ++cycle) {
            // The master waits for its second input, which arrives through the track bus.
            EXPECT_EQ(S_FALSE, f.Deliver(master, 0, 0.25f, sched));
            EXPECT_EQ(cycle, out.got[0].load());
            // The track's mix completes the master's second input, so one delivery runs through
            // both buses. Without a scheduler that has happened by the time the call returns; with
            // one, HelpUntilIdle must run before the renderer can be checked.
            EXPECT_EQ(S_OK, f.Deliver(track, 0, 0.5f, sched));
            if (scheduled) {
                EXPECT_EQ(S_OK, scheduler.HelpUntilIdle());
            }
            EXPECT_EQ(cycle + 1, out.got[0].load());
        }
        // Three cycles of 64 stereo frames make 384 floats, each 0.25 + 0.5 = 0.75. These values
        // are exact in binary, so plain equality is enough.
        ASSERT_EQ(3u * 64 * 2, out.data.size());
        for (float v : out.data) ASSERT_EQ(0.75f, v);
        EXPECT_EQ(0, master->Deliveries());
        EXPECT_EQ(f.rig.engine.pool.Size(), f.rig.engine.pool.Free());
    }
}

TEST(GraphDelivery, FileRenderingDropsOnlyTheHardwareRenderersShare) {
    Fixture f;
    CaptureRenderer hardware(1, 4096), file(2, 4096);
    CAudioBus* send = f.Bus(0, 1, 3);
    CAudioBus* bus = f.Bus(2, 1, 1);
    for (int o = 1; o < 3; ++o) {
        bus->AddOutputStream(nullptr);
        bus->EnableOutputStream(o, TRUE);
    }
    bus->SetOutputStreamTarget(0, &hardware, 0);
    bus->SetOutputStreamTarget(1, &file, 0);
    bus->SetOutputStreamTarget(2, send, 0);
    CaptureRenderer sendOut(2, 4096);
    send->SetOutputStreamTarget(0, &sendOut, 0);
    // While a file renderer is counted, the renderer built with kind 1 gets nothing, yet the
    // delivery still succeeds and the file and send outputs receive their samples. Setting the
    // count back to 0 restores the hardware output on the next delivery.
    f.maps.fileRenderers = 1;
    EXPECT_EQ(S_OK, f.Deliver(bus, 0, 0.5f));
    EXPECT_EQ(0, hardware.got[0].load());
    EXPECT_EQ(1, file.got[0].load());
    EXPECT_EQ(1, sendOut.got[0].load());
    f.maps.fileRenderers = 0;
    EXPECT_EQ(S_OK, f.Deliver(bus, 0, 0.5f));
    EXPECT_EQ(1, hardware.got[0].load());
    EXPECT_EQ(nullptr, bus->HeldSample());
    EXPECT_EQ(f.rig.engine.pool.Size(), f.rig.engine.pool.Free());
}

TEST(GraphDelivery, OutputsWithoutTargetsOrOfUnknownKind) {
    Fixture f;
    CAudioBus* bus = f.Bus(2, 1, 1);
    CaptureRenderer late(2, 4096);
    for (int o = 1; o < 3; ++o) {
        bus->AddOutputStream(nullptr);
        bus->EnableOutputStream(o, TRUE);
    }
    // Output 0 unconnected: its sample is let go and the sends still get theirs.
    bus->SetOutputStreamTarget(2, &late, 0);
    EXPECT_EQ(S_OK, f.Deliver(bus, 0, 0.5f));
    EXPECT_EQ(1, late.got[0].load());
    EXPECT_EQ(f.rig.engine.pool.Size(), f.rig.engine.pool.Free());

    // Derives straight from CAudioProcessor, so it is neither a bus nor a renderer. Its
    // ProcessInput would answer S_OK, which means the E_FAIL below comes from the delivery itself.
    struct Plain final : CAudioProcessor {
        HRESULT ProcessInput(LONG, IMediaSample*) override { return S_OK; }
        HRESULT ProcessOutput(LONG, IMediaSample**) override { return S_FALSE; }
    } plain;
    bus->SetOutputStreamTarget(1, &plain, 0);
    EXPECT_EQ(E_FAIL, f.Deliver(bus, 0, 0.5f));
    EXPECT_EQ(1, late.got[0].load()) << "the pass ends at the failing output";
    // A failed pass must also let go of the mix the bus was holding, or the pool would stay one
    // buffer short.
    EXPECT_EQ(nullptr, bus->HeldSample());
    EXPECT_EQ(f.rig.engine.pool.Size(), f.rig.engine.pool.Free());
}

TEST(GraphDelivery, DrainedQueuesReachNoRenderer) {
    Fixture f;
    CaptureRenderer file(2, 4096);
    CHwRenderer* hw = nullptr;
    bustest::FilePorts ports(1);
    ASSERT_EQ(S_OK, CHwRenderer::Create(&hw, &f.rig.engine, &ports));
    std::unique_ptr<CHwRenderer> hardware(hw);
    f.maps.hardware = hw;
    CAudioBus* bus = f.Bus(2, 2, 1);
    CAudioBus* fileBus = f.Bus(2, 1, 2);
    bus->AddOutputStream(nullptr);
    bus->EnableOutputStream(1, TRUE);
    bus->SetOutputStreamTarget(0, hw, 1);
    bus->SetOutputStreamTarget(1, fileBus, 0);
    fileBus->SetOutputStreamTarget(0, &file, 0);

    // Input 1 empty: nothing moves.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(S_FALSE, f.Deliver(bus, 0, 0.5f));
    EXPECT_EQ(S_OK, f.delivery.DrainBusInputQueues(bus));
    EXPECT_EQ(3, bus->Mixer()->InputPin(0)->QueueCount());
    // Two waiting at input 1 as well: two mixes leave through the graph unheard, one stays.
    for (int i = 0; i < 2; ++i) {
        IMediaSample* s = f.Sample(0.0f);
        EXPECT_EQ(S_OK, bus->ProcessInput(1, s));
        s->Release();
    }
    EXPECT_EQ(S_OK, f.delivery.DrainBusInputQueues(bus));
    // Each drained mix takes one sample from both inputs: 3 - 2 leaves one at input 0 and 2 - 2
    // leaves none at input 1.
    EXPECT_EQ(1, bus->Mixer()->InputPin(0)->QueueCount());
    EXPECT_EQ(0, bus->Mixer()->InputPin(1)->QueueCount());
    EXPECT_EQ(0, file.got[0].load());
    EXPECT_EQ(0, ports.writes);
    // The drain turns renderer input away only while it runs; if this stayed set, later mixes
    // would be silent too.
    EXPECT_FALSE(f.delivery.RejectsRendererInput());
    EXPECT_EQ(1, bus->Mixer()->ReadyCount());

    // One sample still waits at input 0, and stopping the bus gives it back before the pool is
    // counted.
    bus->Stop();
    EXPECT_EQ(f.rig.engine.pool.Size(), f.rig.engine.pool.Free());
}

TEST(GraphDelivery, CountsTheBuffersOfOneCycle) {
    Fixture f;
    LONG count = 0;
    ASSERT_EQ(S_OK, f.delivery.CountSampleBuffers(&count));
    // A graph without buses or renderers still answers 1, not 0.
    EXPECT_EQ(1, count);

    f.maps.sourceNeed = 4;
    CAudioBus* track = f.Bus(1, 1, 1);
    CAudioBus* project = f.Bus(0, 2, 2);
    CAudioBus* output = f.Bus(2, 1, 3);
    const LONG trackWeight = LONG(track->GetProcessingWeight());
    ASSERT_EQ(S_OK, f.delivery.CountSampleBuffers(&count));
    EXPECT_EQ(4 + trackWeight, count) << "buses other than track buses count only when an input is connected";
    LONG id = 0;
    // One connected input out of two is enough to make the project bus count, and it then adds its
    // full processing weight once.
    project->GetInputStreamId(1, &id);
    f.maps.connectedInputs.push_back({project, id});
    output->GetInputStreamId(0, &id);
    f.maps.connectedInputs.push_back({output, id});
    ASSERT_EQ(S_OK, f.delivery.CountSampleBuffers(&count));
    EXPECT_EQ(4 + trackWeight + LONG(project->GetProcessingWeight()) + LONG(output->GetProcessingWeight()), count);

    // The hardware renderer counts its enabled port inputs, never the placeholder.
    bustest::FilePorts ports(3);
    CHwRenderer* hw = nullptr;
    ASSERT_EQ(S_OK, CHwRenderer::Create(&hw, &f.rig.engine, &ports));
    std::unique_ptr<CHwRenderer> hardware(hw);
    f.maps.hardware = hw;
    CaptureRenderer file(2);
    f.maps.renderers = {hw, &file};
    hw->EnableInputStream(0, TRUE);
    hw->EnableInputStream(1, TRUE);
    hw->EnableInputStream(2, FALSE);
    hw->EnableInputStream(3, TRUE);
    LONG withHardware = 0;
    ASSERT_EQ(S_OK, f.delivery.CountSampleBuffers(&withHardware));
    // Input 0 is the placeholder and input 2 is disabled, so only inputs 1 and 3 add to the count.
    // The file renderer adds nothing.
    EXPECT_EQ(count + 2, withHardware);
    f.maps.fileRenderers = 1;
    ASSERT_EQ(S_OK, f.delivery.CountSampleBuffers(&withHardware));
    // With a file renderer counted, the hardware inputs drop out of the sum, matching the
    // deliveries they no longer receive.
    EXPECT_EQ(count, withHardware);
    EXPECT_EQ(E_POINTER, f.delivery.CountSampleBuffers(nullptr));
}

}  // namespace
