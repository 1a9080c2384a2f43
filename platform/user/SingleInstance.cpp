#include "platform/user/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace talvo {

namespace {

std::string SafeName(const std::u16string& name) {
    std::string out;
    for (char16_t c : name) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
                  c == u'-' || c == u'_';
        out.push_back(ok ? static_cast<char>(c) : '_');
    }
    return out.empty() ? std::string("instance") : out;
}

std::string Folder() {
    std::string folder = SettingsFolder();
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Writes all bytes; false on failure.
bool WriteAll(int fd, const char* data, size_t n) {
    while (n) {
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads up to a line end or max bytes, waiting at most timeoutMs; false on timeout, close
// before the line end, or a longer line.
bool ReadLine(int fd, std::string* out, size_t max, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    out->clear();
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char buf[256];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') return true;
            if (out->size() >= max) return false;
            out->push_back(buf[i]);
        }
    }
}

}  // namespace

InstanceChannel::InstanceChannel(const std::u16string& name) : m_name(name) {}

InstanceChannel::~InstanceChannel() {
    StopListening();
    if (m_lockFd >= 0) ::close(m_lockFd);
}

std::string InstanceChannel::SocketPath(const std::u16string& name) { return Folder() + "/" + SafeName(name) + ".sock"; }
std::string InstanceChannel::LockPath(const std::u16string& name) { return Folder() + "/" + SafeName(name) + ".lock"; }

bool InstanceChannel::Acquire() {
    if (m_lockFd >= 0) return true;
    int fd = ::open(LockPath(m_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true;  // no lock can be had by anyone: run
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool InstanceChannel::Listen(std::function<bool(const std::u16string&)> handler) {
    if (m_lockFd < 0 || m_listenFd >= 0) return false;
    sockaddr_un addr;
    const std::string path = SocketPath(m_name);
    if (!FillAddress(path, &addr)) return false;
    // We hold the lock, so a socket file left there is a crashed instance's.
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    mode_t old = ::umask(0077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(fd, 8) != 0 || ::pipe2(m_wakeFds, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_handler = std::move(handler);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void InstanceChannel::StopListening() {
    if (m_listenFd < 0) return;
    char c = 1;
    (void)!::write(m_wakeFds[1], &c, 1);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    ::close(m_wakeFds[0]);
    ::close(m_wakeFds[1]);
    m_wakeFds[0] = m_wakeFds[1] = -1;
    ::unlink(SocketPath(m_name).c_str());
}

void InstanceChannel::Serve() {
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (p[1].revents & POLLIN)) return;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Answer(fd);
        ::close(fd);
    }
}

void InstanceChannel::Answer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
        WriteAll(fd, "refused\n", 8);
        return;
    }
    // UTF-8 may take up to three bytes a character here; the length is checked in characters.
    std::string line;
    if (!ReadLine(fd, &line, kMaxRequest * 3, 2000)) {
        WriteAll(fd, "refused\n", 8);
        return;
    }
    std::u16string text = Utf8ToUtf16(line);
    if (text.size() > kMaxRequest) {
        WriteAll(fd, "refused\n", 8);
        return;
    }
    bool ok = m_handler && m_handler(text);
    if (ok)
        WriteAll(fd, "done\n", 5);
    else
        WriteAll(fd, "failed\n", 7);
}

InstanceChannel::SendResult InstanceChannel::Send(const std::u16string& name, const std::u16string& text,
                                                  DWORD timeoutMs) {
    sockaddr_un addr;
    if (!FillAddress(SocketPath(name), &addr)) return kNoAnswer;
    std::string line = Utf16ToUtf8(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line.push_back('\n');
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return kNoAnswer;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            SendResult result = kNoAnswer;
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            std::string reply;
            if (WriteAll(fd, line.data(), line.size()) && ReadLine(fd, &reply, 64, left > 100 ? left : 100))
                result = reply == "done" ? kAccepted : reply == "failed" ? kFailed : kRefused;
            ::close(fd);
            return result;
        }
        ::close(fd);
        // The first instance may still be starting: its socket comes once it can answer.
        if (std::chrono::steady_clock::now() >= deadline) return kNoAnswer;
        ::usleep(50 * 1000);
    }
}

}  // namespace talvo
