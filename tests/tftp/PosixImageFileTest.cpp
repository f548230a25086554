// The file side of name confinement, on a real folder with symbolic links.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "upgrade/tftp/PosixImageFile.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(PosixImageFile, OpensRegularFilesUnderTheRootOnly) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path base = tmp.path().toStdString();
    const fs::path root = base / "root";
    fs::create_directories(root / "sub");
    fs::create_directories(base / "outside");
    WriteFile(root / "fw.bin", "firmware");
    WriteFile(root / "sub" / "inner.bin", "inner");
    WriteFile(base / "outside" / "secret", "secret");
    fs::create_symlink("fw.bin", root / "inlink");
    fs::create_symlink(root / "sub", root / "absolute-in");
    fs::create_symlink(base / "outside" / "secret", root / "outlink");
    fs::create_symlink("../outside", root / "outdir");
    fs::create_symlink(root, base / "rootlink");

    struct Case {
        fs::path root;
        const char* name;
        bool opens;
    } cases[] = {
        {root, "fw.bin", true},
        {root, "sub/inner.bin", true},
        {root, "inlink", true},
        {root, "absolute-in/inner.bin", true},
        {base / "rootlink", "fw.bin", true},
        {root, "outlink", false},
        {root, "outdir/secret", false},
        {root, "sub", false},
        {root, "", false},
        {root, "missing.bin", false},
        {root, "sub/../../outside/secret", false},
    };
    for (const Case& c : cases) {
        PosixImageFile file;
        EXPECT_EQ(file.Open(c.root.string(), c.name), c.opens) << c.name;
        EXPECT_EQ(file.IsOpen(), c.opens) << c.name;
    }
}

TEST(PosixImageFile, ReadsWholeBlocksUntilTheEnd) {
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString();
    WriteFile(fs::path(root) / "fw.bin", std::string(1000, 'x'));
    PosixImageFile file;
    ASSERT_TRUE(file.Open(root, "fw.bin"));
    EXPECT_EQ(file.Size(), 1000);
    uint8_t buffer[512];
    EXPECT_EQ(file.Read(buffer, 512), 512);
    EXPECT_EQ(file.Read(buffer, 512), 488);
    EXPECT_EQ(file.Read(buffer, 512), 0);
    file.Close();
    EXPECT_EQ(file.Read(buffer, 512), -1);
}

}  // namespace
