// ask-socket-helper HELPER REQUEST: asks the helper as tessaly and tessaly-cli do, with any
// request text, and prints what came back: "ok" and what the socket is, or the reason.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <cstdio>

#include "platform/PrivilegedSockets.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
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
    return 0;
}
