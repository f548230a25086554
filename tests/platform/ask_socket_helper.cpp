// ask-socket-helper HELPER REQUEST [PING]: asks the helper as tessaly and tessaly-cli do, with any
// request text, and prints what came back: "ok" and what the socket is, or the reason. With PING,
// an address, the ICMP socket it got pings it once and says whether an echo reply came back.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <cstdio>

#include "platform/PrivilegedSockets.h"

namespace {

bool EchoReplyFrom(int fd, const char* address) {
    // Type 8, code 0, checksum, identifier 0x7e55, sequence 1: the checksum is fixed.
    const unsigned char request[8] = {8, 0, 0x79, 0xa9, 0x7e, 0x55, 0, 1};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address, &to.sin_addr) != 1 ||
        ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return false;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1) return false;
        unsigned char reply[1500];
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        const size_t header = n > 0 ? static_cast<size_t>(reply[0] & 0x0F) * 4 : 0;
        if (n >= static_cast<ssize_t>(header + 8) && reply[header] == 0 &&
            reply[header + 4] == 0x7e && reply[header + 5] == 0x55)
            return true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    QCoreApplication app(argc, argv);
    platform::SetSocketHelperPathForTests(QString::fromLocal8Bit(argv[1]));
    const platform::HelperSocket answer = platform::AskSocketHelper(argv[2]);
    if (answer.fd.get() < 0) {
        std::printf("%s\n", answer.reason.toLocal8Bit().constData());
        return 1;
    }
    int type = 0;
    socklen_t length = sizeof type;
    ::getsockopt(answer.fd.get(), SOL_SOCKET, SO_TYPE, &type, &length);
    sockaddr_in local{};
    length = sizeof local;
    ::getsockname(answer.fd.get(), reinterpret_cast<sockaddr*>(&local), &length);
    char device[IFNAMSIZ + 1] = {};
    length = IFNAMSIZ;
    ::getsockopt(answer.fd.get(), SOL_SOCKET, SO_BINDTODEVICE, device, &length);
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, address, sizeof address);
    std::printf("ok %s %s:%d device=%s\n", type == SOCK_RAW ? "raw" : "udp", address,
                ntohs(local.sin_port), device);
    if (argc == 4)
        std::printf("%s\n",
                    EchoReplyFrom(answer.fd.get(), argv[3]) ? "echo reply" : "no echo reply");
    return 0;
}
