// The database file: creation and opening at start, the info rows, the recording of tomatoes and
// what the user sees when the file cannot be used.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "../database_file.h"
#include "../file_size_limit.h"
#include "../folder_names.h"
#include "../special_files.h"
#include "../nested_folder.h"
#include "app_fixture.h"
#include "globals.h"
#include "recorddb/sqlite_db.h"
#include "runtime/messagebox.h"
#include "runtime/text.h"
#include "session_end.h"
#include "storage.h"

namespace apptest {
namespace {

namespace fs = std::filesystem;

// The exact text SQLite keeps in sqlite_master for the tomato table; the first-start test compares
// it character for character, so any change to the build's CREATE statement, even in spacing or a
// column type, fails there.
const char* const kTomatoSchema =
    "CREATE TABLE tomato (id INTEGER PRIMARY KEY, created TEXT, classname TEXT(512), title TEXT, year INTEGER, "
    "month INTEGER, day INTEGER, state INTEGER, net INTEGER)";
// Because id is an INTEGER PRIMARY KEY, rows get ids in insertion order; the tests read "the row
// after the first ten" and "the lower id answers" through this order.
const char* const kInfoSchema = "CREATE TABLE info (id INTEGER PRIMARY KEY, subject TEXT(50), value TEXT(255))";

// The info rows of a new file after its first start: id, subject, value.
const std::vector<std::tuple<int, std::string, std::string>> kFirstStartRows{
    {1, "db_ver", "1.0"},    {2, "integral", "0"},         {3, "goodtomato", "0"}, {4, "badtomato", "0"},
    {5, "alertwave", "1"},   {6, "clickListToStart", "0"}, {7, "tag_top", "0"},    {8, "tag_left", "0"},
    {9, "note", "0"},        {10, "showPBar", "0"},
};

// Turns the fixture's info rows into tuples comparable with kFirstStartRows. A NULL value becomes
// the text "<NULL>", so a NULL and an empty text compare unequal and show differently in a
// failure, e.g. {9, note, NULL} becomes {9, "note", "<NULL>"}.
std::vector<std::tuple<int, std::string, std::string>> Rows(const std::vector<InfoRow>& rows) {
    std::vector<std::tuple<int, std::string, std::string>> result;
    for (const InfoRow& row : rows) {
        result.emplace_back(static_cast<int>(row.id), row.subject, row.value.value_or("<NULL>"));
    }
    return result;
}

// Builds the info subject under which a category's count is kept: "count_" followed by G of the
// UTF-8 name, the same form the program's rows are compared against below.
std::string CountSubject(std::string_view categoryUtf8) {
    return "count_" + G(categoryUtf8);
}

class StorageTest : public AppFixture {
protected:
    // A started program whose file holds the ten rows of a first start, with 工作 chosen.
    void StartWithCategory(int index = 1) {
        // Index 1 is the category the recording tests expect as 工作; callers pass 2 or 3 to record
        // under another category, and the recording takes its classname from this choice.
        StartProgram();
        Comp("CategoryCombo").SetCurrentIndex(index);
    }
    std::vector<std::string> BoxCaptions() const {
        std::vector<std::string> captions;
        for (const ShownBox& box : boxes) captions.push_back(U8(box.caption));
        return captions;
    }
};

TEST_F(StorageTest, FirstStartBuildsTheFileWithItsSchemaAndTenInfoRows) {
    StartProgram();

    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_TRUE(exitCodes.empty());
    // The database path is the program directory plus the fixed file name db.razezuzivu; later
    // tests that change the directory rely on the same name.
    EXPECT_EQ(g_dbPath, Dir() + "/db.razezuzivu");
    std::vector<SqlRow> schema = Sql("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
    // Exactly two objects: an index, view or extra table added by the build would raise the count
    // and fail here before the schema texts are compared.
    ASSERT_EQ(schema.size(), 2u) << "no index or other object besides the two tables";
    EXPECT_EQ(schema[0], (SqlRow{"table", "tomato", kTomatoSchema}));
    EXPECT_EQ(schema[1], (SqlRow{"table", "info", kInfoSchema}));
    EXPECT_EQ(Rows(InfoRows()), kFirstStartRows);
    EXPECT_TRUE(TomatoRows().empty());
    // With no tomato row there is no last end to read, so the day number stays at zero.
    EXPECT_EQ(g_lastEnd.days, 0.0);
    // A journal left beside the file would mean the build's transaction did not finish.
    EXPECT_FALSE(fs::exists(DbPath() + "-journal"));
}

TEST_F(StorageTest, SecondStartOpensTheFileAndAddsNothing) {
    StartProgram();
    // Ending without a close keeps the close's own writes (it saves the settings) out of the bytes
    // taken next.
    EndProcess();  // the first run ends without a close attempt
    // The whole file is compared after the second start, so even a header change caused by a write
    // would show.
    const std::string before = FileBytes(DbPath());
    // Clears the boxes and exit codes of the first run so the checks below see only the second
    // start.
    ClearRecords();

    StartProgram();

    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(Rows(InfoRows()), kFirstStartRows);
    EXPECT_EQ(Sql("SELECT count(*) FROM sqlite_master"), (std::vector<SqlRow>{{"2"}}));
    EXPECT_EQ(FileBytes(DbPath()), before) << "a start that only reads changes nothing in the file";
}

TEST_F(StorageTest, InfoReadsAreExactAndAddAMissingSubjectOnce) {
    StartProgram();
    EndProcess();
    // Changes from outside: a subject differing only in case, a duplicate, a NULL value.
    ExecSql("UPDATE info SET subject='Alertwave' WHERE subject='alertwave'");
    // A second badtomato row gets id 11 with value 99; the read below must take id 4's "0".
    ExecSql("INSERT INTO info(subject, value) VALUES('badtomato', '99')");
    // A NULL value must read as the empty text and must not cause a new row.
    ExecSql("UPDATE info SET value=NULL WHERE subject='note'");

    StartProgram();

    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    // Loading the settings added alertwave anew with "0" (its first read gave the empty text, so
    // the box is unchecked); the NULL memo read as the empty text and added nothing.
    const std::vector<InfoRow> rows = InfoRows();
    // Twelve rows: the ten of the first start, the duplicate badtomato (id 11) and the alertwave
    // added anew (id 12).
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(Rows({rows.back()}), (std::vector<std::tuple<int, std::string, std::string>>{{12, "alertwave", "0"}}));
    EXPECT_FALSE(Comp("AlertSoundCheck").Checked());
    EXPECT_EQ(Comp("NoteEdit").Content(), "");
    EXPECT_EQ(ReadInfoValue("badtomato"), "0") << "the row with the lower id answers";
    EXPECT_EQ(ReadInfoValue("alertwave"), "0");
    EXPECT_EQ(ReadInfoValue("note"), "");
    EXPECT_EQ(InfoRows().size(), 12u);

    // The first read of a missing subject stores "0" but returns the empty text; the second read
    // returns that stored "0", and the row count goes from 12 to 13.
    EXPECT_EQ(ReadInfoValue("no_such_subject"), "") << "a missing subject reads as the empty text";
    EXPECT_EQ(ReadInfoValue("no_such_subject"), "0") << "and then as the 0 just stored";
    EXPECT_EQ(InfoRows().size(), 13u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(StorageTest, SubjectWithApostropheIsFoundAndCounted) {
    StartProgram();
    // The quote must be escaped in every statement: two increments ending at "2" show that the
    // insert and the later lookup hit the same row.
    EXPECT_TRUE(IncrementCategoryCount("it's"));
    EXPECT_TRUE(IncrementCategoryCount("it's"));
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(InfoValue("count_it's"), "2");
    // Each quote is doubled: "a'b''c" holds three quotes and becomes "a''b''''c".
    EXPECT_EQ(app::SqlStringBody("a'b''c"), "a''b''''c");
}

TEST_F(StorageTest, LastEndIsTheCreatedValueOfTheHighestIdAndSurvivesARestart) {
    StartProgram();
    AddTomatoRow(rt::MakeDateTime(2026, 3, 8, 9, 0, 0), 1);
    // The second row has the older date but the higher id; the last end must follow the id, not
    // the latest date.
    AddTomatoRow(rt::MakeDateTime(2026, 3, 1, 9, 0, 0), 2);  // older, but recorded last
    EndProcess();
    StartProgram();
    EXPECT_EQ(g_lastEnd, rt::MakeDateTime(2026, 3, 1, 9, 0, 0));
}

TEST_F(StorageTest, CreatedIsStoredAsTheTextOfTheDayNumber) {
    SetNow(2025, 1, 1, 12, 0, 0);
    StartWithCategory();
    RecordGoodTomato();

    const std::vector<TomatoRow> rows = TomatoRows();
    ASSERT_EQ(rows.size(), 1u);
    // created holds the day number of the moment as text; noon makes the fraction .5.
    EXPECT_EQ(rows[0].created, "45658.5");
    EndProcess();
    StartProgram();
    // The next start parses the text back to the same double, so the value survives a restart
    // exactly.
    EXPECT_EQ(g_lastEnd.days, 45658.5);
}

TEST_F(StorageTest, CloseDatabaseTwiceChangesNothing) {
    StartProgram();
    CloseDatabase();
    CloseDatabase();
    // The second close must see the connection already closed and do nothing, showing no box.
    EXPECT_FALSE(g_db->IsOpen());
    EXPECT_TRUE(boxes.empty());
}

// --- recording ---------------------------------------------------------------------------

struct RecordingCase {
    const char* name;
    // Only the characters 'G' and 'B' are expected; any other character is recorded as a bad
    // tomato by the loop.
    const char* sequence;  // G good, B bad, recorded in this order in the category 工作
    const char* good;
    const char* bad;
    const char* integral;
    // nullopt when no category row should exist: only good tomatoes create or raise the category
    // count.
    std::optional<std::string> categoryCount;
    friend void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.name; }
};

class RecordingTest : public StorageTest, public testing::WithParamInterface<RecordingCase> {};

TEST_P(RecordingTest, CountersPointsAndCategoryRows) {
    const RecordingCase& c = GetParam();
    StartWithCategory();
    std::vector<int> states;
    for (const char* step = c.sequence; *step != '\0'; ++step) {
        // Each recording happens at a new moment, so the check of g_lastEnd against Now() proves
        // it is set by every recording.
        AdvanceSeconds(1800);
        if (*step == 'G') {
            RecordGoodTomato();
            states.push_back(1);
        } else {
            RecordBadTomato();
            states.push_back(2);
        }
        EXPECT_EQ(g_lastEnd, Now());
    }

    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(InfoValue("goodtomato"), c.good);
    EXPECT_EQ(InfoValue("badtomato"), c.bad);
    EXPECT_EQ(InfoValue("integral"), c.integral);
    // InfoValue gives nullopt when no row has the subject, which is what the bad-only case
    // expects.
    EXPECT_EQ(InfoValue(CountSubject("工作")), c.categoryCount);
    // The category row comes right after the ten rows of the first start.
    if (c.categoryCount) {
        // Index 10 is the eleventh row, the first one after the ten rows of a first start.
        EXPECT_EQ(InfoRows()[10].subject, CountSubject("工作"));
    } else {
        EXPECT_EQ(InfoRows().size(), 10u);
    }

    const std::vector<TomatoRow> rows = TomatoRows();
    ASSERT_EQ(rows.size(), states.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // Ids run 1, 2, 3 in the order of the recordings; state 1 marks a good tomato and 2 a bad
        // one.
        EXPECT_EQ(rows[i].id, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(rows[i].state, states[i]);
        EXPECT_EQ(rows[i].classname, G("工作"));
        EXPECT_EQ(rows[i].title, "") << "the empty text, not NULL";
        EXPECT_TRUE(rows[i].netIsNull);
        // Every step expects the same date 2026-03-09, so the sequences of up to four half-hour
        // steps must stay within one day of the fixture's clock.
        EXPECT_EQ(rows[i].year, 2026);
        EXPECT_EQ(rows[i].month, 3);
        EXPECT_EQ(rows[i].day, 9);
    }
}

// Points: a good tomato adds 1, a bad one subtracts 5. BadGoodBadGood gives -5+1-5+1 = -8 and
// GoodThenBad 1-5 = -4; the category count counts goods only, so OneBad has no row.
INSTANTIATE_TEST_SUITE_P(
    Sequences, RecordingTest,
    testing::Values(RecordingCase{"OneGood", "G", "1", "0", "1", "1"},
                    RecordingCase{"TwoGood", "GG", "2", "0", "2", "2"},
                    RecordingCase{"OneBad", "B", "0", "1", "-5", std::nullopt},
                    RecordingCase{"GoodThenBad", "GB", "1", "1", "-4", "1"},
                    RecordingCase{"BadGoodBadGood", "BGBG", "2", "2", "-8", "2"}),
    [](const testing::TestParamInfo<RecordingCase>& info) { return std::string(info.param.name); });

TEST_F(StorageTest, RecordingTakesTheMomentOfRecordingAlsoAfterMidnight) {
    // One second before midnight; the start happens on 31 March and the answer on 1 April.
    SetNow(2026, 3, 31, 23, 59, 59);
    StartWithCategory(2);  // 阅读
    AdvanceSeconds(1);     // the question was answered after midnight
    RecordBadTomato();

    const std::vector<TomatoRow> rows = TomatoRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].classname, G("阅读"));
    // Year, month and day come from the moment of recording, not from the start, so all three roll
    // over.
    EXPECT_EQ(std::tie(rows[0].year, rows[0].month, rows[0].day), std::make_tuple(2026LL, 4LL, 1LL));
    EXPECT_EQ(rows[0].createdDays, rt::MakeDateTime(2026, 4, 1).days);
    EXPECT_EQ(g_lastEnd, rt::MakeDateTime(2026, 4, 1));
}

TEST_F(StorageTest, CategoryCountReadsItsStoredTextAsAnInteger) {
    struct Case {
        const char* stored;
        const char* next;
    };
    // The stored text is read by its leading integer: "" and "abc" read as 0, "  7" skips its
    // spaces to 7, "12abc" stops at 12, and 2147483647 plus one gives 2147483648, so the count is
    // not kept in 32 bits.
    const Case cases[] = {
        {"", "1"}, {"abc", "1"}, {"  7", "8"}, {"-3", "-2"}, {"12abc", "13"}, {"2147483647", "2147483648"},
    };
    StartWithCategory();
    // The first recording creates the row so that each UPDATE below has a row to change.
    RecordGoodTomato();  // adds the row
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ExecSql("UPDATE info SET value='" + std::string(c.stored) + "' WHERE subject='" + CountSubject("工作") + "'");
        RecordGoodTomato();
        EXPECT_EQ(InfoValue(CountSubject("工作")), c.next);
    }
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    // Still eleven rows: every case raised the one existing row instead of adding another.
    EXPECT_EQ(InfoRows().size(), 11u);
}

TEST_F(StorageTest, ATomatoRowThatCannotBeInsertedLeavesNoneOfTheRecording) {
    // The trigger goes in between two runs: a schema changed behind an open connection's back
    // would make its next prepared insert fail by itself.
    StartProgram();
    EndProcess();
    // The trigger refuses every tomato insert; the counters updated earlier in the same recording
    // must roll back with it.
    ExecSql("CREATE TRIGGER refuse BEFORE INSERT ON tomato BEGIN SELECT RAISE(ABORT, 'refused'); END");
    StartWithCategory();
    AdvanceSeconds(60);

    RecordGoodTomato();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].message), "保存番茄时钟失败");
    EXPECT_EQ(U8(boxes[0].caption), "发生意外");
    // 0x10 is the flag value every error box in these tests carries.
    EXPECT_EQ(boxes[0].flags, 0x10);
    // The counters and the category count ran (no box of theirs), and went with the rollback.
    EXPECT_TRUE(TomatoRows().empty());
    EXPECT_EQ(Rows(InfoRows()), kFirstStartRows);
    // The last end is set to the recording's moment even though nothing of the recording was
    // saved.
    EXPECT_EQ(g_lastEnd, Now());
    EXPECT_TRUE(exitCodes.empty());
}

