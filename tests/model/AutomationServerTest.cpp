// The project's time server handed to an automation document made from the registered server file.
#include <gtest/gtest.h>

#include "automation/DocClose.h"
#include "model/TimeServer.h"
#include "platform/com/ClassRegistry.h"
#include "tests/model/RegisteredServer.h"

namespace {

// Checks a group's failure before the document has a time server and its success afterwards.
TEST(AutomationServer, TheDocumentRunsOnTheProjectsTimeServer) {
    RegisteredServer server;
    ASSERT_EQ(S_OK, server.registered);
    {
        ComPtr<IAutomationDoc> doc = server.NewDocument();
        ASSERT_TRUE(doc);
        ComPtr<IParamConnectionGroups> groups;
        ASSERT_EQ(S_OK, doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups)));
        ComPtr<IParamConnectionGroup> group;
        ASSERT_EQ(S_OK, groups->Create(nullptr, nullptr, &group));
        // Without a time server a group cannot stamp a value.
        EXPECT_EQ(E_UNEXPECTED, group->Notify(nullptr, 0.25, TRUE));

        CTimeServer* time = CreateTimeServer();
        ASSERT_TRUE(time);
        // The upcast is kept in a variable because the document must later give back this same
        // interface pointer.
        ITimeConvert* convert = time;
        ASSERT_EQ(S_OK, doc->SetTimeServer(convert));
        ComPtr<ITimeConvert> back;
        ASSERT_EQ(S_OK, doc->GetTimeServer(&back));
        EXPECT_EQ(convert, back.Get());
        // Drops the reference that GetTimeServer handed out, so that it does not outlive the
        // checks below.
        back = nullptr;

        ASSERT_EQ(S_OK, time->SetNowSeconds(2.0));
        EXPECT_EQ(S_OK, group->Notify(nullptr, 0.75, TRUE));
        double value = -1;
        EXPECT_EQ(S_OK, group->GetValue(&value));
        EXPECT_EQ(0.75, value);
        // The value was stamped with the time server's present MIDI time.
        LONGLONG now = 0;
        ASSERT_EQ(S_OK, time->GetMidiRefTime(&now));
        double then = -1;
        EXPECT_EQ(S_OK, group->GetValueAt(now, &then));
        EXPECT_EQ(0.75, then);

        // The pointers are let go by hand from the group up to the document, with Close called
        // while the document is still held. The time server is a raw pointer, so its own reference
        // is released explicitly.
        group = nullptr;
        groups = nullptr;
        ComPtr<fwauto::IAutomationDocClose> close;
        ASSERT_EQ(S_OK, doc->QueryInterface(fwauto::IID_IAutomationDocClose, reinterpret_cast<void**>(&close)));
        EXPECT_EQ(S_OK, close->Close());
        close = nullptr;
        doc = nullptr;
        time->Release();
    }
    // The block above has ended, so its smart pointers are gone and COM may now unload the server.
    // A reference left behind would keep CanUnloadNow from answering S_OK.
    CoFreeUnusedLibraries();
    EXPECT_EQ(S_OK, server.CanUnloadNow());
}

}  // namespace
