/*
 * Checks the 164-byte upgrade request that BuildUpgradeRequest makes from a module name, a MAC
 * address, a dotted host address and an image file name, and that ParseUpgradeRequest reads back.
 * A golden byte string pins the layout. Table-driven cases pin the padding, truncation and text
 * encoding of the two text fields, the inputs for which the builder returns an error with empty
 * bytes, and the datagrams the parser turns away. BuiltRequest carries either bytes or an error
 * text, and ok() tells the two apart.
 */
#include <gtest/gtest.h>

#include "upgrade/request/UpgradeRequest.h"
#include "upgrade/request/UpgradeRequestProtocol.h"

using namespace upgrade_request;

namespace {

// Six distinct bytes, so a reversed or shifted MAC shows both in the golden bytes at offset 26 and
// in FormatMac's output.
const platform::MacAddress kMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

QByteArray Hex(const char* text) { return QByteArray::fromHex(text); }

}  // namespace

TEST(UpgradeRequest, GoldenBytes) {
    const BuiltRequest built = BuildUpgradeRequest("Brevon-7", kMac, "192.168.1.20", "fw.bin");
    ASSERT_TRUE(built.ok()) << built.error.toStdString();
    // Offsets traced: 10 header bytes, 16 name bytes at 10, 6 MAC bytes at 26, 4 address bytes at
    // 32 and 128 file bytes at 36, and 36 + 128 = 164; every byte not replaced stays zero as
    // padding.
    QByteArray expected(164, '\0');
    expected.replace(0, 10, Hex("44454449 5a555249 05 00"));  // "DEDIZURI", type 5, 0
    expected.replace(10, 8, "Brevon-7");                      // name, rest of 16 zero
    expected.replace(26, 6, Hex("001a2b3c4d5e"));             // MAC, first byte first
    // 192 = c0, 168 = a8, 1 = 01 and 20 = 14, most significant first.
    expected.replace(32, 4, Hex("c0a80114"));                 // 192.168.1.20, network order
    expected.replace(36, 6, "fw.bin");                        // file name, rest of 128 zero
    // Comparing hex text spaced per byte makes a failure print the differing bytes readably
    // instead of raw binary.
    EXPECT_EQ(built.bytes.toHex(' '), expected.toHex(' '));
}

