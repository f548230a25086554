// The file store on a real folder: what it opens by name, and hostile entries served through a
// read session.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "tests/tftp/TftpFakes.h"
#include "upgrade/tftp/PosixImageFile.h"
#include "upgrade/tftp/TftpSession.h"

namespace fs = std::filesystem;
using namespace tftp::test;

namespace {

// The bytes depend only on the size, so a served image can be checked against Pattern(size) later.
// The i/509 term adds one every 509 bytes, so the run does not repeat every 256 bytes. A block
// sent at the wrong offset therefore differs from the expected bytes.
std::string Pattern(int size) {
    std::string bytes(size_t(size), '\0');
    for (int i = 0; i < size; ++i) bytes[size_t(i)] = char(i * 13 + i / 509);
    return bytes;
}

// The stream is a temporary: it is flushed and closed at the end of this statement, so the file is
// complete before the caller's next step.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The folder itself may be reached through a link, but a name is opened only if it is a plain
// entry directly inside it. A slash, a leading dot, "..", an empty name, a missing file or a
// missing folder all refuse.
TEST(PosixImageFile, OpensOnlyPlainNamesOfFilesDirectlyInTheFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path base = tmp.path().toStdString();
    const fs::path root = base / "root";
    fs::create_directories(root / "sub");
    WriteFile(root / "fw.bin", "firmware");
    WriteFile(root / "sub" / "inner.bin", "inner");
    WriteFile(root / ".hidden", "hidden");
    WriteFile(base / "secret", "secret");
    fs::create_symlink(root, base / "rootlink");

    struct Case {
        fs::path root;
        const char* name;
        bool opens;
    } cases[] = {
        {root, "fw.bin", true},
        {base / "rootlink", "fw.bin", true},  // the folder itself may be reached by a link
        {root, "sub/inner.bin", false},
        {root, "/fw.bin", false},  // the session drops the leading "/" before it asks
        {root, ".hidden", false},
        {root, "../secret", false},
        {root, "", false},
        {root, "missing.bin", false},
        {base / "missing", "fw.bin", false},
    };
    // Each case gets a new store, so no case inherits an open file or a folder from the one
    // before. IsOpen must agree with Open: a refused Open leaves nothing open.
    for (const Case& c : cases) {
        PosixImageFile file;
        file.UseFolder(c.root.string());
        EXPECT_EQ(file.Open(c.name), c.opens) << c.root << " " << c.name;
        EXPECT_EQ(file.IsOpen(), c.opens) << c.name;
    }
}

// The folder is taken once: whoever owns its path afterwards, by renaming it, swapping it for a
// link to another folder or making a new one in its place, changes nothing that is served.
TEST(PosixImageFile, TheFolderIsTakenOnceAndWhatLaterHappensToItsPathChangesNothing) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path base = tmp.path().toStdString();
    const fs::path images = base / "images";
    const fs::path secrets = base / "secrets";
    fs::create_directories(images);
    fs::create_directories(secrets);
    WriteFile(images / "fw.bin", "firmware");
    WriteFile(secrets / "fw.bin", "secret firmware");
    WriteFile(secrets / "shadow", "root only");

    // "refused" cannot be mistaken for file content here. The whole image is read in one ReadAt
    // from offset 0, and Close comes before the next Open, so each call starts from a closed
    // store.
    const auto read = [](PosixImageFile& file, const char* name) {
        if (!file.Open(name)) return std::string("refused");
        std::string bytes(size_t(file.Size()), '\0');
        file.ReadAt(0, reinterpret_cast<uint8_t*>(bytes.data()), int(bytes.size()));
        file.Close();
        return bytes;
    };
    PosixImageFile file;
    file.UseFolder(images.string());
    EXPECT_EQ(read(file, "fw.bin"), "firmware");

    // After this rename the store must still hold the renamed folder "old-images", not the path.
    // "shadow" exists only in secrets, so serving it would show that the link was followed.
    fs::rename(images, base / "old-images");
    fs::create_directory_symlink(secrets, images);
    EXPECT_EQ(read(file, "fw.bin"), "firmware") << "the folder swapped for a link";
    EXPECT_EQ(read(file, "shadow"), "refused");

    // fs::remove on the link removes the link only; a real folder with a planted "shadow" then
    // takes the path.
    fs::remove(images);
    fs::create_directories(images);
    WriteFile(images / "shadow", "planted");
    EXPECT_EQ(read(file, "fw.bin"), "firmware") << "a new folder in its place";
    EXPECT_EQ(read(file, "shadow"), "refused");

