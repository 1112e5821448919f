/*
 * Checks SqliteDB against real SQLite connections. It covers which paths Open accepts and refuses:
 * in-memory names only with create, regular files and links to them, GBK paths met in their UTF-8
 * spelling, and long paths. It also covers that a refusal leaves the folder as it was. Further
 * tests cover Execute, Query, Close, Image and the busy timeout, reading results back through the
 * raw connection with QueryValue, Files, InMemory and TableSql. CreateTable is checked for the
 * type word of every code and for the byte areas its definitions are composed in. Each test makes
 * its own SqliteDB and TempDir; one test changes the current directory and sets it back.
 */
#include "recorddb/sqlite_db.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../folder_names.h"
#include "../special_files.h"
#include "runtime/text.h"
#include "test_support.h"

namespace {

using recorddb_test::NestedFolder;
using tomato_test::FolderNames;
using recorddb_test::QueryValue;
using recorddb_test::TempDir;

namespace fs = std::filesystem;

// Every file (not folder) below a folder, as paths relative to it.
std::set<std::string> Files(const fs::path& folder) {
    // A set, so the listing comes out sorted and compares with == against an expected set whatever
    // order the iterator walks in.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders are walked but not listed, so an empty tree and a tree of empty folders both
        // give an empty set.
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).string());
    }
    return files;
}

// True when the database's main file is in memory (SQLite names no file for it).
bool InMemory(const SqliteDB& db) {
    const char* file = sqlite3_db_filename(db.Connection(), "main");
    // SQLite gives either a null pointer or an empty name for a main database with no file, so
    // both count.
    return file == nullptr || *file == '\0';
}