struct CounterFailureCase {
    const char* name;
    // The trigger below refuses an update of the info row with exactly this subject.
    const char* refusedSubject;  // an update of this info row is refused
    bool good;
    // The boxes expected, in order; each names the statement that failed.
    std::vector<std::string> messages;
    friend void PrintTo(const CounterFailureCase& c, std::ostream* os) { *os << c.name; }
};

class CounterFailureTest : public StorageTest, public testing::WithParamInterface<CounterFailureCase> {};

TEST_P(CounterFailureTest, EachFailedStatementShowsItsMessageAndNothingOfTheRecordingStays) {
    const CounterFailureCase& c = GetParam();
    StartWithCategory();
    // The category row must exist before the restart, so the CategoryCount case reaches an UPDATE
    // on which the BEFORE UPDATE trigger fires, not an INSERT.
    RecordGoodTomato();  // the category row exists from here on
    EndProcess();
    ExecSql(std::string("CREATE TRIGGER refuse BEFORE UPDATE ON info WHEN old.subject='") + c.refusedSubject +
            "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    StartWithCategory();
    // Taken after the restart, so it holds the first recording; the check below expects exactly
    // these rows back.
    const auto before = InfoRows();

    c.good ? RecordGoodTomato() : RecordBadTomato();

    EXPECT_EQ(BoxMessages(), c.messages);
    for (const ShownBox& box : boxes) {
        EXPECT_EQ(U8(box.caption), "发生意外");
        EXPECT_EQ(box.flags, 0x10);
    }
    // The other steps ran (the boxes show no failure of theirs) and went with the rollback.
    EXPECT_EQ(TomatoRows().size(), 1u);
    EXPECT_EQ(InfoRows(), before);
    EXPECT_EQ(g_lastEnd, Now());
    EXPECT_TRUE(exitCodes.empty());
}

// The same integral row gives different messages by the recording: GoodPoints fails with the
// tomato message, BadPoints with the points message, as listed in each case.
INSTANTIATE_TEST_SUITE_P(
    Statements, CounterFailureTest,
    testing::Values(CounterFailureCase{"GoodCounter", "goodtomato", true, {"保存番茄时钟失败"}},
                    CounterFailureCase{"GoodPoints", "integral", true, {"保存番茄时钟失败"}},
                    CounterFailureCase{"BadCounter", "badtomato", false, {"保存番茄时钟失败"}},
                    CounterFailureCase{"BadPoints", "integral", false, {"保存积分时钟失败"}},
                    CounterFailureCase{"CategoryCount", "count_\xB9\xA4\xD7\xF7", true, {"保存配置失败"}}),
    [](const testing::TestParamInfo<CounterFailureCase>& info) { return std::string(info.param.name); });

TEST_F(StorageTest, AWriteLockHeldPastTheBusyTimeoutMakesEveryWriteFailVisibly) {
    // A short busy timeout keeps the seven blocked statements from taking long.
    app::SetBusyTimeoutForTest(100);
    StartWithCategory();
    RecordGoodTomato();
    const auto rowsBefore = InfoRows();

    {
        // An immediate transaction lets others read but blocks every write, so each write
        // statement of both recordings waits out the timeout and fails.
        ExternalLock lock(DbPath(), ExternalLock::Mode::Immediate);
        ASSERT_TRUE(lock.Held());
        RecordGoodTomato();
        RecordBadTomato();
    }

    // Seven boxes: the good recording shows three tomato failures and one settings failure, the
    // bad recording two tomato failures and one points failure; every failing statement shows its
    // own box.
    EXPECT_EQ(BoxMessages(), (std::vector<std::string>{"保存番茄时钟失败", "保存番茄时钟失败", "保存番茄时钟失败",
                                                       "保存配置失败", "保存番茄时钟失败", "保存番茄时钟失败",
                                                       "保存积分时钟失败"}));
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(Sql("PRAGMA integrity_check"), (std::vector<SqlRow>{{"ok"}}));
    // Only the first recording's rows remain; the blocked ones left nothing.
    EXPECT_EQ(Rows(InfoRows()), Rows(rowsBefore));
    EXPECT_EQ(TomatoRows().size(), 1u);

    // With the lock gone the next tomato is recorded whole.
    ClearRecords();
    RecordGoodTomato();
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(TomatoRows().size(), 2u);
    EXPECT_EQ(InfoValue("goodtomato"), "2");
    EXPECT_EQ(InfoValue(CountSubject("工作")), "2");
}

// A database tool with unsaved changes holds the file for as long as it likes: a write transaction
// (others may still read) or an exclusive one (others can neither read nor write).
class LockedRecordingTest : public StorageTest, public testing::WithParamInterface<ExternalLock::Mode> {};

TEST_P(LockedRecordingTest, AnotherProgramsLockFailsTheRecordingOfANewCategoryButNeverEndsTheProgram) {
    app::SetBusyTimeoutForTest(100);
    // Index 3 is a category with no count row yet, so the recording must insert one, and that
    // insert meets the lock.
    StartWithCategory(3);  // 学习, never counted before
    Comp("NoteEdit").SetContent(G("第三章写到一半"));
    const auto rowsBefore = InfoRows();
    // A tomato is started and run to its full length, so the next tick ends it naturally and asks
    // the question answered Yes.
    Comp("StartButton").Click();
    AdvanceSeconds(25 * 60);
    {
        ExternalLock lock(DbPath(), GetParam());
        ASSERT_TRUE(lock.Held());
        Answer(rt::kAnswerYes);
        Comp("RazezuZivur").Tick();  // the natural end, answered Yes
        Comp("RazezuZivur").Tick();
    }

    // What was not saved is told, and the program goes on.
    EXPECT_EQ(BoxMessages(), (std::vector<std::string>{"您是否正常完成了这个番茄鈡？", "保存番茄时钟失败",
                                                       "保存番茄时钟失败", "保存番茄时钟失败", "数据库操作失败",
                                                       "您的人生又多了1个完美的番茄钟！"}));
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(g_lastEnd, Now());
    EXPECT_EQ(Sql("PRAGMA integrity_check"), (std::vector<SqlRow>{{"ok"}}));
    EXPECT_EQ(Rows(InfoRows()), Rows(rowsBefore)) << "nothing of the recording";
    EXPECT_TRUE(TomatoRows().empty());

    // With the lock gone, the next tomato is recorded whole and the close keeps the memo.
    ClearRecords();
    RecordGoodTomato();
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    // The close writes the settings, so the memo typed before the lock reaches the file and the
    // close exits with 0.
    CloseProgram();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(TomatoRows().size(), 1u);
    EXPECT_EQ(InfoValue(CountSubject("学习")), "1");
    EXPECT_EQ(InfoValue("note"), G("第三章写到一半"));
}

INSTANTIATE_TEST_SUITE_P(Locks, LockedRecordingTest,
                         testing::Values(ExternalLock::Mode::Immediate, ExternalLock::Mode::Exclusive),
                         [](const testing::TestParamInfo<ExternalLock::Mode>& info) {
                             // Names each instance after the lock mode, as gtest needs a name made
                             // of letters and digits.
                             return std::string(info.param == ExternalLock::Mode::Immediate ? "WriteTransaction"
                                                                                            : "ExclusiveTransaction");
                         });

TEST_F(StorageTest, ACategoryRowTheFileRefusesForAnotherReasonStillEndsTheProgramAndKeepsTheFile) {
    StartProgram();
    EndProcess();
    ExecSql("CREATE TRIGGER refuse BEFORE INSERT ON info BEGIN SELECT RAISE(ABORT, 'refused'); END");
    StartWithCategory(3);
    const auto rowsBefore = InfoRows();

    RecordGoodTomato();

    EXPECT_EQ(BoxMessages(), std::vector<std::string>{"数据库操作失败"});
    // A category insert refused by the file itself, unlike one refused by a lock, ends the program
    // with code 0.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(Rows(InfoRows()), Rows(rowsBefore));
    EXPECT_TRUE(TomatoRows().empty());
    EXPECT_EQ(g_lastEnd.days, 0.0) << "the steps after the ending failure do not run";
}

TEST_F(StorageTest, ALockGivenUpWithinTheBusyTimeoutIsWaitedForAtTheStartAndWhileRecording) {
    // Another connection holds the exclusive lock for 300 ms while the program does `what`.
    const auto whileLockedBriefly = [this](const std::function<void()>& what) {
        // Held through a unique_ptr so the other thread can destroy it, and so release the lock,
        // while this thread is blocked inside `what`.
        auto lock = std::make_unique<ExternalLock>(DbPath(), ExternalLock::Mode::Exclusive);
        ASSERT_TRUE(lock->Held());
        // The thread takes the pointer by reference; joining before the lambda returns keeps the
        // pointer alive until the reset has run.
        std::thread release([&lock] {
            // 300 ms must be shorter than the program's busy timeout, which is not shortened here;
            // otherwise the waits would fail and show boxes.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            lock.reset();
        });
        what();
        release.join();
    };
    StartProgram();
    EndProcess();

    whileLockedBriefly([this] { StartProgram(); });
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(Rows(InfoRows()), kFirstStartRows);
    // alertwave is "1" among the first-start rows, so a checked box proves the settings were read
    // after the wait.
    EXPECT_TRUE(Comp("AlertSoundCheck").Checked()) << "the settings were read";

    Comp("CategoryCombo").SetCurrentIndex(1);
    whileLockedBriefly([] { RecordGoodTomato(); });
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(TomatoRows().size(), 1u);
    EXPECT_EQ(InfoValue("goodtomato"), "1");
    EXPECT_EQ(InfoValue(CountSubject("工作")), "1");
}

TEST_F(StorageTest, ACommitThatFailsRollsBackAndSaysSo) {
    app::SetBusyTimeoutForTest(100);
    StartWithCategory();
    {
        // Every step succeeds, but the COMMIT cannot get past the other connection's reading.
        ExternalLock reader(DbPath(), ExternalLock::Mode::Read);
        ASSERT_TRUE(reader.Held());
        RecordGoodTomato();
    }
    EXPECT_EQ(BoxMessages(), std::vector<std::string>{"保存番茄时钟失败"});
    EXPECT_TRUE(TomatoRows().empty());
    EXPECT_EQ(Rows(InfoRows()), kFirstStartRows);
    // The failed commit must be followed by a rollback; a transaction left open would hold the
    // file and keep the next recording inside it.
    EXPECT_FALSE(g_db->InTransaction());
    EXPECT_EQ(g_lastEnd, Now());
}

TEST_F(StorageTest, TheBoxesOfAFailedRecordingComeAfterItsTransactionHasEnded) {
    StartProgram();
    EndProcess();
    // The trigger fires only when integral would become '1', the good recording's new value from
    // 0; the bad recording's -5 passes it.
    ExecSql("CREATE TRIGGER refuse BEFORE UPDATE ON info WHEN old.subject='integral' AND new.value='1' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    StartWithCategory();
    bool lockable = false;
    // 99 stays if the callback never ran, so a missing call fails the check below.
    std::size_t rowsWhileOpen = 99;
    // While the box is open (its nested loop runs ticks, handlers, other copies), the file is
    // free and holds none of the failed recording; another recording made meanwhile is kept.
    Answer(rt::kAnswerOk, [&] {
        // The lock can be taken only if the failed recording's transaction has already ended.
        lockable = ExternalLock(DbPath(), ExternalLock::Mode::Immediate).Held();
        rowsWhileOpen = TomatoRows().size();
        // This bad recording is made while the box is open and must be kept whole.
        RecordBadTomato();
    });

    RecordGoodTomato();

    EXPECT_EQ(BoxMessages(), std::vector<std::string>{"保存番茄时钟失败"});
    EXPECT_TRUE(lockable);
    EXPECT_EQ(rowsWhileOpen, 0u);
    const std::vector<TomatoRow> rows = TomatoRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, 2);
    EXPECT_EQ(InfoValue("badtomato"), "1");
    EXPECT_EQ(InfoValue("integral"), "-5");
    EXPECT_EQ(InfoValue("goodtomato"), "0");
    // No category row: the good recording rolled back and a bad one does not touch the count.
    EXPECT_EQ(InfoValue(CountSubject("工作")), std::nullopt);
}

// --- another program's lock: one wait per operation -------------------------------------

// What the user does while another program (a database tool in the middle of a long write) holds
// the file's exclusive lock: nobody else can read or write it.
enum class Operation { Start, DayChange, NaturalEndAnsweredNo, Close };

struct HeldLockCase {
    const char* name;
    Operation operation;
    std::vector<std::string> boxes;
    std::vector<int> exitCodes;
    friend void PrintTo(const HeldLockCase& c, std::ostream* os) { *os << c.name; }
};

class HeldLockTest : public StorageTest, public testing::WithParamInterface<HeldLockCase> {};

TEST_P(HeldLockTest, EachOperationWaitsOneBusyTimeoutInAllAndFailsAsWithoutTheFile) {
    const HeldLockCase& c = GetParam();
    // 600 ms, long enough that a wait per statement would be told from one wait in all by the
    // bound below.
    constexpr auto kTimeout = std::chrono::milliseconds(600);
    app::SetBusyTimeoutForTest(static_cast<int>(kTimeout.count()));
    StartWithCategory();
    RecordGoodTomato();
    // The Start case ends the first run, so StartProgram below is a fresh start under the lock.
    if (c.operation == Operation::Start) EndProcess();
    // Runs the tomato to its full length and sets the answer No, so the single tick under the lock
    // ends it and records a bad tomato.
    if (c.operation == Operation::NaturalEndAnsweredNo) {
        Comp("StartButton").Click();
        AdvanceSeconds(25 * 60);
        Answer(rt::kAnswerNo);
    }
    ClearRecords();
    // Taken after the set-up, so only what happens under the lock is compared.
    const std::string bytes = FileBytes(DbPath());

    std::chrono::steady_clock::duration waited{};
    {
        ExternalLock lock(DbPath(), ExternalLock::Mode::Exclusive);
        ASSERT_TRUE(lock.Held());
        // Only the operation itself is timed, not the taking of the lock.
        const auto start = std::chrono::steady_clock::now();
        switch (c.operation) {
        case Operation::Start:
            StartProgram();
            break;
        case Operation::DayChange:
            AdvanceSeconds(24 * 3600);
            Comp("RazezuZivur").Tick();  // the chart and the statistics are counted anew
            break;
        case Operation::NaturalEndAnsweredNo:
            Comp("RazezuZivur").Tick();  // a bad tomato, then the chart and the statistics
            break;
        case Operation::Close:
            CloseProgram();
            break;
        }
        waited = std::chrono::steady_clock::now() - start;
    }

    EXPECT_EQ(BoxMessages(), c.boxes);
    for (const ShownBox& box : boxes) {
        // Only error boxes are checked for their caption; the question box carries other flags.
        if (box.flags == 0x10) {
            EXPECT_EQ(U8(box.caption), "发生意外");
        }
    }
    EXPECT_EQ(exitCodes, c.exitCodes);
    EXPECT_GE(waited, kTimeout) << "another copy's short lock is waited for";
    // With 600 ms the operation must take between 600 and 1700 ms: at least one full wait but far
    // less than one per statement.
    EXPECT_LT(waited, 2 * kTimeout + std::chrono::milliseconds(500)) << "one wait, not one per statement";
    EXPECT_EQ(FileBytes(DbPath()), bytes) << "nothing of the file changed";
}

// DayChange shows nothing and keeps running; Close shows one settings failure for each of its six
// writes and still exits with 0.
INSTANTIATE_TEST_SUITE_P(
    Operations, HeldLockTest,
    testing::Values(
        // The start's cursors cannot be opened: as with a file that holds no database.
        HeldLockCase{"Start", Operation::Start, {"数据库操作失败"}, {0}},
        HeldLockCase{"DayChange", Operation::DayChange, {}, {}},
        HeldLockCase{"NaturalEndAnsweredNo",
                     Operation::NaturalEndAnsweredNo,
                     {"您是否正常完成了这个番茄鈡？", "保存番茄时钟失败", "保存番茄时钟失败", "保存积分时钟失败"},
                     {}},
        HeldLockCase{"Close",
                     Operation::Close,
                     {"保存配置失败", "保存配置失败", "保存配置失败", "保存配置失败", "保存配置失败", "保存配置失败"},
                     {0}}),
    [](const testing::TestParamInfo<HeldLockCase>& info) { return std::string(info.param.name); });

// --- failures at start -------------------------------------------------------------------

TEST_F(StorageTest, ADirectoryThatCannotBeWrittenEndsTheProgramAndLeavesNoFile) {
    // Even root cannot create a file below a regular file.
    const std::string blocker = Dir() + "/blocker";
    // A regular file where a folder is expected: no path below it can be created by any user.
    std::ofstream(blocker) << "a file, not a directory";
    UseProgramDirectory(blocker + "/program");

    StartProgram();

    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(U8(boxes[0].message), "数据库创建失败，请检查目录是否有写权限。");
    EXPECT_EQ(U8(boxes[0].caption), "出错！");
    EXPECT_EQ(boxes[0].flags, 0x10);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_FALSE(fs::exists(DbPath()));
    // The blocker alone: the failed start created nothing beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir()), fs::directory_iterator()), 1) << "only the blocker";
}

// The names of the files (not folders) below a folder.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    // Names only, in the iterator's order; the callers compare with at most one name, so the order
    // does not matter.
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) files.push_back(entry.path().filename().string());
    }
    return files;
}

