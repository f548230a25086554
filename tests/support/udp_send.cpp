// udp-send ADDRESS PORT TEXT [SOURCE]: sends TEXT as one UDP datagram, broadcast allowed.
// A test tool for the other side of a veth pair.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/FileDescriptor.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: udp-send ADDRESS PORT TEXT [SOURCE]\n");
        return 2;
    }
    const platform::FileDescriptor sender(::socket(AF_INET, SOCK_DGRAM, 0));
    const int fd = sender.get();
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (argc > 4) {
        sockaddr_in src{};
        src.sin_family = AF_INET;
        inet_pton(AF_INET, argv[4], &src.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) return perror("bind"), 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    inet_pton(AF_INET, argv[1], &to.sin_addr);
    if (sendto(fd, argv[3], std::strlen(argv[3]), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) <
        0)
        return perror("sendto"), 1;
    return 0;
}
