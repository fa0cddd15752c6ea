/*
 * Carries bytes between two sockets asynchronously, sealing or opening frames on the way.
 * Completions run on the strand, and each holds a keepAlive() reference, which keeps the captured
 * this valid. Relaying towards the plain socket is a loop of callbacks: open a buffered frame,
 * write its plaintext, come back when that write is done, and read the sealed socket only when no
 * whole frame is buffered.
 */
#include "tunnel/TunnelFramePump.h"

namespace sorvanite {

// The flags name the direction of travel: Side::client gives the reader false and the writer true,
// Side::server the reverse.
TunnelFramePump::TunnelFramePump(TunnelSocket::Strand strand, asio::ip::tcp::socket& sealed,
                                 asio::ip::tcp::socket& plain, Side side, Session session)
    : m_strand(strand)
    , m_sealed(sealed)
    , m_plain(plain)
    , m_session(std::move(session))
    , m_reader(side == Side::server)
    , m_writer(side == Side::client)
{
}

void TunnelFramePump::receiveSealed(std::size_t maximum, std::function<void()> then,
                                    std::function<void(std::error_code)> ended)
{
    auto room = m_reader.buffer().prepare(maximum);
    m_sealed.async_read_some(
        asio::buffer(room.data(), room.size()),
        asio::bind_executor(m_strand, [this, keep = m_session.keepAlive(), then = std::move(then),
                                       ended = std::move(ended)](std::error_code error, std::size_t count) {
            if (m_session.isClosed())
                return;
            m_reader.buffer().commit(count);
            // Bytes that arrived are handed on even if an error came with them; ended runs only
            // for a read that brought nothing.
            if (count > 0) {
                then();
                return;
            }
            ended(error);
        }));
}

std::size_t TunnelFramePump::sendSealed(ByteView plaintext, std::function<void()> then)
{
    auto frame = m_writer.seal(plaintext);
    if (!frame) {
        m_session.close();
        return 0;
    }
    auto size = frame->size();
    write(m_sealed, std::move(*frame), continueAfterWrite(std::move(then)));
    return size;
}

void TunnelFramePump::sendEndOfStream()
{
    auto frame = m_writer.seal({});
    if (!frame) {
        m_session.close();
        return;
    }
    write(m_sealed, std::move(*frame), [](std::error_code) {});
}

void TunnelFramePump::sendPlain(Bytes bytes, std::function<void()> then)
{
    write(m_plain, std::move(bytes), continueAfterWrite(std::move(then)));
}

void TunnelFramePump::receivePlain(std::size_t maximum, std::function<void(ByteView)> chunk,
                                   std::function<void(std::error_code)> ended)
{
    // Plain reads share one buffer, so the next may start only after this one completes, and the
    // view given to chunk lasts only until then.
    m_plainReadBuffer.resize(maximum);
    m_plain.async_read_some(
        asio::buffer(m_plainReadBuffer),
        asio::bind_executor(m_strand, [this, keep = m_session.keepAlive(), chunk = std::move(chunk),
                                       ended = std::move(ended)](std::error_code error, std::size_t count) {
            if (m_session.isClosed())
                return;
            if (count > 0) {
                chunk(ByteView(m_plainReadBuffer).first(count));
                return;
            }
            ended(error);
        }));
}

void TunnelFramePump::relaySealedToPlain(std::size_t readSize, SealedToPlain handlers)
{
    m_sealedReadSize = readSize;
    m_sealedToPlain = std::move(handlers);
    relayNextFrame();
}

void TunnelFramePump::relayNextFrame()
{
    auto frame = m_reader.next();
    if (!frame) {
        m_sealedToPlain.frameFailed(frame.error());
        return;
    }
    // No value means more bytes are needed; a value holding empty plaintext, tested below, is the
    // end of the stream.
    if (!*frame) {
        receiveSealed(m_sealedReadSize, [this] { relayNextFrame(); },
                      [this](std::error_code error) { m_sealedToPlain.streamEnded(error); });
        return;
    }
    if ((*frame)->empty()) {
        m_sealedToPlain.endOfStream();
        return;
    }
    if (m_sealedToPlain.carried)
        m_sealedToPlain.carried((*frame)->size());
    // The next frame is opened only after this write completes, so plaintext keeps its order and a
    // slow plain socket slows the sealed reads.
    sendPlain(std::move(**frame), [this] { relayNextFrame(); });
}

void TunnelFramePump::write(asio::ip::tcp::socket& socket, Bytes bytes, std::function<void(std::error_code)> done)
{
    // async_write does not own its buffer, so the completion handler shares the bytes. One write
    // to a socket must finish before another starts, or their parts could interleave.
    auto held = std::make_shared<Bytes>(std::move(bytes));
    asio::async_write(socket, asio::buffer(*held),
                      asio::bind_executor(m_strand, [keep = m_session.keepAlive(), held, done = std::move(done)](
                                                        std::error_code error, std::size_t) { done(error); }));
}

std::function<void(std::error_code)> TunnelFramePump::continueAfterWrite(std::function<void()> then)
{
    return [this, then = std::move(then)](std::error_code error) {
        if (m_session.isClosed())
            return;
        if (error) {
            m_session.close();
            return;
        }
        then();
    };
}

} // namespace sorvanite
