// dhcp-test-client INTERFACE WAIT_MS HEX [PORT]: sends one crafted DHCP/BOOTP request (given as
// hex) from PORT (68) to 255.255.255.255:67 out of INTERFACE, then prints every datagram that
// arrives on that port within WAIT_MS, one line each: its bytes in hex and the IPv4 destination
// it was sent to. HEX "-" sends nothing: the tool prints "listening" once bound and only
// watches (beside a real client, whose packet socket does not take the datagrams from it).
// A test tool for the module side of a veth pair.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

namespace {

std::vector<unsigned char> FromHex(const char* text) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
        const char pair[3] = {text[i], text[i + 1], 0};
        bytes.push_back(static_cast<unsigned char>(std::strtoul(pair, nullptr, 16)));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: dhcp-test-client INTERFACE WAIT_MS HEX [PORT]\n");
        return 2;
    }
    const platform::FileDescriptor client(socket(AF_INET, SOCK_DGRAM, 0));
    const int fd = client.get();
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, argv[1],
                   static_cast<socklen_t>(std::strlen(argv[1]))) != 0)
        return perror("SO_BINDTODEVICE"), 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(argc == 5 ? std::atoi(argv[4]) : 68));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return perror("bind"), 1;

    if (std::strcmp(argv[3], "-") == 0) {
        std::printf("listening\n");
        std::fflush(stdout);
    } else {
        const std::vector<unsigned char> request = FromHex(argv[3]);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(67);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to) < 0)
            return perror("sendto"), 1;
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(argv[2]));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        unsigned char reply[2000];
        char control[CMSG_SPACE(sizeof(in_pktinfo))];
        iovec data{reply, sizeof reply};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd, &message, 0);
        if (n <= 0) continue;
        char destination[INET_ADDRSTRLEN] = "?";
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                inet_ntop(AF_INET, &info.ipi_addr, destination, sizeof destination);
            }
        }
        std::string hex;
        char two[3];
        for (ssize_t i = 0; i < n; ++i) {
            std::snprintf(two, sizeof two, "%02x", reply[i]);
            hex += two;
        }
        std::printf("%s %s\n", hex.c_str(), destination);
        std::fflush(stdout);
    }
    return 0;
}
