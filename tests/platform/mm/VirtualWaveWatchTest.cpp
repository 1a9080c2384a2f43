// Each set of virtual wave devices asks the watch it was made with, and only that one.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/mm/Notifier.h"
#include "platform/mm/WaveBackend.h"
#include "platform/mm/WaveFormat.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/win/Time.h"
#include "tests/support/VirtualWaveTools.h"

namespace {

using talvo::mm::WaveBackend;
using talvo::mm::WavePort;

// Answers its checks with 'answer' and counts what it is asked.
class CountingWaveWatch final : public talvo::mm::VirtualWaveWatch {
public:
    explicit CountingWaveWatch(MMRESULT answer) : m_answer(answer) {}
    MMRESULT Check(bool, UINT) override {
        ++checks;
        return m_answer;
    }
    std::unique_ptr<WavePort> Opened(bool, UINT, std::unique_ptr<WavePort> port) override {
        ++opens;
        return port;
    }
    int checks = 0;
    int opens = 0;

private:
    const MMRESULT m_answer;
};

TalvoWaveSetup OneWatchedOutput(talvo::mm::VirtualWaveWatch* watch) {
    TalvoWaveSetup setup;
    TalvoWaveDevice out;
    out.name = u"Out";
    setup.outputs.push_back(out);
    setup.watch = watch;
    return setup;
}

TEST(VirtualWaveWatch, EachDeviceSetAsksOnlyTheWatchItWasMadeWith) {
    const WAVEFORMATEX format = MakePcmFormat(2, 44100, 16);
    CountingWaveWatch refusing(MMSYSERR_ALLOCATED), passing(MMSYSERR_NOERROR);
    const TalvoWaveSetup refusingSetup = OneWatchedOutput(&refusing), passingSetup = OneWatchedOutput(&passing);
    const TalvoWaveSetup unwatchedSetup = OneWatchedOutput(nullptr);
    std::unique_ptr<WaveBackend> first = talvo::mm::MakeWaveVirtualBackend(&refusingSetup);
    std::unique_ptr<WaveBackend> second = talvo::mm::MakeWaveVirtualBackend(&passingSetup);
    std::unique_ptr<WaveBackend> unwatched = talvo::mm::MakeWaveVirtualBackend(&unwatchedSetup);
    // The test-support library's watch holds output 0 of the devices it watches meanwhile: a set
    // made without it does not ask it.
    TalvoWaveBusy held(false, 0, GetTickCount64() + 1000000);

    EXPECT_EQ(first->Check(false, 0, &format), MMSYSERR_ALLOCATED);
    EXPECT_EQ(second->Check(false, 0, &format), MMSYSERR_NOERROR);
    EXPECT_EQ(unwatched->Check(false, 0, &format), MMSYSERR_NOERROR);
    EXPECT_EQ(refusing.checks, 1);
    EXPECT_EQ(passing.checks, 1);

    talvo::mm::Notifier none;
    ASSERT_EQ(talvo::mm::Notifier::Make(CALLBACK_NULL, 0, 0, none), MMSYSERR_NOERROR);
    std::shared_ptr<talvo::mm::WaveDevice> device;
    ASSERT_EQ(second->Open(false, 0, &format, none, device), MMSYSERR_NOERROR);
    ASSERT_TRUE(device);
    device->Begin();
    device->Close();
    device.reset();
    EXPECT_EQ(passing.opens, 1);
    EXPECT_EQ(refusing.opens, 0);
}

}  // namespace