TEST(SqliteDBTest, InMemoryRequestsNeedCreate) {
    struct Case {
        std::string path;
        bool create;
        bool opens;
    };
    // Name matching ignores case, and "" also counts as an in-memory request, but no row opens
    // without create set.
    const Case cases[] = {
        {":memory:", true, true},   {":Memory:", true, true},   {":MEMORY:", true, true},
        {"", true, true},           {":memory:", false, false}, {":Memory:", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // Labels each failure with its case, e.g. "':Memory:' create=0".
        SCOPED_TRACE("'" + c.path + "' create=" + std::to_string(c.create));
        SqliteDB db;
        EXPECT_EQ(db.Open(c.path, c.create), c.opens);
        EXPECT_EQ(db.IsOpen(), c.opens);
        if (c.opens) {
            EXPECT_TRUE(InMemory(db));
        }
    }
    SqliteDB omitted;
    // Open with no arguments is refused as well.
    EXPECT_FALSE(omitted.Open());
}

TEST(SqliteDBTest, MissingFileIsCreatedOnlyWithCreate) {
    TempDir dir;
    const std::string path = dir.File("missing.db");
    SqliteDB db;
    EXPECT_FALSE(db.Open(path, false));
    EXPECT_FALSE(db.IsOpen());
    // A refused open leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(path));

    EXPECT_TRUE(db.Open(path, true));
    EXPECT_FALSE(InMemory(db));
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_TRUE(db.Close());
    // Opening again without create proves the file made above is a database SQLite recognises.
    EXPECT_TRUE(db.Open(path, false));  // now it exists
}

TEST(SqliteDBTest, OnlyRegularFilesAreOpenedAndNothingElseIsTouched) {
    TempDir dir;
    {
        SqliteDB db;
        ASSERT_TRUE(db.Open(dir.File("real.db"), true));
        ASSERT_TRUE(db.Execute("CREATE TABLE t (v)"));
    }
    fs::create_symlink("real.db", dir.File("link-to-real.db"));
    SqliteDB linked;
    EXPECT_TRUE(linked.Open(dir.File("link-to-real.db"), false)) << "a link to a database file is one";
    linked.Close();

    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    // Bound is asserted so that the socket really exists as one of the special files tried below.
    const tomato_test::UnixSocket unixSocket(dir.File("socket"));
    ASSERT_TRUE(unixSocket.Bound());
    fs::create_symlink("fifo", dir.File("link-to-fifo"));
    fs::create_symlink("/dev/null", dir.File("link-to-device"));
    fs::create_directory(dir.File("folder"));
    // Taken once; every refused open below must leave exactly these names.
    const std::set<std::string> names = FolderNames(dir.path());

    for (const char* name : {"fifo", "socket", "link-to-fifo", "link-to-device", "folder"}) {
        SCOPED_TRACE(name);
        const fs::file_status before = fs::symlink_status(dir.File(name));
        // Watches the FIFO on each pass, so a follow of link-to-fifo that opened it would show in
        // Stop.
        tomato_test::FifoWatch watch({dir.File("fifo")});
        SqliteDB db;
        EXPECT_FALSE(db.Open(dir.File(name), false));
        EXPECT_FALSE(watch.Stop()) << "the FIFO was opened";
        EXPECT_FALSE(db.IsOpen());
        // symlink_status compares the link itself, so a link replaced by a file would change the
        // type.
        EXPECT_EQ(fs::symlink_status(dir.File(name)).type(), before.type());
        EXPECT_EQ(FolderNames(dir.path()), names) << "no journal or other file appeared";
    }

    // The same for a FIFO under the journal's name: SQLite looks into a journal it finds, which
    // for a FIFO would mean waiting for a writer for good.
    ASSERT_EQ(::mkfifo(dir.File("real.db-journal").c_str(), 0644), 0);
    tomato_test::FifoWatch watch({dir.File("real.db-journal")});
    SqliteDB db;
    // Open alone succeeds; the journal is only looked into when a statement reads the file.
    ASSERT_TRUE(db.Open(dir.File("real.db"), false));
    EXPECT_FALSE(db.Execute("SELECT * FROM t")) << "a journal that cannot be opened";
    EXPECT_FALSE(watch.Stop()) << "the FIFO was opened";
    // The FIFO is still there, neither removed nor replaced by a real journal.
    EXPECT_TRUE(fs::is_fifo(dir.File("real.db-journal")));
}

TEST(SqliteDBTest, PathsAreGbkAndMeetTheFileSystemInItsOwnSpelling) {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "下载" / "番茄 钟";
    std::filesystem::create_directories(folder);
    // SqliteDB takes GBK paths; the folders were made in the system's UTF-8 spelling of the same
    // names.
    const std::string gbkPath = rt::Gbk((folder / "db.razezuzivu").string());
    {
        SqliteDB db;
        ASSERT_TRUE(db.Open(gbkPath, true));
        // The stored value is GBK bytes too, so it is read back and compared as rt::Gbk.
        ASSERT_TRUE(db.Execute("CREATE TABLE t (v); INSERT INTO t VALUES ('" + rt::Gbk("番茄") + "')"));
        ASSERT_TRUE(db.Close());
    }
    // The file lies in the folder the user sees, under its own name, and nowhere else.
    std::vector<std::string> files;
    // Unlike Files, this lists folders too, so a stray folder in another spelling would also show.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        files.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"下载", "下载/番茄 钟", "下载/番茄 钟/db.razezuzivu"}));

    SqliteDB db;
    ASSERT_TRUE(db.Open(gbkPath, false)) << "an existing file is found through the same GBK path";
    EXPECT_EQ(QueryValue(db.Connection(), "SELECT v FROM t"), rt::Gbk("番茄"));
}

TEST(SqliteDBTest, PathTheFileSystemCannotSpellIsRefused) {
    TempDir dir;
    // Lossy conversions would turn these into the names "?" or U+FFFD; such files must stay unused.
    std::ofstream(dir.File("?.db")) << "";
    std::ofstream(dir.File("\xEF\xBF\xBD.db")) << "";
    // Neither name is a valid GBK sequence, so it has no spelling in the file system, with or
    // without create.
    for (const std::string name : {"\xFF.db", "\x81.db"}) {
        SCOPED_TRACE(name);
        SqliteDB db;
        EXPECT_FALSE(db.Open(dir.File(name), false));
        EXPECT_FALSE(db.Open(dir.File(name), true));
        EXPECT_FALSE(db.IsOpen());
    }
    // Only the two decoys exist: nothing was made for either refused name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              2);
    // Still empty, so the "?" decoy was not opened and written as a database.
    EXPECT_EQ(std::filesystem::file_size(dir.File("?.db")), 0u);
}

// SQLite's own VFS takes database paths of up to 504 bytes (512 with the journal's suffix); the
// file system takes up to PATH_MAX - 1.
TEST(SqliteDBTest, LongPathsWorkUpToWhatTheFileSystemTakes) {
    struct Case {
        const char* unit;
        std::size_t length;
    };
    // 505 is one byte over SQLite's own limit; PATH_MAX - 1 is tried with one-byte units and with
    // "番茄", six bytes in UTF-8.
    for (const Case c : {Case{"a", 505}, Case{"番茄", 1200}, Case{"a", PATH_MAX - 1}, Case{"番茄", PATH_MAX - 1}}) {
        SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.length));
        TempDir dir;
        const fs::path folder = NestedFolder(dir.path(), c.unit, c.length, "db.razezuzivu");
        const std::string path = (folder / "db.razezuzivu").string();
        // NestedFolder pads the folders so that the full path has exactly the requested length.
        ASSERT_EQ(path.size(), c.length);
        {
            SqliteDB db;
            // The UTF-8 system path is turned into GBK, the form Open takes.
            ASSERT_TRUE(db.Open(rt::GbkFromSystemName(path), true));
            ASSERT_TRUE(db.Execute("CREATE TABLE t (v)"));
            // The transaction is left open so that the journal file exists while the folder is
            // listed.
            ASSERT_TRUE(db.Execute("BEGIN; INSERT INTO t VALUES ('" + rt::Gbk("番茄") + "')"));
            EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"db.razezuzivu", "db.razezuzivu-journal"}))
                << "the journal lies beside the database";
            ASSERT_TRUE(db.Execute("COMMIT"));
        }
        // After the commit and the close only the database remains in the whole tree; the journal
        // is gone.
        EXPECT_EQ(Files(dir.path()), std::set<std::string>{fs::relative(path, dir.path()).string()});
        SqliteDB reopened;
        ASSERT_TRUE(reopened.Open(rt::GbkFromSystemName(path), false));
        EXPECT_EQ(QueryValue(reopened.Connection(), "SELECT v FROM t"), rt::Gbk("番茄"));
    }
}

