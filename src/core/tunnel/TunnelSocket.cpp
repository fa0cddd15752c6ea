#include "tunnel/TunnelSocket.h"

#include "base/Bytes.h"

#include <algorithm>

namespace sorvanite::TunnelSocket {

void close(asio::ip::tcp::socket& socket)
{
    std::error_code ignored;
    // Bytes that arrived unread would turn the close into a reset, which can make the peer drop
    // the last bytes it has not read yet: read them off first.
    std::size_t waiting = socket.is_open() ? socket.available(ignored) : 0;
    if (!ignored && waiting > 0) {
        Bytes sink(std::min<std::size_t>(waiting, 65536));
        socket.non_blocking(true, ignored);
        socket.read_some(asio::buffer(sink), ignored);
    }
    socket.close(ignored);
}

void abort(asio::ip::tcp::socket& socket)
{
    std::error_code ignored;
    if (socket.is_open())
        socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

void endSending(asio::ip::tcp::socket& socket)
{
    std::error_code ignored;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void sendPromptly(asio::ip::tcp::socket& socket)
{
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

} // namespace sorvanite::TunnelSocket
