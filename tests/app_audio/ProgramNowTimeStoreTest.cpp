// The document's now time with its audio engine open but no wave device behind it: nothing else
// keeps the time, so every move is also stored as the rewind position; with a device it is not,
// nor for a document made without an engine, whatever engine is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/IdleUpdate.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/mm/WaveVirtual.h"
#include "platform/mfc/View.h"
#include "tests/app_audio/ProgramProjectTest.h"

namespace {

using ProgramNowTimeStore = doctest::ProgramProjectTest;

TEST_F(ProgramNowTimeStore, WithoutAWaveDeviceAMovedNowTimeIsAlsoTheRewindPosition) {
    struct Hints : CView {
        void OnDraw(CDC*) override {}
        void OnUpdate(CView*, LPARAM hint, CObject* value) override {
            heard.push_back(hint);
            values.push_back(CFenwirthDoc::HintValue(value));
        }
        // The value the hint came with, -2 when it did not come.
        LONG ValueOf(LPARAM hint) const {
            for (size_t i = 0; i < heard.size(); ++i)
                if (heard[i] == hint) return values[i];
            return -2;
        }
        std::vector<LPARAM> heard;
        std::vector<LONG> values;
    };
    for (const bool devices : {true, false}) {
        SCOPED_TRACE(devices);
        audio->Close();
        ASSERT_TRUE(TalvoWaveSetVirtualDevices(devices ? devsettest::TwoWaySetup(dir.file("out.wav")) : TalvoWaveSetup{}));
        testing::internal::CaptureStderr();
        EXPECT_EQ(audio->Open(kDriverModeMME, nullptr, nullptr), devices ? kAudioOpenOk : kAudioOpenNoDevice);
        testing::internal::GetCapturedStderr();
        ASSERT_NE(CRenderEngineRef(audio->RenderGate()).get(), nullptr);
        ASSERT_EQ(audio->WaveDev() != nullptr, devices);
        {
            CFenwirthMFCDoc bare(services, nullptr, nullptr);
            bare.m_bAutoDelete = FALSE;
            ASSERT_TRUE(bare.InitEmptyProject());
            CSeq* seq = bare.GetSeq();
            const LONGLONG before = seq->GetPlayStartTime();
            ASSERT_TRUE(bare.SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(1000) << 16)));
            EXPECT_EQ(seq->GetPlayStartTime(), before) << "stored without an engine";
        }
        auto doc = NewDoc();
        ASSERT_TRUE(doc->InitEmptyProject());
        Hints view;
        doc->AddView(&view);
        CSeq* seq = doc->GetSeq();
        const LONGLONG before = seq->GetPlayStartTime();
        ASSERT_TRUE(doc->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(1000) << 16)));
        LONG now = -1;
        seq->GetNowTicks(&now);
        EXPECT_EQ(now, 1000);
        // The views hear the moved time in ticks, and the stored one when it was stored.
        EXPECT_EQ(view.ValueOf(kHintNowTime), 1000);
        const bool stored = std::count(view.heard.begin(), view.heard.end(), kHintRewindPosition) == 1;
        EXPECT_EQ(stored, !devices);
        EXPECT_EQ(view.ValueOf(kHintRewindPosition), devices ? -2 : 1000);
        EXPECT_EQ((seq->GetPlayStartTime() + 0x8000) >> 16, devices ? (before + 0x8000) >> 16 : 1000);
        doc->RemoveView(&view);
    }
}

}  // namespace