TEST(SqliteDBTest, APathTheFileSystemCannotTakeIsRefusedAndNothingIsCreated) {
    TempDir dir;
    // PATH_MAX bytes, one more than the file system takes.
    const fs::path folder = NestedFolder(dir.path(), "a", PATH_MAX, "db.razezuzivu");
    SqliteDB db;
    EXPECT_FALSE(db.Open((folder / "db.razezuzivu").string(), true));
    EXPECT_FALSE(db.IsOpen());
    // Not even part of the path was made as a file.
    EXPECT_TRUE(Files(dir.path()).empty());
}

TEST(SqliteDBTest, ALongPathIsFoundRelativeToTheCurrentDirectoryAndThroughALink) {
    TempDir dir;
    // The folder path is far over SQLite's limit, but Open gets only the short name, resolved
    // against the current directory.
    const fs::path folder = NestedFolder(dir.path(), "a", 2000, "db.razezuzivu");
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    {
        SqliteDB db;
        EXPECT_TRUE(db.Open("db.razezuzivu", true));
        EXPECT_TRUE(db.Execute("CREATE TABLE t (v)"));
    }
    // Set back so that later tests do not run inside the nested folder.
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(folder / "db.razezuzivu"));

    // A link in a long folder to a database elsewhere: the journal lies beside the database.
    fs::create_directory(dir.path() / "elsewhere");
    fs::rename(folder / "db.razezuzivu", dir.path() / "elsewhere" / "real.db");
    // The long folder now holds only a link to the file moved elsewhere.
    fs::create_symlink(dir.path() / "elsewhere" / "real.db", folder / "db.razezuzivu");
    SqliteDB linked;
    ASSERT_TRUE(linked.Open((folder / "db.razezuzivu").string(), false));
    ASSERT_TRUE(linked.Execute("BEGIN; INSERT INTO t VALUES (1)"));
    // The journal follows the link's target, so it lies beside real.db and not in the long folder.
    EXPECT_EQ(FolderNames(dir.path() / "elsewhere"), (std::set<std::string>{"real.db", "real.db-journal"}));
    EXPECT_EQ(FolderNames(folder), std::set<std::string>{"db.razezuzivu"});
    ASSERT_TRUE(linked.Execute("COMMIT"));
}

