// A client of a running JACK server: its ports, its process and shutdown callbacks, its clock.
// The software synthesizer and the audio drivers play through it. It never starts a server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace talvo::jack {

// The name of the program's audio client, whichever driver model plays through it.
inline constexpr const char* kAudioClientName = "Talvo Audio";

// What the owner of a client does on the server's threads. Process runs on the process thread
// once a cycle and must keep to real-time rules; ServerGone runs once, on a thread of the
// library, when the server closes the client (it only flags that: destroying the client from
// either would wait for itself).
class ClientHandler {
public:
    virtual void Process(uint32_t frames) = 0;
    virtual void ServerGone() = 0;

protected:
    ~ClientHandler() = default;
};

struct ClientGate;

class Client {
public:
    // Connects to the server that JACK_DEFAULT_SERVER names (else the default one), only if it
    // runs. Null when it does not, with the reason in 'error'.
    static std::unique_ptr<Client> Open(const std::string& name, ClientHandler& handler, std::string* error);
    // Deactivates and leaves the server. When it returns no callback runs on the handler, nor
    // starts later: a client the server closed is kept, and its library threads, which may still
    // wake, find it closed.
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Before Activate: registers an audio port; its index, or -1 when the server refuses it.
    int AddPort(const std::string& shortName, bool input);
    // The process callback starts running; false when the server refuses.
    bool Activate();
    void Deactivate();

    // On the process thread: the port's samples for this cycle.
    float* Buffer(int port, uint32_t frames) const;
    // On the process thread: the frame time at which this cycle begins.
    uint32_t CycleStart() const;
    // Any thread: the server's frame time now (it wraps at 2^32, differences are modular).
    uint32_t FrameTime() const;

    uint32_t SampleRate() const;
    uint32_t BufferSize() const;
    // The name the server gave the client (it may add a number to make it unique).
    std::string Name() const;
    // "client:port".
    std::string PortName(int port) const;
    bool Connect(const std::string& source, const std::string& destination);
    // Ports of the hardware (or the server's dummy back end) that take ('input') or give audio.
    std::vector<std::string> PhysicalPorts(bool input) const;
    // The server has closed the client.
    bool Gone() const { return m_gone.load(std::memory_order_acquire); }

private:
    Client(jack_client_t* client, ClientHandler& handler);
    static int OnProcess(uint32_t frames, void* gate);
    static void OnShutdown(void* gate);

    jack_client_t* m_client;
    ClientHandler& m_handler;
    ClientGate* m_gate;  // what the library's callbacks are given; kept with a client the server closed
    std::vector<jack_port_t*> m_ports;  // fixed once active
    bool m_active = false;
    std::atomic<bool> m_gone{false};
};

}  // namespace talvo::jack