TEST(UpgradeRequest, FieldEdges) {
    struct Case {
        const char* what;
        QString name;
        QString file;
        QByteArray nameField;  // the 16 bytes at 10
        QByteArray fileField;  // the 128 bytes at 36
    };
    // 128 ASCII characters give 128 bytes in any encoding, so the file field is filled with no
    // zero left.
    const QString file128(128, 'f');
    // Names are cut at 16 bytes and kept as one byte per character, while file names are sent as
    // UTF-8, so the ü becomes the two bytes c3 bc.
    const Case cases[] = {
        {"16-byte name fills its field", "ABCDEFGHIJKLMNOP", "a.bin", "ABCDEFGHIJKLMNOP",
         QByteArray("a.bin").leftJustified(128, '\0')},
        {"longer name is cut at 16", "ABCDEFGHIJKLMNOPQRS", "a.bin", "ABCDEFGHIJKLMNOP",
         QByteArray("a.bin").leftJustified(128, '\0')},
        {"empty name is all zero", "", "a.bin", QByteArray(16, '\0'),
         QByteArray("a.bin").leftJustified(128, '\0')},
        {"name widened byte by byte goes back byte for byte", QString::fromLatin1("Mod\xe9"),
         "a.bin", QByteArray("Mod\xe9").leftJustified(16, '\0'),
         QByteArray("a.bin").leftJustified(128, '\0')},
        {"128-byte file name fills its field", "m", file128,
         QByteArray("m").leftJustified(16, '\0'), file128.toLatin1()},
        {"file name in UTF-8", "m", QString::fromUtf8("f\xc3\xbcr.bin"),
         QByteArray("m").leftJustified(16, '\0'),
         QByteArray("f\xc3\xbcr.bin").leftJustified(128, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BuiltRequest built = BuildUpgradeRequest(c.name, kMac, "10.0.0.1", c.file);
        ASSERT_TRUE(built.ok()) << built.error.toStdString();
        // Size is checked first so the mid() reads below always look at fixed offsets of a whole
        // datagram.
        ASSERT_EQ(built.bytes.size(), 164);
        EXPECT_EQ(built.bytes.mid(10, 16), c.nameField);
        EXPECT_EQ(built.bytes.mid(36, 128), c.fileField);
    }
}

// Each bad input gives ok() false, empty bytes and an error holding the fragment; the file length
// is counted after UTF-8 encoding, so 65 copies of U+00FC count as 130 bytes, and a name with a
// character outside Latin-1 is refused rather than cut, unlike a name that is merely too long.
TEST(UpgradeRequest, RefusesWhatNoModuleCouldUse) {
    struct Case {
        const char* what;
        QString name;
        QString host;
        QString file;
        const char* messagePart;
    };
    const Case cases[] = {
        {"129-byte file name", "m", "10.0.0.1", QString(129, 'f'), "129 bytes long"},
        {"file name of 65 two-byte characters (130 bytes)", "m", "10.0.0.1",
         QString(65, QChar(0xFC)), "130 bytes long"},
        {"module name beyond one byte per character", QString::fromUtf8("Modul\xe2\x82\xac"),
         "10.0.0.1", "a.bin", "cannot be sent"},
        {"host address that is not one", "m", "10.0.0", "a.bin", "not an IPv4 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BuiltRequest built = BuildUpgradeRequest(c.name, kMac, c.host, c.file);
        EXPECT_FALSE(built.ok());
        EXPECT_TRUE(built.bytes.isEmpty());
        EXPECT_TRUE(built.error.contains(c.messagePart)) << built.error.toStdString();
    }
}

// A 16-byte name and a 128-byte file fill their fields with no zero after them, so parsing has to
// stop at the field's end and not only at a zero.
TEST(UpgradeRequest, ParseReadsWhatBuildWrote) {
    const BuiltRequest built =
        BuildUpgradeRequest("ABCDEFGHIJKLMNOP", kMac, "192.168.77.1", QString(128, 'x'));
    ASSERT_TRUE(built.ok());
    const std::optional<UpgradeRequest> parsed = ParseUpgradeRequest(built.bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->deviceName, "ABCDEFGHIJKLMNOP");  // no terminator needed
    EXPECT_EQ(parsed->mac, kMac);
    EXPECT_EQ(parsed->hostAddress, 0xC0A84D01u);
    EXPECT_EQ(parsed->imageFile, QByteArray(128, 'x'));
    EXPECT_EQ(platform::FormatMac(parsed->mac), "00-1A-2B-3C-4D-5E");

    // Short names check the other side: the zero padding is dropped and is not part of the
    // returned text.
    const std::optional<UpgradeRequest> shortNames =
        ParseUpgradeRequest(BuildUpgradeRequest("ab", kMac, "1.2.3.4", "c.bin").bytes);
    ASSERT_TRUE(shortNames);
    EXPECT_EQ(shortNames->deviceName, "ab");
    EXPECT_EQ(shortNames->imageFile, "c.bin");
}

TEST(UpgradeRequest, ParseRefusesOtherDatagrams) {
    const QByteArray good = BuildUpgradeRequest("m", kMac, "1.2.3.4", "c.bin").bytes;
    QByteArray wrongSignature = good;
    wrongSignature[0] = 'X';
    QByteArray searchRequest = good;
    searchRequest[8] = 0;
    QByteArray highBitsInType = good;
    highBitsInType[8] = static_cast<char>(0xF5);  // only the low four bits count
    struct Case {
        const char* what;
        QByteArray datagram;
        bool accepted;
    };
    // Only the length of 164, the signature and the type byte decide: type 0 is refused, while
    // 0xF5, whose low bits still read 5, is accepted.
    const Case cases[] = {
        {"163 bytes", good.left(163), false},       {"165 bytes", good + '\0', false},
        {"wrong signature", wrongSignature, false}, {"type 0", searchRequest, false},
        {"type 0xF5", highBitsInType, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString why;
        EXPECT_EQ(ParseUpgradeRequest(c.datagram, &why).has_value(), c.accepted);
        // why is filled exactly when parsing fails and stays empty on success.
        EXPECT_EQ(why.isEmpty(), c.accepted);
    }
}