TEST(SqliteDBTest, ConnectionsOnALongPathShareTheLockAndTheBusyTimeoutWaitsForIt) {
    TempDir dir;
    const std::string path = (NestedFolder(dir.path(), "a", 1500, "db.razezuzivu") / "db.razezuzivu").string();
    SqliteDB holder;
    ASSERT_TRUE(holder.Open(path, true));
    ASSERT_TRUE(holder.Execute("CREATE TABLE t (v)"));
    EXPECT_FALSE(holder.InTransaction());
    // BEGIN IMMEDIATE takes the write lock at once, so other connections meet it on their first
    // write.
    ASSERT_TRUE(holder.Execute("BEGIN IMMEDIATE"));
    EXPECT_TRUE(holder.InTransaction());

    SqliteDB impatient;
    ASSERT_TRUE(impatient.Open(path, false));
    // With no busy timeout set, the insert fails at once on the held lock.
    EXPECT_FALSE(impatient.Execute("INSERT INTO t VALUES (1)")) << "the other connection holds the write lock";

    SqliteDB waiting;
    waiting.SetBusyTimeout(10000);  // set while closed: it holds for the connection opened later
    ASSERT_TRUE(waiting.Open(path, false));
    // The holder commits after 200 ms, well inside the waiting connection's 10000 ms timeout.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        holder.Execute("COMMIT");
    });
    EXPECT_TRUE(waiting.Execute("INSERT INTO t VALUES (2)")) << "waits until the lock is given up";
    release.join();
    EXPECT_FALSE(holder.InTransaction());
    // Only "2": the impatient connection's insert of 1 never landed.
    EXPECT_EQ(QueryValue(holder.Connection(), "SELECT group_concat(v) FROM t"), "2");
}

TEST(SqliteDBTest, OpenClosesTheOldConnectionEvenWhenItFails) {
    TempDir dir;
    SqliteDB db;
    ASSERT_TRUE(db.Open(":memory:", true));
    // No create and no such file, so it fails; the in-memory connection is gone as well.
    EXPECT_FALSE(db.Open(dir.File("nowhere.db")));
    EXPECT_FALSE(db.IsOpen());
    // A closed object refuses statements.
    EXPECT_FALSE(db.Execute("SELECT 1"));
    EXPECT_TRUE(db.Close());  // closing a closed object
}

