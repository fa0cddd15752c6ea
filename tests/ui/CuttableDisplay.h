#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace sorvanite::test {

// An X display that goes at a chosen point of what its clients say to it: a relay in front of a
// real X server (listening on "/tmp/.X11-unix/X<number>"), on a display number of its own, that
// passes each connection's bytes both ways. When its clients have sent `cutAt` chunks of requests
// in all, it closes every connection and its own socket, as an X server that ends does, without
// passing that chunk on; a later connection finds no display. The real server goes on serving
// others. The number is held with a lock file as an X server holds it, so that no server started
// meanwhile takes it.
class CuttableDisplay {
public:
    CuttableDisplay(const std::string& serverNumber, int cutAt);
    ~CuttableDisplay();
    CuttableDisplay(const CuttableDisplay&) = delete;
    CuttableDisplay& operator=(const CuttableDisplay&) = delete;

    // ":<number>", for DISPLAY.
    std::string name() const { return ":" + std::to_string(m_number); }
    // Whether the display has gone.
    bool cut() const { return m_cut.load(); }
    // The chunks of requests the clients sent so far, and the connections they made.
    int chunksSent() const { return m_chunks.load(); }
    int connectionsMade() const { return m_connections.load(); }

private:
    void relay();
    void closeEverything();

    std::string m_serverPath;
    int m_cutAt;
    int m_number = -1;
    std::string m_lockPath;
    std::string m_socketPath;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    // Each relayed connection: the client's end and the server's.
    std::vector<std::pair<int, int>> m_pairs;
    std::atomic<bool> m_cut = false;
    std::atomic<int> m_chunks = 0;
    std::atomic<int> m_connections = 0;
    std::thread m_thread;
};

} // namespace sorvanite::test
