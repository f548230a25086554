// TFTP datagrams (requests, ACKs, errors, options windowsize included, strangers) and timer
// events through the read session engine, serving an image from memory. Input:
//   u16 image size, then records: one kind byte (kind % 8), and for datagrams u16 length + bytes
//   0 datagram from the client to the transfer port     1 the same to the request port
//   2 the clock passes the deadline                      3 it passes it five times
//   4 server stop                                        5 datagram from a stranger
//   6 the client's datagram from another port            7 the image is cut: reads come back
//                                                          short or fail from now on
// Besides what each packet must be: nothing answers a datagram on the request port but a read
// request that starts a session, a stray gets at most one small ERROR 5, and whoever sent a
// request with options in another's name draws no more than 10x its own bytes.
#include <QString>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "tests/fuzz/FuzzSupport.h"
#include "upgrade/tftp/TftpImageFile.h"
#include "upgrade/tftp/TftpPacketSink.h"
#include "upgrade/tftp/TftpProtocol.h"
#include "upgrade/tftp/TftpSession.h"

namespace {

constexpr uint32_t kClient = 0xC0A84D02;    // 192.168.77.2
constexpr uint32_t kStranger = 0xC0A84D03;  // 192.168.77.3
constexpr uint16_t kClientPort = 2000;

// A plain name of an entry directly in the served folder, not hidden.
bool AtFolderLevel(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find_first_of("/\\") == std::string::npos;
}

uint8_t ImageByte(int64_t offset) { return uint8_t(offset * 131 + (offset >> 9)); }

class PatternImage : public TftpImageFile {
public:
    int64_t size = 0;
    bool cutShort = false;

    void UseFolder(const std::string& folder) override { FUZZ_CHECK(folder == "/srv"); }
    bool Open(const std::string& name) override {
        Close();
        // The session never asks for a file outside the served folder's own level.
        FUZZ_CHECK(AtFolderLevel(name));
        if (name != "fw.bin") return false;
        m_open = true;
        return true;
    }
    bool IsOpen() const override { return m_open; }
    int64_t Size() const override { return m_open ? size : 0; }
    int ReadAt(int64_t offset, uint8_t* buffer, int capacity) override {
        FUZZ_CHECK(m_open);
        // Only what is left of the size known at the request, never more than a window.
        FUZZ_CHECK(offset >= 0 && capacity >= 1 &&
                   capacity <= tftp::kMaxWindowSize * tftp::kMaxBlockSize &&
                   capacity <= size - offset);
        const int n = capacity;
        if (cutShort) return n > 1 ? n / 2 : -1;
        for (int i = 0; i < n; ++i) buffer[i] = ImageByte(offset + i);
        return n;
    }
    void Close() override { m_open = false; }

private:
    bool m_open = false;
};

class Events : public TftpSessionEvents {
public:
    void AppendLog(const QString& text) override { FUZZ_CHECK(text.endsWith("\r\n")); }
    void SetProgressRange(int max) override { FUZZ_CHECK(max >= 0); }
    void SetProgressPos(int pos) override { FUZZ_CHECK(pos >= 1); }
    void OnTransferBlock() override {}
    void OnTransferFinished() override {}
    void Beep() override {}
    void OnSessionEnded(TftpSessionEnd) override { ++ends; }
    size_t ends = 0;
};

// A deadline, when there is one, lies from an early resend's least wait to kMaxTimeoutSeconds
// seconds after the step.
void CheckDeadline(const std::optional<TftpTime>& deadline, TftpTime now) {
    if (!deadline) return;
    const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now);
    FUZZ_CHECK(ahead.count() >= tftp::kMinEarlyRetransmitMs &&
               ahead.count() <= tftp::kMaxTimeoutSeconds * 1000);
}

// Checks every packet as it leaves: to the session's client, or ERROR 5 to whoever sent the
// datagram being handled; DATA that is exactly the image's bytes at the block's place.
class Sink : public TftpPacketSink {
public:
    explicit Sink(const PatternImage& image) : m_image(image) {}
    const TftpSession* session = nullptr;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
    // The datagram being handled and its sender.
    uint32_t senderAddress = 0;
    uint16_t senderPort = 0;
    int senderBytes = 0;
    // Bytes sent to the client since its request, while nothing from its transfer has come in:
    // all that a blind forger who sent the request in its name would draw.
    bool blind = false;
    int64_t blindBytesOut = 0;