TEST_F(StorageTest, AProgramDirectoryAsLongAsTheFileSystemAllowsHoldsTheDatabase) {
    struct Case {
        const char* folder;
        const char* unit;
        std::size_t length;  // of the database's path, in the file system's bytes
    };
    // PATH_MAX - 1 bytes is the longest path that fits with its terminator; the multi-byte unit
    // checks that the length is counted in bytes of the file system's spelling.
    const Case cases[] = {{"ascii", "a", 600}, {"ascii-longest", "a", PATH_MAX - 1},
                          {"chinese-longest", "番茄钟", PATH_MAX - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder =
            tomato_test::NestedFolder(fs::path(Dir()) / c.folder, c.unit, c.length, "db.razezuzivu");
        // The folder helper must give the exact length, or the case would not test the limit it
        // names.
        ASSERT_EQ((folder / "db.razezuzivu").string().size(), c.length);
        UseProgramDirectory(rt::GbkFromSystemName(folder.string()));
        ClearRecords();

        StartWithCategory();
        AdvanceSeconds(60);
        RecordGoodTomato();
        const rt::DateTime recorded = Now();
        // The restart closes the first run, whose exit code 0 is the only one expected, then
        // starts again on the same file.
        RestartProgram();

        EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
        EXPECT_EQ(exitCodes, std::vector<int>{0}) << "only the close's";
        // created holds the text of the day number, to 15 digits.
        EXPECT_NEAR(g_lastEnd.days, recorded.days, 1e-9) << "the next start found the tomato";
        EXPECT_EQ(ReadInfoValue("goodtomato"), "1");
        EXPECT_EQ(ReadInfoValue(CountSubject("工作")), "1");
        EXPECT_EQ(FilesBelow(fs::path(Dir()) / c.folder), std::vector<std::string>{"db.razezuzivu"});
        // Ends the run so the next case starts with a fresh directory setting.
        EndProcess();
    }
}

TEST_F(StorageTest, AProgramDirectoryTooLongForItsDatabaseEndsTheProgramAndLeavesNoFileAnywhere) {
    // The folder itself can be named, the database in it cannot.
    const fs::path folder = tomato_test::NestedFolder(fs::path(Dir()), "a", PATH_MAX, "db.razezuzivu");
    UseProgramDirectory(rt::GbkFromSystemName(folder.string()));

    StartProgram();

    EXPECT_EQ(BoxMessages(), std::vector<std::string>{"数据库创建失败，请检查目录是否有写权限。"});
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // No file anywhere below: the failure comes before anything is created, not after a half-made
    // file.
    EXPECT_TRUE(FilesBelow(Dir()).empty());
}

TEST_F(StorageTest, AFolderNameThatIsNotUtf8EndsTheProgramAndLeavesNoFileAnywhere) {
    // A Latin-1 name: a lossy spelling would create the file in "caf?" or "caf\uFFFD" instead.
    const std::string folder = Dir() + "/caf\xE9";
    fs::create_directory(folder);
    // Decoy folders in which a lossy spelling of the name would land; the loop below finds any
    // file made in them.
    fs::create_directory(Dir() + "/caf?");
    fs::create_directory(Dir() + "/caf\xEF\xBF\xBD");
    UseProgramDirectory(rt::GbkFromSystemName(folder));

    StartProgram();

    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(U8(boxes[0].message), "数据库创建失败，请检查目录是否有写权限。");
    EXPECT_EQ(U8(boxes[0].caption), "出错！");
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    for (const auto& entry : fs::recursive_directory_iterator(Dir())) {
        EXPECT_TRUE(entry.is_directory()) << "a file appeared: " << entry.path();
    }
}

TEST_F(StorageTest, AFileThatIsNotADatabaseEndsTheProgramAndStaysByteForByte) {
    std::string junk;
    // About 7 KB of text: large enough for SQLite to read a header, which is not a database's.
    for (int i = 0; i < 200; ++i) junk += "this is a memo, not a database file\n";
    std::ofstream(DbPath(), std::ios::binary) << junk;

    StartProgram();

    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(U8(boxes[0].message), "数据库操作失败");
    EXPECT_EQ(U8(boxes[0].caption), "发生意外");
    EXPECT_EQ(boxes[0].flags, 0x10);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // The file must stay byte for byte: the start wrote nothing to it, not even a journal that a
    // rollback would apply.
    EXPECT_EQ(FileBytes(DbPath()), junk);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir()), fs::directory_iterator()), 1) << "no journal left";
}

