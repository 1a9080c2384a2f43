// One running instance per user: a lock file in the settings folder stands for the named mutex,
// and a local socket beside it for finding the first instance's window. A later instance hands
// the first its request over the socket (a command line, or a shell command in place of DDE)
// and gets the first one's answer back. Only processes of the same user are heard; a request
// longer than kMaxRequest characters is refused unread.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "platform/win/Types.h"

namespace talvo {

class InstanceChannel {
public:
    static constexpr size_t kMaxRequest = 519;
    // What Send reports.
    // kRefused: not read (too long, another user's, cut short); kFailed: carried out and failed.
    enum SendResult { kAccepted = 1, kRefused = 0, kFailed = 2, kNoAnswer = -1 };

    // name: the instance name (its characters outside [A-Za-z0-9._-] become '_').
    explicit InstanceChannel(const std::u16string& name);
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    // TRUE when this process holds the lock now (the first instance); FALSE when another does.
    // errno-style failures of the settings folder count as holding it: nobody else can either.
    bool Acquire();
    bool Held() const { return m_lockFd >= 0; }

    // Starts answering requests on a thread of its own: each request of the owner's user is given
    // to the handler there, and its result goes back to the sender. Only after Acquire.
    bool Listen(std::function<bool(const std::u16string&)> handler);
    // Stops the thread and removes the socket; the lock goes with the object.
    void StopListening();

    // Hands text to the instance that holds the lock, waiting for it to listen (it may still be
    // starting) and for its answer, at most timeoutMs in all.
    static SendResult Send(const std::u16string& name, const std::u16string& text, DWORD timeoutMs);

    // The socket's path for a name: where the holder listens and a sender connects.
    static std::string SocketPath(const std::u16string& name);
    static std::string LockPath(const std::u16string& name);

private:
    void Serve();
    void Answer(int fd);

    std::u16string m_name;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    std::thread m_thread;
    std::function<bool(const std::u16string&)> m_handler;
};

}  // namespace talvo
