#pragma once

#include "tunnel/QuantumVPNError.h"
#include "tunnel/TunnelFrameReader.h"
#include "tunnel/TunnelFrameWriter.h"
#include "tunnel/TunnelSocket.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <system_error>

namespace sorvanite {

// The bytes a tunnel session moves between its sealed stream (HxTPv1 frames: opened by reader(),
// sealed by writer()) and its plain stream, on the session's strand. Every operation keeps the
// session alive until it completes and does nothing more once the session has closed; a frame
// that cannot be sealed and a write that fails close the session.
class TunnelFramePump {
public:
    // Which end of the tunnel the session is: the client seals the client-to-server direction and
    // opens the other one, the server the reverse.
    enum class Side { client, server };

    // What the pump needs from the session that owns it and both sockets.
    struct Session {
        // A reference that keeps the session alive while an operation is pending.
        std::function<std::shared_ptr<void>()> keepAlive;
        std::function<bool()> isClosed;
        std::function<void()> close;
    };

    // How the session answers the ends of relaySealedToPlain().
    struct SealedToPlain {
        // A frame did not open (no key, a bad length, a tampered frame).
        std::function<void(const QuantumVPNError&)> frameFailed;
        // The sealed stream ended (eof) or failed before its end-of-stream frame.
        std::function<void(std::error_code)> streamEnded;
        // The end-of-stream frame arrived; nothing more is read.
        std::function<void()> endOfStream;
        // Optional: the plaintext size of each frame, before it is written to the plain stream.
        std::function<void(std::size_t)> carried;
    };

    TunnelFramePump(TunnelSocket::Strand strand, asio::ip::tcp::socket& sealed, asio::ip::tcp::socket& plain, Side side,
                    Session session);

    TunnelFrameReader& reader() { return m_reader; }
    TunnelFrameWriter& writer() { return m_writer; }

    // Reads up to `maximum` more sealed bytes into the reader's buffer, then runs `then`; when the
    // stream ends or fails instead, runs `ended` with the error (eof for an orderly end).
    void receiveSealed(std::size_t maximum, std::function<void()> then, std::function<void(std::error_code)> ended);
    // Seals `plaintext` (empty: the end-of-stream frame), writes the frame to the sealed stream and
    // then runs `then`. The size of the frame, 0 when it could not be sealed.
    std::size_t sendSealed(ByteView plaintext, std::function<void()> then);
    // Seals and writes the end-of-stream frame, and nothing waits on the write: a stream that
    // failed shows on the reading side.
    void sendEndOfStream();
    // Writes `bytes` to the plain stream, then runs `then`.
    void sendPlain(Bytes bytes, std::function<void()> then);
    // Reads up to `maximum` bytes from the plain stream and hands them to `chunk`; when the stream
    // ends or fails instead, runs `ended` with the error (eof for an orderly end).
    void receivePlain(std::size_t maximum, std::function<void(ByteView)> chunk,
                      std::function<void(std::error_code)> ended);
    // Opens the sealed stream's frames one by one (reading up to `readSize` bytes at a time) and
    // writes their plaintext to the plain stream, until the end-of-stream frame or a failure.
    void relaySealedToPlain(std::size_t readSize, SealedToPlain handlers);

private:
    void write(asio::ip::tcp::socket& socket, Bytes bytes, std::function<void(std::error_code)> done);
    // Runs `then` after a write, unless the session closed or the write failed (which closes it).
    std::function<void(std::error_code)> continueAfterWrite(std::function<void()> then);
    void relayNextFrame();

    TunnelSocket::Strand m_strand;
    asio::ip::tcp::socket& m_sealed;
    asio::ip::tcp::socket& m_plain;
    Session m_session;
    TunnelFrameReader m_reader;
    TunnelFrameWriter m_writer;
    Bytes m_plainReadBuffer;
    std::size_t m_sealedReadSize = 0;
    SealedToPlain m_sealedToPlain;
};

} // namespace sorvanite