    void SendPacket(const uint8_t* data, int length, uint32_t address, uint16_t port) override {
        FUZZ_CHECK(length >= tftp::kHeaderSize && length <= tftp::kPacketBufferSize);
        const uint16_t opcode = uint16_t(data[0] << 8 | data[1]);
        if (address != peerAddress || port != peerPort ||
            (opcode == tftp::kOpError && uint16_t(data[2] << 8 | data[3]) ==
                                             tftp::kErrorUnknownTransferId)) {
            // A stray gets one small answer, never larger than it was by more than 20 bytes.
            FUZZ_CHECK(address == senderAddress && port == senderPort);
            FUZZ_CHECK(length == tftp::kUnknownTransferIdPacketLength &&
                       std::memcmp(data, "\0\5\0\5Unknown transfer ID", 24) == 0);
            FUZZ_CHECK(length <= senderBytes + 20);
            return;
        }
        if (blind) blindBytesOut += length;
        if (opcode == tftp::kOpData) {
            const int blockSize = session->BlockSize();
            const int payload = length - tftp::kHeaderSize;
            FUZZ_CHECK(payload <= blockSize);
            const uint16_t block = uint16_t(data[2] << 8 | data[3]);
            FUZZ_CHECK(block >= 1);  // images here are far too small to roll over
            const int64_t offset = int64_t(block - 1) * blockSize;
            FUZZ_CHECK(payload == int(std::clamp<int64_t>(m_image.size - offset, 0, blockSize)));
            // After an OACK the first short block is the last; only a request without options
            // gets an empty block after it.
            FUZZ_CHECK(!session->OptionsAcknowledged() || offset <= m_image.size);
            for (int i = 0; i < payload; ++i) FUZZ_CHECK(data[4 + i] == ImageByte(offset + i));
        } else if (opcode == tftp::kOpError) {
            FUZZ_CHECK(length == tftp::kDropSessionPacketLength &&
                       std::memcmp(data + 4, tftp::kDropSessionMessage,
                                   sizeof tftp::kDropSessionMessage) == 0);
        } else {
            FUZZ_CHECK(opcode == tftp::kOpOptionAck && data[length - 1] == 0);
        }
    }

private:
    const PatternImage& m_image;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader in(data, size);
    auto owned = std::make_unique<PatternImage>();
    PatternImage& image = *owned;
    image.size = in.U16();
    Events events;
    Sink sink(image);
    TftpSession session(std::move(owned), events, sink);
    sink.session = &session;
    session.SetRootFolder(QStringLiteral("/srv/"));
    TftpTime now = TftpTime() + std::chrono::hours(1);

    std::vector<uint8_t> datagram;
    int requestBytes = 0;
    // With options, whoever sent a request in another's name draws the OACK, its resends and the
    // ERROR that ends them: no more than 10x its own bytes.
    const auto checkBlindDraw = [&] {
        if (sink.blind && session.OptionsAcknowledged())
            FUZZ_CHECK(sink.blindBytesOut <= 10 * int64_t(requestBytes));
    };
    while (!in.AtEnd()) {
        const uint8_t kind = in.Byte() % 8;
        switch (kind) {
            case 2:
            case 3:
                for (int i = kind == 2 ? 4 : 0; i < 5; ++i) {
                    if (!session.Deadline()) break;
                    now = *session.Deadline();
                    CheckDeadline(session.OnDeadline(now), now);
                }
                checkBlindDraw();
                continue;
            case 4:
                session.Stop();
                continue;
            case 7:
                image.cutShort = true;
                continue;
            default:
                break;
        }
        const int length = in.U16() % 1600;
        size_t taken = 0;
        const uint8_t* bytes = in.Take(size_t(length), &taken);
        // The session reads only what it is told was received, from a buffer of its size.
        datagram.assign(bytes, bytes + taken);
        datagram.resize(tftp::kPacketBufferSize);
        const int received = length > tftp::kPacketBufferSize ? length : int(taken);
        const uint32_t address = kind == 5 ? kStranger : kClient;
        const uint16_t port = kind == 6 ? kClientPort + 1 : kClientPort;
        const TftpArrival arrival =
            kind == 1 ? TftpArrival::RequestPort : TftpArrival::TransferPort;
        const bool startsSession = !session.IsActive() && taken >= 2 && bytes[0] == 0 &&
                                   bytes[1] == tftp::kOpReadRequest &&
                                   received <= tftp::kPacketBufferSize;
        if (startsSession) {
            sink.peerAddress = address;
            sink.peerPort = port;
            sink.blind = true;
            sink.blindBytesOut = 0;
            requestBytes = received;
        } else if (arrival == TftpArrival::TransferPort && address == sink.peerAddress &&
                   port == sink.peerPort) {
            sink.blind = false;  // the client answers from its transfer: it sees it
        }
        sink.senderAddress = address;
        sink.senderPort = port;
        sink.senderBytes = received;
        const size_t endsBefore = events.ends;
        const int64_t blindBefore = sink.blindBytesOut;
        CheckDeadline(session.Dispatch(datagram.data(), received, address, port, arrival, now),
                      now);
        // The request port takes read requests only.
        if (arrival == TftpArrival::RequestPort && !startsSession)
            FUZZ_CHECK(sink.blindBytesOut == blindBefore && events.ends == endsBefore);
        checkBlindDraw();
        FUZZ_CHECK(session.BlockSize() >= tftp::kMinBlockSize &&
                   session.BlockSize() <= tftp::kMaxBlockSize);
        FUZZ_CHECK(session.WindowSize() >= 0 && session.WindowSize() <= tftp::kMaxWindowSize);
    }
    session.Stop();
    return 0;
}