TEST(SqliteDBTest, ExecuteReportsSQLiteOutcome) {
    SqliteDB db;
    EXPECT_FALSE(db.Execute("CREATE TABLE t (a)"));  // closed
    ASSERT_TRUE(db.Open(":memory:", true));
    // Empty SQL counts as a failure, not as a no-op success.
    EXPECT_FALSE(db.Execute(""));
    // Both statements run in one call; the count of 1 below shows the failed inserts added no row.
    EXPECT_TRUE(db.Execute("CREATE TABLE t (a); INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(db.Execute("INSERT INTO nowhere VALUES (1)"));
    EXPECT_FALSE(db.Execute("this is not SQL"));
    EXPECT_EQ(QueryValue(db.Connection(), "SELECT count(*) FROM t"), "1");
}

TEST(SqliteDBTest, TheImageOfADatabaseBuiltInMemoryIsAFileOfIt) {
    TempDir dir;
    SqliteDB db;
    // With no connection there is no image.
    EXPECT_FALSE(db.Image()) << "closed";
    ASSERT_TRUE(db.Open(":memory:", true));
    // The text is given as byte escapes and read back through hex, so the check does not depend on
    // any text conversion.
    ASSERT_TRUE(db.Execute("CREATE TABLE t (a TEXT, b INTEGER); INSERT INTO t VALUES ('\xB9\xA4\xD7\xF7', 1)"));
    const std::optional<std::string> image = db.Image();
    ASSERT_TRUE(image);
    std::ofstream(dir.File("image.db"), std::ios::binary) << *image;

    SqliteDB file;
    ASSERT_TRUE(file.Open(dir.File("image.db"), false));
    EXPECT_EQ(QueryValue(file.Connection(), "PRAGMA integrity_check"), "ok");
    // The file opens in SQLite's default rollback journal mode, like a file SQLite made itself.
    EXPECT_EQ(QueryValue(file.Connection(), "PRAGMA journal_mode"), "delete") << "an ordinary file";
    // Four bytes as hex, then b's value 1 appended: "B9A4D7F71".
    EXPECT_EQ(QueryValue(file.Connection(), "SELECT hex(a) || b FROM t"), "B9A4D7F71");
    EXPECT_TRUE(file.Execute("INSERT INTO t VALUES ('more', 2)"));
    EXPECT_EQ(QueryValue(file.Connection(), "SELECT count(*) FROM t"), "2");
}

TEST(SqliteDBTest, QueryOnAClosedObjectOrEmptySqlIsInert) {
    SqliteDB db;
    SqliteDataset closed = db.Query("SELECT 1");
    EXPECT_FALSE(closed.IsUsable());
    EXPECT_FALSE(closed.Run());
    ASSERT_TRUE(db.Open(":memory:", true));
    SqliteDataset empty = db.Query("");
    EXPECT_FALSE(empty.Run());
    SqliteDataset bad = db.Query("SELECT * FROM nowhere");
    EXPECT_FALSE(bad.Run());
    // A failed Run leaves no rows.
    EXPECT_EQ(bad.RowCount(), 0);
    SqliteDataset good = db.Query("SELECT 1");
    EXPECT_TRUE(good.Run());
    // Closing the dataset finalizes its statement.
    EXPECT_TRUE(good.Close());
}

TEST(SqliteDBTest, CloseWithAnUnfinalizedDatasetReportsBusy) {
    SqliteDB db;
    ASSERT_TRUE(db.Open(":memory:", true));
    SqliteDataset open = db.Query("SELECT 1");
    ASSERT_TRUE(open.Run());
    // Close reports failure because a statement is still unfinalized.
    EXPECT_FALSE(db.Close());
    EXPECT_FALSE(db.IsOpen());  // forgotten all the same
    // Closing an object that is already closed succeeds.
    EXPECT_TRUE(db.Close());
    // The statement still works and finalizes cleanly; the connection goes with it.
    EXPECT_TRUE(open.Run());
    EXPECT_EQ(open.RowCount(), 1);
    EXPECT_TRUE(open.Close());
}

// The CREATE TABLE text SQLite keeps for a table.
std::string TableSql(const SqliteDB& db, const std::string& table) {
    // The table name is pasted into the SQL as is; the tests below expect "<error>" for a table
    // that was not created.
    return QueryValue(db.Connection(), "SELECT sql FROM sqlite_master WHERE name = '" + table + "'");
}

// One case: a type code, a length, and the column item expected in SQLite's stored CREATE TABLE
// text.
struct TypeWordCase {
    int code;
    int length;
    const char* item;
};

// Lets gtest print a failing case readably instead of as raw bytes.
void PrintTo(const TypeWordCase& c, std::ostream* os) {
    *os << "code " << c.code << ", length " << c.length << " -> " << c.item;
}

class CreateTableTypeWordTest : public ::testing::TestWithParam<TypeWordCase> {};

TEST_P(CreateTableTypeWordTest, MapsTheTypeCodeToItsWord) {
    const TypeWordCase& c = GetParam();
    SqliteDB db;
    ASSERT_TRUE(db.Open(":memory:", true));
    // The single-definition overload; its whole column list is this one item.
    ASSERT_TRUE(db.CreateTable("t", SqliteFieldInfo{"c", c.code, c.length}));
    EXPECT_EQ(TableSql(db, "t"), std::string("CREATE TABLE t (") + c.item + ")");
}

// Every code of the mapping, with a length (which only the text codes use) and without.
const TypeWordCase kTypeWordCases[] = {
    {INT_MIN, 0, "c NONE"},
    {-2, 0, "c NONE"},
    {-2, 50, "c NONE"},
    {-1, 0, "c INTEGER PRIMARY KEY"},
    {-1, 50, "c INTEGER PRIMARY KEY"},
    {0, 0, "c"},
    {0, 50, "c"},
    {1, 0, "c INTEGER"},
    {2, 0, "c INTEGER"},
    {3, 0, "c INTEGER"},
    {3, 50, "c INTEGER"},
    {4, 0, "c INTEGER"},
    {5, 0, "c NUMERIC"},
    {6, 50, "c NUMERIC"},
    {7, 0, "c INTEGER"},
    {8, 0, "c TEXT"},
    {8, 255, "c TEXT(255)"},
    {8, -4, "c TEXT"},
    {9, 0, "c NONE"},
    {9, 50, "c NONE"},
    {10, 0, "c TEXT"},
    {10, 50, "c TEXT(50)"},
    {11, 0, "c BLOB"},
    {11, 50, "c BLOB"},
    {12, 0, "c TEXT"},
    {12, 1, "c TEXT(1)"},
    {13, 0, "c NONE"},
    {13, 50, "c NONE"},
    {100, 0, "c NONE"},
};

INSTANTIATE_TEST_SUITE_P(EveryCode, CreateTableTypeWordTest, ::testing::ValuesIn(kTypeWordCases),
                         [](const ::testing::TestParamInfo<TypeWordCase>& info) {
                             // Test names may not contain '-', so negatives get "m", e.g. code -2,
                             // length 50 gives "code_m2_len_50"; long long keeps -INT_MIN from
                             // overflowing.
                             const auto n = [](long long v) { return (v < 0 ? "m" : "") + std::to_string(v < 0 ? -v : v); };
                             return "code_" + n(info.param.code) + "_len_" + n(info.param.length);
                         });

TEST(SqliteDBTest, CreateTableJoinsNamedItemsOfAnArray) {
    SqliteDB db;
    ASSERT_TRUE(db.Open(":memory:", true));
    // The array overload: -1 gives INTEGER PRIMARY KEY, and 10 with length 50 gives TEXT(50).
    const SqliteFieldInfo example[] = {{"id", -1, 0}, {"name", 10, 50}, {"n", 3, 0}};
    ASSERT_TRUE(db.CreateTable("t", example));
    EXPECT_EQ(TableSql(db, "t"), "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT(50), n INTEGER)");

    // An unnamed item is skipped without leaving an empty slot or a stray comma, whether in the
    // middle or last.
    const std::vector<SqliteFieldInfo> gap = {{"a", 3, 0}, {"", 3, 0}, {"b", 0, 0}};
    ASSERT_TRUE(db.CreateTable("u", gap));
    EXPECT_EQ(TableSql(db, "u"), "CREATE TABLE u (a INTEGER, b)");

    const std::vector<SqliteFieldInfo> lastSkipped = {{"a", 3, 0}, {"", 3, 0}};
    ASSERT_TRUE(db.CreateTable("v", lastSkipped));
    EXPECT_EQ(TableSql(db, "v"), "CREATE TABLE v (a INTEGER)");
}

TEST(SqliteDBTest, CreateTableRefusals) {
    SqliteDB db;
    const SqliteFieldInfo one{"a", 3, 0};
    EXPECT_FALSE(db.CreateTable("t", one));  // closed
    ASSERT_TRUE(db.Open(":memory:", true));
    EXPECT_FALSE(db.CreateTable("", one));
    EXPECT_FALSE(db.CreateTable("t", SqliteFieldInfo{"", 3, 0}));
    // An empty array is refused.
    EXPECT_FALSE(db.CreateTable("t", std::span<const SqliteFieldInfo>()));
    const std::vector<SqliteFieldInfo> unnamed = {{"", 3, 0}, {"", 10, 5}};
    EXPECT_FALSE(db.CreateTable("t", unnamed));  // runs with an empty list, which SQLite rejects
    ASSERT_TRUE(db.CreateTable("t", one));
    // A table that already exists makes the statement fail.
    EXPECT_FALSE(db.CreateTable("t", one));  // exists already
}

// Definitions at the edges of the areas they are composed in (each counting the terminating NUL):
// an item of an array has 200 bytes; a single definition is the whole column list (2000 bytes);
// the statement "CREATE TABLE t (...)" has 2000 bytes, 17 of them taken around the list.
TEST(SqliteDBTest, CreateTableRefusesWhatDoesNotFitItsAreaAndNeverCuts) {
    struct Case {
        const char* what;
        bool single;                     // one definition, else an array of them
        std::vector<std::size_t> names;  // length of each column name (code 0: the item is the name)
        bool created;
    };
    // Limits: a name plus its NUL fits an item's 200 bytes up to 199; a list fits the statement up
    // to 2000 - 17 - 1 = 1982. Nine names of 199 plus 173, with nine ", " separators, give 1791 +
    // 173 + 18 = 1982.
    const Case cases[] = {
        {"single of 199", true, {199}, true},
        {"single of 200, over an array item's area", true, {200}, true},
        {"single of 1000", true, {1000}, true},
        {"single filling the statement's area", true, {1982}, true},
        {"single one byte over the statement's area", true, {1983}, false},
        {"single filling the list's area", true, {1999}, false},
        {"single over the list's area", true, {2000}, false},
        {"array item of 199", false, {199}, true},
        {"array item of 200", false, {200}, false},
        {"array item of 200 after one that fits", false, {10, 200}, false},
        {"array filling the statement's area", false, {199, 199, 199, 199, 199, 199, 199, 199, 199, 173}, true},
        {"array one byte over the statement's area", false, {199, 199, 199, 199, 199, 199, 199, 199, 199, 174}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SqliteDB db;
        ASSERT_TRUE(db.Open(":memory:", true));
        std::vector<SqliteFieldInfo> fields;
        std::string list;
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            // Each column name is one letter repeated to its length ('a' first, then 'b'...), and
            // code 0 makes the item the bare name.
            fields.push_back({std::string(c.names[i], static_cast<char>('a' + i)), 0, 0});
            // Built the same way CreateTable should join items, so a created table's text must
            // equal it exactly.
            list += (i == 0 ? "" : ", ") + fields.back().name;
        }
        const bool created = c.single ? db.CreateTable("t", fields.front()) : db.CreateTable("t", fields);
        EXPECT_EQ(created, c.created);
        // A refused definition makes no table at all rather than one with a cut column list.
        EXPECT_EQ(TableSql(db, "t"), c.created ? "CREATE TABLE t (" + list + ")" : "<error>");
    }
}

}  // namespace
