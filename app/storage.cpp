#include "storage.h"

#include <array>
#include <cstdint>
#include <optional>

#include "globals.h"
#include "recording.h"
#include "recorddb/sqlite_db.h"
#include "recorddb/sqlite_table.h"
#include "runtime/datetime.h"
#include "runtime/files.h"
#include "runtime/messagebox.h"
#include "runtime/program.h"
#include "runtime/text.h"
#include "runtime/window.h"

namespace {

std::string g_databaseDirectoryForTest;
int g_busyTimeoutForTest = 0;

// How long a database operation waits for a lock that another program (another copy of this one,
// a database tool) holds.
constexpr int kBusyTimeoutMs = 5000;

constexpr std::string_view kCreateFailed = "数据库创建失败，请检查目录是否有写权限。";
constexpr std::string_view kOperationFailed = "数据库操作失败";
constexpr std::string_view kUnexpected = "发生意外";

// An error box with one OK button (message and caption are UTF-8 fixed texts), then the end.
void EndAfterBox(std::string_view message, std::string_view caption) {
    rt::ShowMessageBox(rt::Gbk(message), rt::kMbIconError, rt::Gbk(caption));
    rt::EndProgram(0);
}

// Writes the database built in memory into its file, whole, unless another copy of the program
// gave its own file that name first: then that file is the database. Leaves g_db open on the
// database and g_infoTable on its info table, as CreateDatabase returns; false when a failure has
// ended the program.
bool PublishDatabase() {
    const std::optional<std::string> image = g_db->Image();
    g_infoTable->Close();
    g_db->Close();
    if (!image || rt::CreateWholeFile(g_dbPath, *image) == rt::NewNameResult::Failed) {
        EndAfterBox(kCreateFailed, "出错！");
        return false;
    }
    if (!g_db->Open(g_dbPath, false)) {
        EndAfterBox("数据库打开失败。", "出错！");
        return false;
    }
    g_infoTable->Open("info", *g_db);
    return true;
}

// The condition that selects the info row of a subject.
std::string SubjectCondition(std::string_view subject) {
    return "subject='" + app::SqlStringBody(subject) + "'";
}

// The text of the current item of CategoryCombo; empty when there is none (or no main window).
std::string CurrentCategoryText() {
    const rt::Component* combo = rt::FindComponent("MainWindow", "CategoryCombo");
    if (combo == nullptr) return {};
    return rt::ComboItemText(*combo, combo->CurrentIndex());
}

struct TomatoKind {
    std::int32_t state;
    const char* counterStatement;
    const char* pointsStatement;
    std::string_view pointsMessage;  // UTF-8
    bool countsCategory;
};

constexpr std::string_view kSaveTomatoFailed = "保存番茄时钟失败";

const TomatoKind kGoodTomato{1, "update info set value=value+1 where subject='goodtomato'",
                             "update info set value=value+1 where subject='integral'", kSaveTomatoFailed, true};
const TomatoKind kBadTomato{2, "update info set value=value+1 where subject='badtomato'",
                            "update info set value=value-5 where subject='integral'", "保存积分时钟失败", false};

// The steps shared by the good and the bad recording. The moment of recording is read once, so
// that the date columns, created and g_lastEnd always name the same second (also at midnight).
void RecordTomato(const TomatoKind& kind) {
    const rt::DateTime now = rt::Now();
    Recording recording(kSaveTomatoFailed, Recording::OnLock::FailRecording);

    g_tomatoTable->AddNew();
    g_tomatoTable->WriteField("classname", CurrentCategoryText());
    g_tomatoTable->WriteField("title", std::string());
    g_tomatoTable->WriteField("year", static_cast<std::int32_t>(rt::YearOf(now)));
    g_tomatoTable->WriteField("month", static_cast<std::int32_t>(rt::MonthOf(now)));
    g_tomatoTable->WriteField("day", static_cast<std::int32_t>(rt::DayOf(now)));
    g_tomatoTable->WriteField("created", now);
    g_tomatoTable->WriteField("state", kind.state);
    recording.Write([] { return g_tomatoTable->Update(); }, kSaveTomatoFailed);

    recording.Write([&kind] { return g_db->Execute(kind.counterStatement); }, kSaveTomatoFailed);
    recording.Write([&kind] { return g_db->Execute(kind.pointsStatement); }, kind.pointsMessage);

    if (kind.countsCategory && !IncrementCategoryCount(CurrentCategoryText())) return;

    recording.End();
    g_lastEnd = now;
}

}  // namespace

namespace app {

std::string SqlStringBody(std::string_view text) {
    std::string body;
    body.reserve(text.size());
    for (char c : text) {
        body += c;
        if (c == '\'') body += '\'';
    }
    return body;
}

std::string DatabasePathIn(std::string_view directory) {
    return std::string(directory) + "/db.razezuzivu";
}

void SetDatabaseDirectoryForTest(std::string directory) {
    g_databaseDirectoryForTest = std::move(directory);
}

void SetBusyTimeoutForTest(int milliseconds) {
    g_busyTimeoutForTest = milliseconds;
}

}  // namespace app

bool OpenDatabase() {
    const std::string directory =
        g_databaseDirectoryForTest.empty() ? rt::ProgramDirectory() : g_databaseDirectoryForTest;
    g_dbPath = app::DatabasePathIn(directory);
    g_db->SetBusyTimeout(g_busyTimeoutForTest > 0 ? g_busyTimeoutForTest : kBusyTimeoutMs);
    if (directory.empty()) {
        // The program's directory could not be told: no file may be made anywhere else.
        EndAfterBox(kCreateFailed, "出错！");
        return false;
    }
    if (!rt::FileExists(g_dbPath)) {
        if (!CreateDatabase()) return false;
    } else if (!g_db->Open(g_dbPath, false)) {
        EndAfterBox("数据库打开失败。", "出错！");
        return false;
    }
    g_tomatoTable->Open("tomato", *g_db);
    g_infoTable->Open("info", *g_db);
    LoadLastRazezuZivu();
    return true;
}