    // A link planted inside the folder itself is refused, whatever it points to.
    fs::create_symlink(secrets / "shadow", base / "old-images" / "link.bin");
    // Both links sit in the folder the store really holds: one to a file, one to a folder outside
    // it.
    fs::create_directory_symlink(secrets, base / "old-images" / "dir");
    EXPECT_EQ(read(file, "link.bin"), "refused");
    EXPECT_EQ(read(file, "dir/shadow"), "refused");

    // UseFolder is called before the path exists; creating the folder and its file afterwards must
    // not make anything servable.
    PosixImageFile missing;
    missing.UseFolder((base / "none").string());
    fs::create_directories(base / "none");
    WriteFile(base / "none" / "fw.bin", "late");
    EXPECT_EQ(read(missing, "fw.bin"), "refused") << "a folder missing at the start serves nothing";
}

// For the 1000-byte file, the second read gets 1000 - 512 = 488 bytes and the 'y' lands at
// buffer[600 - 512 = 88]. A read at the end gives 0, and a read from 88 asking 1024 gives 912. A
// negative offset, or any read after Close, gives -1.
TEST(PosixImageFile, ReadsWholeBlocksAtAnyOffsetUntilTheEnd) {
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    std::string content(1000, 'x');
    content[600] = 'y';
    WriteFile(fs::path(root) / "fw.bin", content);
    PosixImageFile file;
    file.UseFolder(root);
    ASSERT_TRUE(file.Open("fw.bin"));
    EXPECT_EQ(file.Size(), 1000);
    uint8_t buffer[1024];
    EXPECT_EQ(file.ReadAt(0, buffer, 512), 512);
    EXPECT_EQ(file.ReadAt(512, buffer, 512), 488);
    EXPECT_EQ(buffer[600 - 512], 'y');
    EXPECT_EQ(file.ReadAt(1000, buffer, 512), 0);
    EXPECT_EQ(file.ReadAt(88, buffer, 1024), 912) << "a window's worth in one read";
    EXPECT_EQ(file.ReadAt(-1, buffer, 512), -1);
    file.Close();
    EXPECT_EQ(file.ReadAt(0, buffer, 512), -1);
}

enum class Outcome { Served, Refused, Aborted };

struct HostileCase {
    const char* name;
    // Makes the entry; false when this system does not allow it (the case is skipped).
    std::function<bool(const fs::path& entry, const fs::path& outside)> make;
    // Done to the entry once block 1 has gone out; may be empty.
    std::function<void(const fs::path& entry)> whileServed;
    // Served means the DATA bytes equal Pattern(servedBytes) and the log ends in success. Refused
    // means no packet and "File is not found!". Aborted means the last packet is the "Drop
    // session" error.
    Outcome outcome;
    // For grown.bin and replaced.bin this stays 1000 although the file holds 3000 bytes
    // afterwards: only the bytes present at the request may go out.
    int servedBytes;  // Served: the image's size when the request came
};

