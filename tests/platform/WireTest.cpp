/*
 * Table tests of WireReader and WireWriter, cursors over a byte span that read and write integers
 * most significant byte first. A read case runs its lambda on a reader over the input and turns
 * the values read into text. It then checks that text, the ok flag and the final position. A write
 * case runs on a buffer filled with 0xEE, so untouched bytes stay visible. The tables pin down a
 * lasting failure: after the first call that would pass the end, a read that would fit gives 0 and
 * a write that would fit writes nothing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/WireReader.h"
#include "platform/WireWriter.h"

using platform::WireReader;
using platform::WireWriter;

namespace {

using Bytes = std::vector<uint8_t>;

// What a sequence of reads gave, as text: numbers in hex, strings quoted, a view as its length.
struct ReadCase {
    const char* name;
    Bytes input;
    // Performs the reads under test and renders them with Hex or Quoted for comparison with
    // expected.
    std::function<std::string(WireReader&)> read;
    std::string expected;
    bool ok;
    size_t position;  // where the reader stands afterwards; a failed reader stands at the end
};

// Lower-case hex with no prefix or padding, so 0 prints as "0" and 0x0200 as "200". 24 chars hold
// any uint64_t's 16 digits plus the terminator.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Quotes make an empty result visible, as "" for a failed CString.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

TEST(WireReader, ReadsEachFieldAndFailsOnceAtTheEnd) {
    const ReadCase cases[] = {
        {"u8", {0xAB}, [](WireReader& r) { return Hex(r.U8()); }, "ab", true, 1},
        {"u16 big-endian",
         {0x12, 0x34},
         [](WireReader& r) { return Hex(r.U16()); },
         "1234",
         true,
         2},
        {"u32 big-endian",
         {0xDE, 0xAD, 0xBE, 0xEF},
         [](WireReader& r) { return Hex(r.U32()); },
         "deadbeef",
         true,
         4},
        {"u8 of nothing", {}, [](WireReader& r) { return Hex(r.U8()); }, "0", false, 0},
        {"u16 one byte short", {0x12}, [](WireReader& r) { return Hex(r.U16()); }, "0", false, 1},
        {"u32 one byte short",
         {1, 2, 3},
         [](WireReader& r) { return Hex(r.U32()); },
         "0",
         false,
         3},
        {"fields up to the exact end",
         {1, 2, 0, 0, 0, 0, 3},
         [](WireReader& r) {
             // Traced: U8 takes 1, U16 takes bytes 2 and 0 as 0x0200, and U32 takes 0, 0, 0, 3 as
             // 3, which leaves none of the 7 bytes.
             const uint8_t a = r.U8();
             const uint16_t b = r.U16();
             const uint32_t c = r.U32();
             return Hex(a) + " " + Hex(b) + " " + Hex(c) + " left " + Hex(r.remaining());
         },
         "1 200 3 left 0",
         true,
         7},
        {"a failed reader reads nothing more",
         {1, 2, 3},
         [](WireReader& r) {
             const uint32_t a = r.U32();
             const uint8_t b = r.U8();  // would fit, but the reader has failed
             return Hex(a) + " " + Hex(b);
         },
         "0 0",
         false,
         3},
        {"bytes as a view",
         {1, 2, 3, 4},
         [](WireReader& r) {
             r.Skip(1);
             // After skipping byte 1, the two-byte view holds 2 and 3, printed together as "23".
             const auto view = r.Bytes(2);
             return Hex(view.size()) + ":" + Hex(view[0]) + Hex(view[1]);
         },
         "2:23",
         true,
         3},
        {"bytes one short",
         {1, 2},
         [](WireReader& r) { return Hex(r.Bytes(3).size()); },
         "0",
         false,
         2},
        {"read into a fixed field",
         {9, 8, 7},
         [](WireReader& r) {
             uint8_t field[3] = {1, 1, 1};
             r.ReadInto(field);
             return Hex(field[0]) + Hex(field[1]) + Hex(field[2]);
         },
         "987",
         true,
         3},
        {"read into a field one short gives zeros",
         {9, 8},
         [](WireReader& r) {
             uint8_t field[3] = {1, 1, 1};
             // A short read zeros the whole field, giving 000 rather than keeping the 1s or
             // copying 9 and 8.
             r.ReadInto(field);
             return Hex(field[0]) + Hex(field[1]) + Hex(field[2]);
         },
         "000",
         false,
         2},
        {"skip past the end",
         {1, 2},
         [](WireReader& r) {
             // Skipping 3 of 2 bytes fails the reader, so the U8 gives 0 and the position is the
             // end, 2.
             r.Skip(3);
             return Hex(r.U8());
         },
         "0",
         false,
         2},
        {"seek to a fixed offset",
         {1, 2, 3, 4},
         [](WireReader& r) {
             // Seek sets an absolute offset, and U16 then reads bytes 3 and 4 as 0x0304.
             r.Seek(2);
             return Hex(r.U16());
         },
         "304",
         true,
         4},
        {"seek to the exact end",
         {1, 2},
         [](WireReader& r) {
             // Seeking exactly to the end leaves the reader ok with 0 remaining; the next case,
             // one past it, fails.
             r.Seek(2);
             return Hex(r.remaining());
         },
         "0",
         true,
         2},
        {"seek past the end",
         {1, 2},
         [](WireReader& r) {
             r.Seek(3);
             return Hex(r.U8());
         },
         "0",
         false,
         2},
        {"strings one after another",
         {'a', 'b', 0, 0, 'c', 0},
         [](WireReader& r) {
             // Each CString moves past its own terminator. "ab" takes 3 bytes, the lone 0 gives an
             // empty string and "c" takes the last 2, ending at 6. The limit counts characters
             // without the terminator.
             const auto a = r.CString(8);
             const auto b = r.CString(8);
             const auto c = r.CString(8);
             return Quoted(a) + Quoted(b) + Quoted(c);
         },
         "\"ab\"\"\"\"c\"",
         true,
         6},
        {"string of exactly the maximum",
         {'a', 'b', 'c', 0},
         [](WireReader& r) { return Quoted(r.CString(3)); },
         "\"abc\"",
         true,
         4},
        {"string one longer than the maximum",
         {'a', 'b', 'c', 'd', 0},
         [](WireReader& r) { return Quoted(r.CString(3)); },
         "\"\"",
         false,
         5},
        {"string with no limit",
         {'a', 'b', 0},
         [](WireReader& r) { return Quoted(r.CString(SIZE_MAX)); },
         "\"ab\"",
         true,
         3},
        {"string without its terminator",
         {'a', 'b'},
         [](WireReader& r) { return Quoted(r.CString(8)); },
         "\"\"",
         false,
         2},
        {"the rest as text",
         {0, 1, 'x', 0, 'y'},
         [](WireReader& r) {
             r.U16();
             // Rest returns all 3 remaining bytes, inner 0 included, and moves the reader to the
             // end, position 5.
             const auto rest = r.Rest();
             return Hex(rest.size()) + Quoted(rest.substr(0, 1));
         },
         "3\"x\"",
         true,
         5},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WireReader reader(std::span<const uint8_t>(c.input));
        EXPECT_EQ(c.read(reader), c.expected);
        EXPECT_EQ(reader.ok(), c.ok);
        EXPECT_EQ(reader.position(), c.position);
        // A failed reader must also report 0 remaining, matching a position at the end.
        if (!c.ok) {
            EXPECT_EQ(reader.remaining(), 0u);
        }
    }
}

struct WriteCase {
    const char* name;
    size_t capacity;
    std::function<void(WireWriter&)> write;
    Bytes expected;  // the buffer afterwards; it starts filled with 0xEE
    bool ok;
    // After a failure the writer stays where the failing call began, 0 in these cases, unlike a
    // reader, which moves to the end.
    size_t position;
};

TEST(WireWriter, WritesEachFieldAndNothingPastTheEnd) {
    constexpr uint8_t E = 0xEE;
    const WriteCase cases[] = {
        {"integers big-endian up to the exact end",
         7,
         [](WireWriter& w) {
             // Together these fill all 7 bytes, most significant byte first: 1, then 2 3, then 4 5
             // 6 7.
             w.U8(0x01);
             w.U16(0x0203);
             w.U32(0x04050607);
         },
         {1, 2, 3, 4, 5, 6, 7},
         true,
         7},
        {"u16 one byte short writes nothing",
         1,
         [](WireWriter& w) { w.U16(0x1234); },
         {E},
         false,
         0},
        {"u32 one byte short writes nothing",
         3,
         [](WireWriter& w) { w.U32(0x12345678); },
         {E, E, E},
         false,
         0},
        {"a failed writer writes nothing more",
         3,
         [](WireWriter& w) {
             // U32 needs 4 bytes and only 3 exist, so all 3 keep 0xEE and the writer fails.
             w.U32(1);
             w.U8(9);  // would fit, but the writer has failed
         },
         {E, E, E},
         false,
         0},
        {"string and its terminator",
         4,
         [](WireWriter& w) { w.CString("abc"); },
         {'a', 'b', 'c', 0},
         true,
         4},
        {"string without room for its terminator writes nothing",
         3,
         [](WireWriter& w) { w.CString("abc"); },
         {E, E, E},
         false,
         0},
        {"field padded with zeros",
         5,
         [](WireWriter& w) { w.Field("ab", 4); },
         {'a', 'b', 0, 0, E},
         true,
         4},
        {"field cut to its size",
         4,
         [](WireWriter& w) { w.Field("abcdef", 3); },
         {'a', 'b', 'c', E},
         true,
         3},
        {"field larger than the room writes nothing",
         3,
         [](WireWriter& w) { w.Field("a", 4); },
         {E, E, E},
         false,
         0},
        {"bytes and zeros",
         4,
         [](WireWriter& w) {
             // Bytes copies the text with no terminator, and Zeros then appends explicit zero
             // bytes.
             w.Bytes(std::string_view("xy"));
             w.Zeros(2);
         },
         {'x', 'y', 0, 0},
         true,
         4},
        {"seek to a fixed offset",
         4,
         [](WireWriter& w) {
             // The two skipped bytes keep their 0xEE.
             w.Seek(2);
             w.U16(0xABCD);
         },
         {E, E, 0xAB, 0xCD},
         true,
         4},
        {"seek past the end",
         2,
         [](WireWriter& w) {
             // Seeking to 3 in a 2-byte buffer fails, so the U8 is dropped and the position stays
             // 0.
             w.Seek(3);
             w.U8(1);
         },
         {E, E},
         false,
         0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh 0xEE-filled buffer per case shows exactly which bytes the writer touched.
        Bytes buffer(c.capacity, E);
        WireWriter writer{std::span<uint8_t>(buffer)};
        c.write(writer);
        EXPECT_EQ(buffer, c.expected);
        EXPECT_EQ(writer.ok(), c.ok);
        EXPECT_EQ(writer.position(), c.position);
    }
}

}  // namespace