TEST_F(StorageTest, AnExistingFileThatCannotBeOpenedEndsTheProgramUntouched) {
    fs::create_directory(DbPath());  // exists, but no database can be opened on it

    StartProgram();

    // The first box is checked before the count so an extra box still shows which message came
    // first.
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(U8(boxes[0].message), "数据库打开失败。");
    EXPECT_EQ(U8(boxes[0].caption), "出错！");
    EXPECT_EQ(boxes[0].flags, 0x10);
    EXPECT_EQ(boxes.size(), 1u) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(fs::is_directory(DbPath()));
    // The directory at the database's name is left empty: nothing was created inside it.
    EXPECT_TRUE(fs::is_empty(DbPath()));
}

TEST_F(StorageTest, ANameThatIsNotARegularFileEndsTheStartAndStaysAsItWas) {
    // A sibling of the program directory, so Dir() keeps only the name under test and the count of
    // its entries can be checked.
    const fs::path elsewhere = fs::path(Dir()).parent_path() / (fs::path(Dir()).filename().string() + "-elsewhere");
    fs::create_directory(elsewhere);
    ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // Outside the cases so the socket stays bound until the test's end; the lambda only fills it.
    std::optional<tomato_test::UnixSocket> unixSocket;
    const Case cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"socket",
         [&unixSocket](const std::string& path) {
             unixSocket.emplace(path);
             ASSERT_TRUE(unixSocket->Bound());
         }},
        {"link to a fifo", [&](const std::string& path) { fs::create_symlink(elsewhere / "fifo", path); }},
        {"link to a device", [](const std::string& path) { fs::create_symlink("/dev/null", path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(DbPath());
        // symlink_status looks at the name itself, so a link is compared as a link and not as what
        // it leads to.
        const fs::file_type type = fs::symlink_status(DbPath()).type();
        ClearRecords();
        // Watches both FIFOs; Stop is true when either was opened, which the start must never do.
        tomato_test::FifoWatch watch({DbPath(), elsewhere / "fifo"});
        StartProgram();
        EXPECT_FALSE(watch.Stop()) << "a FIFO was opened";
        ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(BoxMessages());
        EXPECT_EQ(U8(boxes[0].message), "数据库打开失败。");
        EXPECT_EQ(U8(boxes[0].caption), "出错！");
        EXPECT_EQ(boxes[0].flags, 0x10);
        EXPECT_EQ(exitCodes, std::vector<int>{0});
        EXPECT_EQ(fs::symlink_status(DbPath()).type(), type) << "left as it was";
        EXPECT_EQ(std::distance(fs::directory_iterator(Dir()), fs::directory_iterator()), 1) << "nothing beside it";
        EXPECT_TRUE(fs::is_fifo(elsewhere / "fifo"));
        EndProcess();
        // Removing a link removes only the link, so the FIFO elsewhere stays for the next case.
        fs::remove(DbPath());
    }
    fs::remove_all(elsewhere);
}

TEST_F(StorageTest, AStartRemovesNoFileItDidNotMake) {
    StartProgram();
    EndProcess();
    const auto rowsBefore = InfoRows();
    const auto write = [this](const std::string& name, const std::string& text) {
        std::ofstream(Dir() + "/" + name, std::ios::binary) << text;
    };
    // Whatever their names say, none of these is the program's to remove.
    write("db.new-backup", "the user's own copy");
    write("db.new-dead01", "half a database that an older version left");
    write("db.new-dead01-journal", "its journal");
    write("db.razezuzivu.new-a1b2c3", "left where a file system has no unnamed files");
    // A second name for the database raises its link count to 2; the check below shows the start
    // did not remove it.
    fs::create_hard_link(DbPath(), Dir() + "/db.new-named3");
    ASSERT_EQ(::mkfifo((Dir() + "/db.new-fifo05").c_str(), 0644), 0);
    fs::create_symlink(DbPath(), Dir() + "/db.new-link06");
    // A database tool in the middle of a change to a file of such a name, its journal live.
    write("db.new-abc123", "");
    // The tool's write transaction keeps a live journal beside its file while the program starts.
    tomato_test::DatabaseFile tool(OnDisk(Dir() + "/db.new-abc123"));
    ASSERT_TRUE(tool.Execute("CREATE TABLE t (v)"));
    ASSERT_TRUE(tool.Execute("BEGIN IMMEDIATE; INSERT INTO t VALUES ('unsaved')"));
    const std::set<std::string> names = tomato_test::FolderNames(Dir());
    // The rollback journal exists as long as the transaction is open; the start must leave it as
    // it is.
    ASSERT_EQ(names.count("db.new-abc123-journal"), 1u);

    StartProgram();

    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(tomato_test::FolderNames(Dir()), names);
    EXPECT_EQ(FileBytes(Dir() + "/db.new-backup"), "the user's own copy");
    EXPECT_EQ(fs::hard_link_count(DbPath()), 2u);
    EXPECT_EQ(Rows(InfoRows()), Rows(rowsBefore));
    // The commit succeeds only if the start neither removed the journal nor rolled the tool's file
    // back.
    EXPECT_TRUE(tool.Execute("COMMIT")) << "the tool's change is saved";
    EXPECT_EQ(tool.Column("SELECT v FROM t"), std::vector<std::string>{"unsaved"});
}

TEST_F(StorageTest, ADatabaseNameThatIsALinkIsUsedAndTheFileBehindItStays) {
    StartWithCategory();
    RecordGoodTomato();
    EndProcess();
    // The user keeps the file under another name and lets the database's name lead to it.
    fs::rename(DbPath(), Dir() + "/db.new-keep01");
    // A relative target, resolved inside Dir(); the program must write through the link and keep
    // it a link.
    fs::create_symlink("db.new-keep01", DbPath());

    StartWithCategory();
    RecordGoodTomato();
    CloseProgram();

    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(tomato_test::FolderNames(Dir()), (std::set<std::string>{"db.razezuzivu", "db.new-keep01"}));
    EXPECT_TRUE(fs::is_symlink(DbPath()));
    // Two good tomatoes in the file behind the link: the one before the rename and the one after
    // it.
    EXPECT_EQ(tomato_test::DatabaseFile(OnDisk(Dir() + "/db.new-keep01")).Value("goodtomato"), "2");
}

TEST_F(StorageTest, AnInfoRowThatCannotBeAddedLaterEndsTheProgramAndKeepsTheFile) {
    StartProgram();
    EndProcess();
    // Without showPBar the next start must add that row, which the trigger then refuses.
    ExecSql("DELETE FROM info WHERE subject='showPBar'");
    ExecSql("CREATE TRIGGER refuse BEFORE INSERT ON info BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const auto rowsBefore = InfoRows();

    StartProgram();

    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(U8(boxes[0].message), "数据库操作失败");
    EXPECT_EQ(U8(boxes[0].caption), "发生意外");
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(Rows(InfoRows()), Rows(rowsBefore));
}

// While it lives, every connection opened refuses one kind of statement on one table, as a file
// that cannot take it would.
class Refusal {
public:
    // The action and table are kept in static members because the authorizer is a plain function
    // with no object; two Refusals alive together would share them.
    Refusal(int action, std::string table) {
        action_ = action;
        table_ = std::move(table);
        // Every connection opened from here on, the program's included, gets the authorizer
        // through Install.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Install));
    }
    // Connections opened after this no longer get the authorizer; ones already open keep it.
    ~Refusal() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Install)); }
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;

