// Files that come into being whole: a file made whole under a free name, unnamed until it is
// complete or (where the file system has no unnamed files) under a name of its own, and a move to
// a free name that never replaces a file.
#include "runtime/files.h"
#include "runtime/text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "../../file_size_limit.h"
#include "../../folder_names.h"
#include "../../nested_folder.h"

namespace {

// While set, the system answers an open with O_TMPFILE as a file system without unnamed files
// does (NTFS, exFAT, NFS). The test program links with --wrap=open.
bool g_noUnnamedFiles = false;
int g_unnamedRefused = 0;

}  // namespace

extern "C" {
int __real_open(const char* path, int flags, ...);

int __wrap_open(const char* path, int flags, ...)
{
    ::mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<::mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (g_noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
        ++g_unnamedRefused;
        errno = EOPNOTSUPP;
        return -1;
    }
    return __real_open(path, flags, mode);
}
}

namespace rt {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "rt-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "下载");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // A path below the test's folder: as the file system spells it, and as GBK for the calls.
    fs::path Native(const std::string& name) const { return dir_ / "下载" / name; }
    std::string Path(const std::string& name) const { return Gbk(Native(name).string()); }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(Native(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
};

// A file of a few pages with every byte value, as a database image has them.
std::string Image()
{
    std::string bytes;
    for (int i = 0; i < 3 * 4096; ++i) bytes += static_cast<char>(i * 7 % 256);
    return bytes;
}

// Both ways a file comes into being: unnamed and then named, and, where the file system has no
// unnamed files, under a name of its own first.
class WholeFileTest : public FilesTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        g_noUnnamedFiles = GetParam();
        g_unnamedRefused = 0;
    }
    void TearDown() override
    {
        EXPECT_EQ(g_unnamedRefused > 0, GetParam()) << "the way asked for was taken";
        g_noUnnamedFiles = false;
        FilesTest::TearDown();
    }
};

TEST_P(WholeFileTest, TheFileIsMadeWholeAndNothingElseIsLeft)
{
    const ::mode_t mask = ::umask(022);
    EXPECT_EQ(CreateWholeFile(Path("番茄.db"), Image()), NewNameResult::Done);
    ::umask(mask);
    EXPECT_EQ(Read("番茄.db"), Image());
    EXPECT_EQ(fs::hard_link_count(Native("番茄.db")), 1u);
    EXPECT_EQ(tomato_test::FolderNames(Native("")), std::set<std::string>{"番茄.db"});
    struct stat info {};
    ASSERT_EQ(::stat(Native("番茄.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "the permissions SQLite gives a file it creates";

    EXPECT_EQ(CreateWholeFile(Path("empty"), ""), NewNameResult::Done);
    EXPECT_EQ(Read("empty"), "");
}

TEST_P(WholeFileTest, AFileOfThatNameIsNeverReplaced)
{
    Write("db", "the user's tomatoes");
    fs::create_symlink(Native("db"), Native("link"));
    fs::create_symlink(Native("nowhere"), Native("dangling"));
    fs::create_directory(Native("folder"));
    for (const char* name : {"db", "link", "dangling", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CreateWholeFile(Path(name), Image()), NewNameResult::Taken);
    }
    EXPECT_EQ(Read("db"), "the user's tomatoes");
    EXPECT_FALSE(fs::exists(Native("nowhere"))) << "a link is not followed to make a file";
    EXPECT_TRUE(fs::is_empty(Native("folder")));
    EXPECT_EQ(tomato_test::FolderNames(Native("")), (std::set<std::string>{"db", "link", "dangling", "folder"})) << "nothing left";
}

TEST_P(WholeFileTest, WhatCannotBeMadeLeavesNothing)
{
    Write("blocker", "a file, not a folder");
    EXPECT_EQ(CreateWholeFile(Path("missing/x.db"), Image()), NewNameResult::Failed);
    EXPECT_EQ(CreateWholeFile(Path("blocker/x.db"), Image()), NewNameResult::Failed);
    EXPECT_EQ(CreateWholeFile(Gbk(dir_.string()) + "/\xFF.db", Image()), NewNameResult::Failed) << "cannot be spelled";
    EXPECT_EQ(CreateWholeFile("", Image()), NewNameResult::Failed);
    {
        // No room for the bytes: the file is not made at all, rather than made short.
        const tomato_test::FileSizeLimit limit(4096);
        EXPECT_EQ(CreateWholeFile(Path("big.db"), Image()), NewNameResult::Failed);
    }
    EXPECT_EQ(tomato_test::FolderNames(Native("")), std::set<std::string>{"blocker"});
    EXPECT_EQ(tomato_test::FolderNames(dir_), std::set<std::string>{"下载"});
}

INSTANTIATE_TEST_SUITE_P(Ways, WholeFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "NamedFirst" : "Unnamed");
                         });

TEST_F(FilesTest, MoveToNewNameNeverReplacesAFile)
{
    Write("new", "built");
    EXPECT_EQ(MoveToNewName(Path("new"), Path("db")), NewNameResult::Done);
    EXPECT_FALSE(fs::exists(Native("new")));
    EXPECT_EQ(Read("db"), "built");

    Write("second", "built later");
    EXPECT_EQ(MoveToNewName(Path("second"), Path("db")), NewNameResult::Taken);
    EXPECT_EQ(Read("db"), "built");
    EXPECT_EQ(Read("second"), "built later") << "left where it was";

    // A name taken by a link that leads nowhere is taken all the same.
    fs::create_symlink(Native("nowhere"), Native("link"));
    EXPECT_EQ(MoveToNewName(Path("second"), Path("link")), NewNameResult::Taken);
    EXPECT_FALSE(fs::exists(Native("nowhere")));

    EXPECT_EQ(MoveToNewName(Path("missing"), Path("other")), NewNameResult::Failed);
    EXPECT_FALSE(fs::exists(Native("other")));
}

TEST_F(FilesTest, PathsUpToTheSystemsLimitWork)
{
    const fs::path folder = tomato_test::NestedFolder(dir_ / "long", "番茄", PATH_MAX - 1, "db.razezuzivu");
    const std::string target = Gbk((folder / "db.razezuzivu").string());
    EXPECT_EQ(CreateWholeFile(target, Image()), NewNameResult::Done);
    EXPECT_EQ(tomato_test::FolderNames(folder), std::set<std::string>{"db.razezuzivu"});
    EXPECT_EQ(MoveToNewName(target, target + "x"), NewNameResult::Failed) << "one byte too long";
    EXPECT_EQ(MoveToNewName(target, Gbk((folder / "db.razezuzivX").string())), NewNameResult::Done);
    EXPECT_EQ(tomato_test::FolderNames(folder), std::set<std::string>{"db.razezuzivX"});
}

}  // namespace
}  // namespace rt
