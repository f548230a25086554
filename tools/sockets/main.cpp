// tessaly-sockets: the only Tessaly program with capabilities (cap_net_bind_service and
// cap_net_raw), runnable by the group tessaly alone. tessaly and tessaly-cli start it with one end
// of a socket pair as descriptor 3 when they may not open a server socket themselves; it opens
// that one socket, hands it back and exits. Whoever runs it may be hostile: it takes no
// arguments, reads no environment and no file, opens only the two sockets the servers need,
// and only on an address of this host.
// It hands out UDP sockets only: a raw socket lets its holder send any IPv4 packet from any source
// (IP_HDRINCL needs no further capability), so the ping check never comes from here.
// cap_net_raw stays for SO_BINDTODEVICE, which needs it on kernels before 5.7.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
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
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/SocketHelperProtocol.h"

namespace {

using namespace socket_helper;

constexpr int kRequestWaitMs = 10000;

struct Answer {
    platform::FileDescriptor descriptor;
    std::string text;
};

Answer Refused(const std::string& why) { return {{}, "tessaly-sockets refused: " + why}; }

Answer Failed(const std::string& what, int err) {
    const std::string failure = what + ": " + std::strerror(err);
    if (err == EACCES || err == EPERM)
        return {{}, std::string(kLacksCapabilities) + " (" + failure + ")"};
    return {{}, "tessaly-sockets: " + failure};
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

// getifaddrs names an address by its label ("eth0:9"), SO_BINDTODEVICE knows only the device's
// own name; the kernel looks the index up by the part before the colon.
std::string DeviceOfLabel(const std::string& label) {
    char name[IF_NAMESIZE] = {};
    const unsigned index = ::if_nametoindex(label.c_str());
    if (index != 0 && ::if_indextoname(index, name)) return name;
    return label.substr(0, label.find(':'));
}

// The device that is up and holds the address, or "" when no interface of this host does.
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
    return name.empty() ? name : DeviceOfLabel(name);
}

Answer OpenUdp(int port, in_addr address, const std::string& interface) {
    platform::FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) return Failed("UDP socket", errno);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr = address;
    // The DHCP server has to hear broadcasts, which Linux gives only to a socket on 0.0.0.0; tied
    // to the interface before it is bound, it hears that interface alone, and its user cannot
    // untie it without cap_net_raw.
    if (port == kDhcpServerPort) {
        if (::setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                         static_cast<socklen_t>(interface.size())) != 0) {
            const int err = errno;
            return Failed("tying UDP port 67 to " + interface, err);
        }
        at.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        const int err = errno;
        return Failed("binding UDP port " + std::to_string(port), err);
    }
    return {std::move(fd), kAnswerOk};
}

Answer Serve(std::string_view request) {
    const std::vector<std::string_view> words = Words(request);
    if (words.empty() || words[0] != "udp")
        return Refused("it opens UDP port 67 or 69, nothing else");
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
    if (answer.descriptor.IsOpen()) {
        const int descriptor = answer.descriptor.get();
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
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
    return sent && answer.descriptor.IsOpen() ? 0 : 1;
}