bool CreateDatabase() {
    const std::array<SqliteFieldInfo, 9> tomatoFields{{
        {"id", -1, 0},
        {"created", 8, 0},
        {"classname", 10, 512},
        {"title", 10, 0},
        {"year", 3, 0},
        {"month", 3, 0},
        {"day", 3, 0},
        {"state", 3, 0},
        {"net", 3, 0},
    }};
    const std::array<SqliteFieldInfo, 3> infoFields{{
        {"id", -1, 0},
        {"subject", 10, 50},
        {"value", 10, 255},
    }};

    // Built in memory and written into its file whole once complete (PublishDatabase): nobody
    // ever finds a half-built file under the database's name, and a start that fails or dies on
    // the way leaves nothing behind to remove.
    if (!g_db->Open(std::string(), true)) {
        EndAfterBox(kCreateFailed, "出错！");
        return false;
    }
    if (!g_db->CreateTable("tomato", tomatoFields)) {
        EndAfterBox("数据库创建表tomato失败。", "出错！");
        return false;
    }
    if (!g_db->CreateTable("info", infoFields)) {
        EndAfterBox("数据库创建表info失败。", "出错！");
        return false;
    }
    g_infoTable->Open("info", *g_db);

    static const std::array<std::pair<const char*, const char*>, 6> kInitialRows{{
        {"db_ver", "1.0"},
        {"integral", "0"},
        {"goodtomato", "0"},
        {"badtomato", "0"},
        {"alertwave", "1"},
        {"clickListToStart", "0"},
    }};
    for (const auto& [subject, value] : kInitialRows) {
        if (!InsertInfoRow(subject, value)) return false;
    }
    return PublishDatabase();
}

void LoadLastRazezuZivu() {
    g_tomatoTable->MoveLast();
    g_lastEnd = g_tomatoTable->ReadDateTime("created");
}

void CloseDatabase() {
    g_tomatoTable->Close();
    g_infoTable->Close();
    g_db->Close();
}

std::string ReadInfoValue(const std::string& subject, bool* programEnded) {
    if (programEnded != nullptr) *programEnded = false;
    const std::string condition = SubjectCondition(subject);
    g_infoTable->MoveFirst();
    if (g_infoTable->Find(condition)) return g_infoTable->ReadText("value");

    // Missing. A second copy of the program, started at the same moment on a new file, may be
    // adding the same subject: the second look and the insert hold the write lock together, so
    // that each subject keeps one row.
    Recording adding(kOperationFailed, Recording::OnLock::EndProgram);
    if (adding.CanWrite()) {
        g_infoTable->MoveFirst();
        if (g_infoTable->Find(condition)) {
            std::string value = g_infoTable->ReadText("value");
            adding.End();
            return value;
        }
    }
    bool ended = !InsertInfoRow(subject, "0");
    if (!ended) {
        adding.End();
        if (!adding.Committed()) {
            // The row is not in the file after all: as any row that cannot be saved.
            rt::EndProgram(0);
            ended = true;
        }
    }
    if (ended && programEnded != nullptr) *programEnded = true;
    return {};
}

bool InsertInfoRow(const std::string& subject, const std::string& value) {
    g_infoTable->AddNew();
    g_infoTable->WriteField("subject", subject);
    g_infoTable->WriteField("value", value);
    Recording* recording = Recording::Current();
    if ((recording == nullptr || recording->CanWrite()) && g_infoTable->Update()) return true;

    if (recording != nullptr && recording->KeptOutByLock()) {
        // Another program holds the file (a database tool in the middle of a change): the file
        // is not broken, and ending would lose the memo typed since the start. The tomato's
        // recording fails as a whole, this box among its own, and the program goes on.
        recording->Failed(kOperationFailed);
        return false;
    }
    // Within a recording, what it wrote so far goes with it, and its boxes come first.
    if (recording != nullptr) recording->Abandon();
    EndAfterBox(kOperationFailed, kUnexpected);
    return false;
}

void RecordGoodTomato() {
    RecordTomato(kGoodTomato);
}

void RecordBadTomato() {
    RecordTomato(kBadTomato);
}

bool IncrementCategoryCount(const std::string& category) {
    // Part of the tomato's recording, or a recording of its own when called alone.
    std::optional<Recording> own;
    if (Recording::Current() == nullptr) own.emplace("保存配置失败", Recording::OnLock::FailRecording);
    Recording& recording = *Recording::Current();

    g_infoTable->MoveFirst();
    const std::string subject = "count_" + category;
    std::string newValue = "1";
    if (g_infoTable->Find(SubjectCondition(subject))) {
        // Added in 64 bits, so that a count at the 32-bit limit does not wrap.
        const std::int64_t count = rt::ToInteger(g_infoTable->ReadText("value"));
        newValue = rt::ToText(count + 1);
    } else if (!InsertInfoRow(subject, newValue)) {
        // The program has been ended, unless another program's lock failed the recording.
        return recording.KeptOutByLock();
    }
    const std::string statement = "update info set value='" + app::SqlStringBody(newValue) +
                                  "' where subject='" + app::SqlStringBody(subject) + "'";
    recording.Write([&statement] { return g_db->Execute(statement); }, "保存配置失败");
    if (own) own->End();
    return true;
}