TEST(PosixImageFile, HostileEntriesAreRefusedOrAbortedWithoutStallingOrEndingEarly) {
    const auto regular = [](int size) {
        return [size](const fs::path& entry, const fs::path&) {
            WriteFile(entry, Pattern(size));
            return true;
        };
    };
    const HostileCase cases[] = {
        {"fw.bin", regular(1000), {}, Outcome::Served, 1000},
        {"pipe.bin",
         [](const fs::path& e, const fs::path&) { return ::mkfifo(e.c_str(), 0644) == 0; },
         {},
         Outcome::Refused,
         0},
        {"zero.bin",
         [](const fs::path& e, const fs::path&) {
             // mknod of a character device may be refused without privilege; the false return
             // skips the case.
             return ::mknod(e.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;  // /dev/zero
         },
         {},
         Outcome::Refused,
         0},
        {"zero-link.bin",
         [](const fs::path& e, const fs::path&) {
             fs::create_symlink("/dev/zero", e);
             return true;
         },
         {},
         Outcome::Refused,
         0},
        {"folder.bin",
         [](const fs::path& e, const fs::path&) { return fs::create_directory(e); },
         {},
         Outcome::Refused,
         0},
        {"out-link.bin",
         [](const fs::path& e, const fs::path& outside) {
             WriteFile(outside / "secret", "secret");
             fs::create_symlink(outside / "secret", e);
             return true;
         },
         {},
         Outcome::Refused,
         0},
        {"in-link.bin",
         [](const fs::path& e, const fs::path&) {
             // The link is relative and points to a regular file of the same folder, yet it is
             // still refused: any link entry is.
             WriteFile(e.parent_path() / "target.bin", Pattern(10));
             fs::create_symlink("target.bin", e);
             return true;
         },
         {},
         Outcome::Refused,
         0},
        {"cut.bin", regular(5000), [](const fs::path& e) { fs::resize_file(e, 700); },
         Outcome::Aborted, 0},
        {"cut-at-block.bin", regular(5000), [](const fs::path& e) { fs::resize_file(e, 1024); },
         Outcome::Aborted, 0},
        {"grown.bin", regular(1000),
         [](const fs::path& e) {
             // The 3000 appended bytes go after the first 1000, so received == Pattern(1000) holds
             // only if none of them were sent.
             std::ofstream(e, std::ios::binary | std::ios::app) << Pattern(3000);
         },
         Outcome::Served, 1000},
        {"replaced.bin", regular(1000),
         [](const fs::path& e) {
             // The rename puts a new 3000-byte file at the entry's path; the expected
             // Pattern(1000) shows the session keeps serving the file it opened.
             WriteFile(e.string() + ".new", Pattern(3000));
             fs::rename(e.string() + ".new", e);
         },
         Outcome::Served, 1000},
    };

    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const fs::path root = fs::path(tmp.path().toStdString()) / "images";
        const fs::path outside = fs::path(tmp.path().toStdString()) / "outside";
        fs::create_directories(root);
        fs::create_directories(outside);
        const fs::path entry = root / c.name;
        // errno is still the one set by the failed mkfifo or mknod.
        if (!c.make(entry, outside)) {
            std::cout << "[ skipped  ] " << c.name << ": " << std::strerror(errno) << "\n";
            continue;
        }

        Trace trace;
        FakeEvents events(trace);
        FakeSink sink(trace);
        TftpSession session(std::make_unique<PosixImageFile>(), events, sink);
        session.SetRootFolder(QString::fromStdString(root.string()));
        // The read request is opcode 0,1, then the name, a zero byte, the mode "octet" and a zero
        // byte; the leading zero byte forces the explicit length.
        const QByteArray request = QByteArray("\0\1", 2) + c.name + '\0' + "octet" + '\0';
        const auto dispatch = [&](const QByteArray& bytes, TftpArrival arrival) {
            session.Dispatch(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()),
                             0xC0A84D02, 2000, arrival, TftpClock::now());
        };
        {
            // The request is dispatched inside the guard's scope, so its stall check covers only
            // this Dispatch call.
            StallGuard guard(entry, std::chrono::seconds(3));
            dispatch(request, TftpArrival::RequestPort);
            EXPECT_FALSE(guard.stalled) << "the request blocked the event loop";
        }

        // After the ACK of block N exactly N+1 packets must exist. The loop stops on a packet that
        // is not DATA, once the session has ended, or when an ACK draws no new packet. DATA
        // carries a 4-byte header (opcode, block), which is skipped. whileServed runs after block
        // 1 and before ACK 1.
        std::string received;
        for (int block = 1; !trace.packets.empty() && trace.packets.size() == size_t(block);
             ++block) {
            const QByteArray& packet = trace.packets.back();
            if (packet[1] != tftp::kOpData) break;
            received.append(packet.constData() + 4, size_t(packet.size() - 4));
            if (!session.IsActive()) break;
            if (block == 1 && c.whileServed) c.whileServed(entry);
            // The ACK's block number is big-endian: block >> 8, then the low byte.
            dispatch(QByteArray("\0\4", 2) + char(block >> 8) + char(block),
                     TftpArrival::TransferPort);
        }
        EXPECT_FALSE(session.IsActive());

        switch (c.outcome) {
            case Outcome::Served:
                // With EXPECT_TRUE on == only the received size is printed on failure, not both
                // byte strings.
                EXPECT_TRUE(received == Pattern(c.servedBytes))
                    << received.size() << " bytes served";
                EXPECT_TRUE(trace.log.endsWith("Read session is completed successfully.\r\n"));
                break;
            case Outcome::Refused:
                EXPECT_TRUE(trace.packets.empty());
                EXPECT_TRUE(trace.log.endsWith(").\r\nFile is not found!\r\n"))
                    << trace.log.toStdString();
                break;
            // cut.bin leaves 188 bytes for block 2, and cut-at-block.bin leaves a full block 2 but
            // nothing for block 3. Either way the session must abort, not send a short block that
            // would end the transfer as if it were complete.
            case Outcome::Aborted:
                ASSERT_FALSE(trace.packets.empty());
                // 17 bytes: opcode 5, error code 0, "Drop session" (12 bytes) and its terminating
                // zero.
                EXPECT_EQ(trace.packets.back(), QByteArray("\0\5\0\0Drop session\0", 17));
                EXPECT_TRUE(trace.log.endsWith("Read session aborted!\r\n"))
                    << trace.log.toStdString();
                // An aborted session must not report itself as finished.
                EXPECT_FALSE(trace.events.contains("finished"));
                break;
        }
    }
}

}  // namespace