private:
    static int Install(sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_set_authorizer(db, &Authorize, nullptr);
        return SQLITE_OK;
    }
    static int Authorize(void*, int action, const char* table, const char*, const char*, const char*) {
        // SQLITE_DENY makes the statement fail at prepare; only the given action on the table of
        // that exact name is refused.
        return action == action_ && table != nullptr && table_ == table ? SQLITE_DENY : SQLITE_OK;
    }
    static inline int action_ = 0;
    static inline std::string table_;
};

// What makes the first start's build fail: a refused statement, or no room for the file.
struct BuildFailureCase {
    const char* name;
    // 0 means StartFailing makes no Refusal and refusedTable is not used.
    int refusedAction;      // with refusedTable; 0 for none
    const char* refusedTable;
    // RLIM_INFINITY means no limit on the size of files written during the start.
    rlim_t fileSizeLimit;   // RLIM_INFINITY for none
    const char* message;
    const char* caption;
    friend void PrintTo(const BuildFailureCase& c, std::ostream* os) { *os << c.name; }
};

class BuildFailureTest : public StorageTest, public testing::WithParamInterface<BuildFailureCase> {
protected:
    // Starts the program with the case's failure in force.
    void StartFailing() {
        // The refusal and the limit are locals, so both end when this method returns and the next
        // start in the test runs without them.
        const BuildFailureCase& c = GetParam();
        std::optional<Refusal> refusal;
        if (c.refusedAction != 0) refusal.emplace(c.refusedAction, c.refusedTable);
        const tomato_test::FileSizeLimit limit(c.fileSizeLimit);
        StartProgram();
    }
};

