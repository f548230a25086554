// tessaly-sockets: the only Tessaly program with capabilities (cap_net_bind_service and
// cap_net_raw), runnable by the group tessaly alone. tessaly and tessaly-cli start it with one end
// of a socket pair as descriptor 3 when they may not open a server socket themselves; it opens
// that one socket, hands it back and exits. Whoever runs it may be hostile: it takes no
// arguments, reads no environment and no file, opens only the three sockets the servers need,
// and only on an address of this host.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SocketHelperProtocol.h"

namespace {

using namespace socket_helper;

constexpr int kRequestWaitMs = 10000;

struct Answer {
    int descriptor = -1;
    std::string text;
};

Answer Refused(const std::string& why) { return {-1, "tessaly-sockets refused: " + why}; }

Answer Failed(const std::string& what, int err) {
    return {-1, "tessaly-sockets: " + what + ": " + std::strerror(err)};
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const size_t end = std::min(text.find(' '), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

// Only the strict dotted quad (inet_pton), so that "1.2.3" or "0x7f.1" never names an address.
bool ParseAddress(std::string_view text, in_addr* address) {
    if (text.size() > 15 || text.find('\0') != std::string_view::npos) return false;
    const std::string copy(text);
    return ::inet_pton(AF_INET, copy.c_str(), address) == 1;
}

// The interface that is up and holds the address, or "" when no interface of this host does.
std::string InterfaceHolding(in_addr address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::string name;
    for (const ifaddrs* i = list; i && name.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const auto* own = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (own->sin_addr.s_addr == address.s_addr) name = i->ifa_name;
    }
    ::freeifaddrs(list);
    return name;
}

Answer OpenUdp(int port, in_addr address, const std::string& interface) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Failed("UDP socket", errno);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr = address;
    // The DHCP server has to hear broadcasts, which Linux gives only to a socket on 0.0.0.0; tied
    // to the interface before it is bound, it hears that interface alone, and its user cannot
    // untie it without cap_net_raw.
    if (port == kDhcpServerPort) {
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                         static_cast<socklen_t>(interface.size())) != 0) {
            const int err = errno;
            ::close(fd);
            return Failed("tying UDP port 67 to " + interface, err);
        }
        at.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        const int err = errno;
        ::close(fd);
        return Failed("binding UDP port " + std::to_string(port), err);
    }
    return {fd, kAnswerOk};
}

// The raw socket would see every ICMP message of the host: a locked filter lets through echo
// replies only, and its user cannot take it off.
Answer OpenIcmp() {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return Failed("raw ICMP socket", errno);
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),        // X = length of the IP header
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),         // A = ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),  // echo reply?
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    const int lock = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &lock, sizeof lock) != 0) {
        const int err = errno;
        ::close(fd);
        return Failed("filtering the ICMP socket", err);
    }
    return {fd, kAnswerOk};
}

Answer Serve(std::string_view request) {
    const std::vector<std::string_view> words = Words(request);
    if (words.size() == 1 && words[0] == "icmp") return OpenIcmp();
    if (words.empty() || words[0] != "udp")
        return Refused("it opens UDP port 67 or 69, or an ICMP echo socket, nothing else");
    if (words.size() < 2) return Refused("no UDP port given");
    int port = 0;
    if (words[1] == "67")
        port = kDhcpServerPort;
    else if (words[1] == "69")
        port = kTftpServerPort;
    else
        return Refused("UDP port " + std::string(words[1].substr(0, 8)) +
                       ": only ports 67 (DHCP) and 69 (TFTP) are opened");
    if (words.size() < 3) return Refused("no address given for UDP port " + std::to_string(port));
    if (words.size() > 3) return Refused("one address only");
    in_addr address{};
    if (!ParseAddress(words[2], &address))
        return Refused("\"" + std::string(words[2].substr(0, 16)) + "\" is not an IPv4 address");
    const std::string interface = InterfaceHolding(address);
    if (interface.empty() || address.s_addr == htonl(INADDR_ANY))
        return Refused(std::string(words[2]) + " is not an address of this host");
    return OpenUdp(port, address, interface);
}

bool SendAnswer(int channel, const Answer& answer) {
    iovec text{const_cast<char*>(answer.text.data()), answer.text.size()};
    msghdr message{};
    message.msg_iov = &text;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (answer.descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &answer.descriptor, sizeof(int));
    }
    return ::sendmsg(channel, &message, MSG_NOSIGNAL) >= 0;
}

// Descriptor 3 must be our end of a socket pair from a process of this user.
bool IsChannel(int fd) {
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
        return false;
    length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX)
        return false;
    ucred peer{};
    length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

}  // namespace

int main(int argc, char**) {
    // The loader already ignores LD_* for a program with file capabilities; nothing here reads
    // the environment, and nothing that it may start gets it either.
    ::clearenv();
    // With 0, 1 or 2 closed, a socket opened here could take its number and the answer go astray.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) return 2;

    const int channel = kChannelDescriptor;
    if (argc > 1 || !IsChannel(channel)) {
        std::fputs(
            "tessaly-sockets opens the server sockets of tessaly and tessaly-cli, which start it "
            "themselves; it is not run by hand.\n",
            stderr);
        return 2;
    }
    pollfd ready{channel, POLLIN, 0};
    if (::poll(&ready, 1, kRequestWaitMs) != 1) return 1;
    // MSG_TRUNC gives the datagram's whole length, so a longer request is refused, not cut. An
    // empty one is refused like any other request it does not serve.
    char request[kMaxRequestSize];
    const ssize_t length = ::recv(channel, request, kMaxRequestSize, MSG_TRUNC);
    if (length < 0) return 1;
    const Answer answer =
        length > kMaxRequestSize
            ? Refused("the request is longer than " + std::to_string(kMaxRequestSize) + " bytes")
            : Serve(std::string_view(request, static_cast<size_t>(length)));
    const bool sent = SendAnswer(channel, answer);
    return sent && answer.descriptor >= 0 ? 0 : 1;
}
