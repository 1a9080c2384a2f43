/*
 * Checks how CInetConnect decides whether the machine is online and what it does when it is not,
 * along with the connection-state and RAS calls beside it. The TALVO_NETWORK variable forces the
 * online or offline answer, and the fixture clears it after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/InetConnect.h"
#include "platform/win/Errors.h"

namespace {
class NetworkState : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a value left set would decide the answer in
    // later tests.
    void TearDown() override { unsetenv("TALVO_NETWORK"); }
};
}  // namespace

TEST_F(NetworkState, OnlineNeedsNoDialling) {
    setenv("TALVO_NETWORK", "online", 1);
    DWORD flags = 0;
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
    CInetConnect inet;
    EXPECT_TRUE(inet.IsConnected());
    // Connect returns an error code, so 0 means success.
    EXPECT_EQ(inet.Connect(), 0u);
    EXPECT_EQ(inet.GetDialledConnection(), nullptr);
    inet.HangUp();  // nothing was dialled: nothing happens
}

TEST_F(NetworkState, OfflineCannotDial) {
    setenv("TALVO_NETWORK", "offline", 1);
    DWORD flags = 0;
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
    CInetConnect inet;
    EXPECT_EQ(inet.Connect(), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_EQ(inet.GetDialledConnection(), nullptr);
    inet.HangUp();
}

TEST_F(NetworkState, TheMachinesOwnInterfacesAnswer) {
    // Whatever this machine is, the check and the attempt agree.
    CInetConnect inet;
    // Nothing forces the state here, so the expected result of Connect follows from this answer.
    BOOL online = inet.IsConnected();
    EXPECT_EQ(inet.Connect(), online ? 0u : static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
}

TEST(DialUp, NoConnectionsAndCheckedArguments) {
    RASCONNW entries[2] = {};
    entries[0].dwSize = sizeof(RASCONNW);
    // count starts at 5 so that the 0 checked below must have been written by the call.
    DWORD bytes = sizeof entries, count = 5;
    EXPECT_EQ(RasEnumConnectionsW(entries, &bytes, &count), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(count, 0u);
    entries[0].dwSize = 1356;  // another build's layout
    EXPECT_EQ(RasEnumConnectionsW(entries, &bytes, &count), static_cast<DWORD>(ERROR_INVALID_SIZE));
    // dwSize is still wrong here, yet the null pointer is what gets reported, so the pointer check
    // comes first.
    EXPECT_EQ(RasEnumConnectionsW(entries, nullptr, &count), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    RASCONNSTATUSW status = {};
    status.dwSize = sizeof status;
    // A made-up handle that matches no connection.
    HRASCONN any = reinterpret_cast<HRASCONN>(static_cast<intptr_t>(0x1234));
    EXPECT_EQ(RasGetConnectStatusW(any, &status), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RasHangUpW(any), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    status.dwSize = 100;
    // The handle is as bad as before, but the wrong structure size is reported instead, so size is
    // checked ahead of the handle.
    EXPECT_EQ(RasGetConnectStatusW(any, &status), static_cast<DWORD>(ERROR_INVALID_SIZE));
}
