#!/usr/bin/env python3
"""Writes the binary seed inputs of the fuzz harnesses into corpus/<harness>/.

Each seed is a valid exchange in the harness's input framing (see the comment at the top of
each harness), so that fuzzing starts from packets a real peer sends. Run it again after
changing a framing; text seeds (column_spec, typed_compare, lease_file, ini_file) are kept
by hand."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- DHCP / BOOTP -------------------------------------------------------------------------
def dhcp_request(mac_last, msg_type=None, length=300, extra_options=b"", xid=0x12345678):
    p = bytearray(length)
    p[0:4] = bytes([1, 1, 6, 0])
    p[4:8] = struct.pack(">I", xid)
    p[28:34] = bytes([0x00, 0x11, 0x22, 0x33, 0x44, mac_last])
    p[236:240] = bytes([99, 130, 83, 99])
    options = b""
    if msg_type is not None:
        options += bytes([53, 1, msg_type])
    options += extra_options + bytes([255])
    p[240:240 + len(options)] = options
    return bytes(p)


def dhcp_frame(packet, advance=0):
    return struct.pack(">HB", len(packet), advance) + packet


def dhcp_seed(start, end, probe, frames):
    return bytes([start, end, probe]) + b"".join(frames)


# An odd clock step answers the probes that are open; an even one leaves them open.
write("dhcp_request", "discover-request", dhcp_seed(10, 20, 0, [
    dhcp_frame(dhcp_request(0x55, 1, extra_options=bytes([55, 3, 1, 3, 6])), advance=1),
    dhcp_frame(dhcp_request(0x55, 3, extra_options=bytes([50, 4, 192, 168, 77, 10]))),
]))
OUR_ID = bytes([54, 4, 192, 168, 77, 1])
write("dhcp_request", "server-ids", dhcp_seed(10, 20, 0x02, [
    # three modules at once, their probes answered together
    dhcp_frame(dhcp_request(0x60, 1)),
    dhcp_frame(dhcp_request(0x61, 1)),
    dhcp_frame(dhcp_request(0x62, 1), advance=1),
    dhcp_frame(dhcp_request(0x60, 3, extra_options=OUR_ID)),
    dhcp_frame(dhcp_request(0x61, 3, extra_options=bytes([54, 4, 10, 9, 9, 9]))),  # another server
    dhcp_frame(dhcp_request(0x62, 3, extra_options=bytes([54, 3, 192, 168, 77]))),  # malformed
    dhcp_frame(dhcp_request(0x62, 3)),  # INIT-REBOOT of an offered module
    dhcp_frame(dhcp_request(0x63, 3)),  # INIT-REBOOT of a stranger
    dhcp_frame(dhcp_request(0x60, 1), advance=1),  # a listed module asks again
]))
write("dhcp_request", "dhcpcd-order", dhcp_seed(10, 20, 0, [
    dhcp_frame(dhcp_request(0x56, 1)),
    # option 50 before 53, as dhcpcd sends it
    dhcp_frame(dhcp_request(0x56, None, extra_options=bytes([50, 4, 192, 168, 77, 10, 53, 1, 3]))),
]))
write("dhcp_request", "bootp", dhcp_seed(1, 255, 0x05, [
    dhcp_frame(dhcp_request(0x57)),
    dhcp_frame(dhcp_request(0x58, 7)),  # a RELEASE is answered as BOOTP
]))
write("dhcp_request", "expired-offer", dhcp_seed(100, 104, 0, [
    dhcp_frame(dhcp_request(0x59, 1)),
    dhcp_frame(dhcp_request(0x5A, 1), advance=70),  # 7 s later: the offer lapsed
    dhcp_frame(dhcp_request(0x5A, 3)),
    dhcp_frame(dhcp_request(0x5B, 1, length=548)),
]))
write("dhcp_request", "short-and-oversize", dhcp_seed(10, 12, 0, [
    dhcp_frame(dhcp_request(0x5C, 1)[:241]),
    struct.pack(">HB", 1600, 0) + dhcp_request(0x5D, 1, length=1500),
    dhcp_frame(dhcp_request(0x5E, 1, extra_options=bytes([12, 200]))),
]))

# --- discovery replies --------------------------------------------------------------------
def search_reply(name, mac_last, flags=0x40, ip=(192, 168, 77, 2), server_port=4001,
                 client_port=5001, state=1, type_byte=1):
    p = bytearray(70)
    p[0:8] = b"DEDIZURI"
    p[8] = type_byte
    p[10:26] = name.encode("latin-1").ljust(16, b"\0")[:16]
    p[26:32] = bytes([0x00, 0x50, 0xC2, 0x00, 0x00, mac_last])
    p[32] = flags
    p[34:38] = bytes(ip)
    p[42:44] = struct.pack("<H", server_port)
    p[52:54] = struct.pack("<H", client_port)
    p[69] = state
    return bytes(p)


def datagram(packet):
    return struct.pack(">H", len(packet)) + packet


write("discovery_reply", "two-modules", b"".join([
    datagram(search_reply("MOD-A", 1)),
    datagram(search_reply("Module B long name", 2, flags=0x80, state=0, ip=(10, 0, 0, 7))),
    datagram(search_reply("MOD-A again", 1)),  # same MAC: dropped
]))
write("discovery_reply", "junk-and-request", b"".join([
    datagram(b"DEDIZURI\x00"),  # a search request (our own, heard back)
    datagram(b"hello"),
    datagram(search_reply("\xe9t\xe9", 3, flags=0xC0, server_port=80, state=7)),
    struct.pack(">H", 0xFFFF),  # a receive error (oversize)
    datagram(search_reply("type 0x11", 4, type_byte=0x11)),
]))

# --- TFTP ---------------------------------------------------------------------------------
# Framing: image size (u16), then records: kind byte, then for a datagram u16 length and bytes.
#   kind % 8: 0 datagram on the transfer port, 1 on the request port, 2 retransmit (timer),
#   3 abort (fifth time-out), 4 stop, 5 datagram from a stranger, 6 the client's datagram from
#   another port, 7 the image is cut.
def rrq(name, mode=b"octet", options=()):
    body = struct.pack(">H", 1) + name + b"\0" + mode + b"\0"
    for k, v in options:
        body += k + b"\0" + v + b"\0"
    return body


def ack(block):
    return struct.pack(">HH", 4, block)


def rec(kind, data=b""):
    if kind in (0, 1, 5, 6):
        return bytes([kind]) + struct.pack(">H", len(data)) + data
    return bytes([kind])


def tftp_seed(size, records):
    return struct.pack(">H", size) + b"".join(records)


write("tftp_session", "plain-1200", tftp_seed(1200, [
    rec(1, rrq(b"fw.bin")), rec(0, ack(1)), rec(0, ack(2)), rec(0, ack(3))]))
write("tftp_session", "options-blksize-tsize", tftp_seed(3000, [
    rec(1, rrq(b"fw.bin", options=[(b"blksize", b"1468"), (b"tsize", b"0"), (b"timeout", b"3")])),
    rec(0, ack(0)), rec(0, ack(1)), rec(0, ack(2)), rec(0, ack(3))]))
write("tftp_session", "exact-multiple", tftp_seed(1024, [
    rec(1, rrq(b"fw.bin")), rec(0, ack(1)), rec(0, ack(2)), rec(0, ack(2)), rec(0, ack(3))]))
write("tftp_session", "lost-and-dropped", tftp_seed(600, [
    rec(1, rrq(b"fw.bin", mode=b"netascii")), rec(2), rec(2), rec(0, ack(1)), rec(2),
    rec(2), rec(2), rec(2), rec(3), rec(1, rrq(b"fw.bin")), rec(0, ack(1)), rec(0, ack(2))]))
write("tftp_session", "windowed-gaps", tftp_seed(9000, [
    rec(1, rrq(b"fw.bin", options=[(b"windowsize", b"4"), (b"blksize", b"512")])),
    rec(0, ack(0)), rec(0, ack(2)), rec(0, ack(2)), rec(0, ack(6)), rec(0, ack(5)), rec(2),
    rec(0, ack(9)), rec(0, ack(30)), rec(0, ack(10)), rec(0, ack(10)), rec(7), rec(0, ack(14))]))
write("tftp_session", "errors-and-strangers", tftp_seed(700, [
    rec(1, rrq(b"../etc/passwd")), rec(1, rrq(b"/fw.bin")), rec(1, rrq(b"missing.bin")),
    rec(1, rrq(b"fw.bin", options=[(b"BLKSIZE", b"8"), (b"blksize", b"9"), (b"windowsize", b"4")])),
    rec(5, ack(1)), rec(0, struct.pack(">HH", 5, 0) + b"client gone\0"), rec(1, rrq(b"fw.bin")),
    rec(0, struct.pack(">H", 2) + b"fw.bin\0octet\0"), rec(0, ack(0)), rec(4), rec(0, ack(1))]))
write("tftp_session", "blind-forger", tftp_seed(40000, [
    rec(1, rrq(b"fw.bin", options=[(b"blksize", b"65464"), (b"windowsize", b"64"), (b"tsize", b"0")])),
    rec(1, ack(0)), rec(1, ack(64)), rec(1, ack(128)), rec(6, ack(0)), rec(5, ack(0)), rec(2),
    rec(1, ack(0)), rec(3)]))
write("tftp_session", "request-port-junk", tftp_seed(2000, [
    rec(1, rrq(b"fw.bin")), rec(1, ack(1)), rec(1, struct.pack(">HH", 5, 0) + b"stop\0"),
    rec(1, struct.pack(">HH", 3, 1) + b"overwrite"), rec(0, ack(1)), rec(6, ack(2)),
    rec(6, struct.pack(">HH", 5, 0) + b"stop\0"), rec(5, ack(2)), rec(0, ack(2)), rec(2),
    rec(0, ack(3)), rec(0, ack(4)), rec(0, ack(4))]))
