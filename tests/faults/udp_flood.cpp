// fault-udp-flood [options] ADDRESS PORT FILE
// Sends the datagrams of FILE (records of a 16-bit big-endian length and that many bytes) to
// ADDRESS:PORT, in order, as fast as the pacing allows, then prints how many it sent.
//   --from-port P    bind this source port (e.g. 68 for DHCP clients)
//   --device IF      tie the socket to an interface (sending to 255.255.255.255 needs it)
//   --burst N        after every N datagrams pause for --pause-us microseconds (0: no pause)
//   --pause-us U
//   --trigger-port P  first wait (up to 20 s) for one datagram on UDP port P of any address,
//                     as a module waits for the search request; "ready" is printed once the
//                     port is bound
// A test tool for the module side of a veth pair: it opens its socket where it runs.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"

int main(int argc, char** argv) {
    int fromPort = 0, burst = 0, pauseUs = 0, triggerPort = 0;
    std::string device;
    int arg = 1;
    for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        const std::string option = argv[arg];
        if (option == "--from-port")
            fromPort = std::atoi(argv[arg + 1]);
        else if (option == "--device")
            device = argv[arg + 1];
        else if (option == "--burst")
            burst = std::atoi(argv[arg + 1]);
        else if (option == "--pause-us")
            pauseUs = std::atoi(argv[arg + 1]);
        else if (option == "--trigger-port")
            triggerPort = std::atoi(argv[arg + 1]);
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (argc - arg != 3) {
        std::fprintf(stderr, "usage: fault-udp-flood [options] ADDRESS PORT FILE\n");
        return 2;
    }
    std::ifstream in(argv[arg + 2], std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};

    const platform::FileDescriptor sender(socket(AF_INET, SOCK_DGRAM, 0));
    const int fd = sender.get();
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!device.empty() && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(),
                                      socklen_t(device.size())) != 0) {
        std::perror("SO_BINDTODEVICE");
        return 1;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(fromPort));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("bind");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(std::atoi(argv[arg + 1])));
    if (inet_pton(AF_INET, argv[arg], &to.sin_addr) != 1) {
        std::fprintf(stderr, "bad address %s\n", argv[arg]);
        return 2;
    }

    if (triggerPort > 0) {
        platform::FileDescriptor triggerSocket(socket(AF_INET, SOCK_DGRAM, 0));
        const int trigger = triggerSocket.get();
        setsockopt(trigger, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(uint16_t(triggerPort));
        if (bind(trigger, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            std::perror("bind trigger port");
            return 1;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        pollfd waitFor{trigger, POLLIN, 0};
        if (poll(&waitFor, 1, 20000) != 1) {
            std::fprintf(stderr, "no datagram on port %d\n", triggerPort);
            return 1;
        }
        triggerSocket.Close();
    }

    size_t pos = 0;
    int sent = 0, failed = 0;
    while (pos + 2 <= file.size()) {
        const size_t length = size_t(file[pos]) << 8 | file[pos + 1];
        pos += 2;
        if (pos + length > file.size()) break;
        if (sendto(fd, file.data() + pos, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
            ssize_t(length)) {
            ++sent;
        } else {
            ++failed;
        }
        pos += length;
        if (burst > 0 && pauseUs > 0 && (sent + failed) % burst == 0) usleep(useconds_t(pauseUs));
    }
    std::printf("sent %d failed %d\n", sent, failed);
    return failed == 0 ? 0 : 1;
}