TEST_P(BuildFailureTest, AFailedBuildEndsTheProgramAndLeavesNoFile) {
    const BuildFailureCase& c = GetParam();
    StartFailing();
    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(U8(boxes[0].message), c.message);
    EXPECT_EQ(U8(boxes[0].caption), c.caption);
    EXPECT_EQ(boxes[0].flags, 0x10);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // Neither the half-built file nor its journal may stay; the next start below must build the
    // file from nothing.
    EXPECT_TRUE(fs::is_empty(Dir())) << "neither a file nor a journal is left";

    // The next start builds the file anew.
    EndProcess();
    ClearRecords();
    StartProgram();
    EXPECT_TRUE(boxes.empty()) << testing::PrintToString(BoxMessages());
    EXPECT_EQ(Rows(InfoRows()), kFirstStartRows);
}

TEST_P(BuildFailureTest, ASessionEndDuringItsBoxAlsoLeavesNoFile) {
    bool emptyAtTheEnd = false;
    // Answers the error box with 1 and, while it is shown, ends the session; the check runs at the
    // moment the process ends, before the start's own cleanup after the box.
    Answer(1, [&] {
        OnSessionEnd();
        emptyAtTheEnd = fs::is_empty(Dir());  // the process ends here
    });
    StartFailing();
    ASSERT_FALSE(exitCodes.empty());
    EXPECT_EQ(exitCodes.front(), 0);
    EXPECT_TRUE(emptyAtTheEnd) << "neither a file nor a journal is left";
}

// NoRoomForTheFile uses a 4096-byte limit, and its failure shows the same message as a directory
// that cannot be written.
INSTANTIATE_TEST_SUITE_P(
    Failures, BuildFailureTest,
    testing::Values(
        BuildFailureCase{"TomatoTable", SQLITE_CREATE_TABLE, "tomato", RLIM_INFINITY, "数据库创建表tomato失败。", "出错！"},
        BuildFailureCase{"InfoTable", SQLITE_CREATE_TABLE, "info", RLIM_INFINITY, "数据库创建表info失败。", "出错！"},
        BuildFailureCase{"InitialRow", SQLITE_INSERT, "info", RLIM_INFINITY, "数据库操作失败", "发生意外"},
        // The built file does not fit on the disk.
        BuildFailureCase{"NoRoomForTheFile", 0, "", 4096, "数据库创建失败，请检查目录是否有写权限。", "出错！"}),
    [](const testing::TestParamInfo<BuildFailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
