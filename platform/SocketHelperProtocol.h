#pragma once

// What tessaly and tessaly-cli say to tessaly-sockets, the one program with capabilities, over
// the socket pair that they start it with. Plain C++: the helper links no Qt.
//
// One request, one datagram of text, at most kMaxRequestSize bytes:
//   "udp 67 A"  UDP port 67 on 0.0.0.0, tied to the interface that holds A (DHCP hears
//               broadcasts only so)
//   "udp 69 A"  UDP port 69 on A (TFTP)
//   "icmp"      a raw ICMP socket that receives echo replies only (the ping check)
// One answer, one datagram: "ok" with the descriptor attached (SCM_RIGHTS), or a reason that the
// user can read. Then the helper exits.
namespace socket_helper {

// The helper's end of the socket pair (SOCK_SEQPACKET); 0, 1 and 2 stay the usual three.
inline constexpr int kChannelDescriptor = 3;
inline constexpr int kMaxRequestSize = 64;
inline constexpr int kMaxAnswerSize = 512;
inline constexpr char kAnswerOk[] = "ok";

inline constexpr int kDhcpServerPort = 67;
inline constexpr int kTftpServerPort = 69;

// Only members of this group may run the helper (root:tessaly, mode 0750).
inline constexpr char kGroup[] = "tessaly";

}  // namespace socket_helper
