/*
 * Runs each recording as one transaction. The constructor reads the lock-failure count, sends
 * BEGIN IMMEDIATE and becomes the recording that Current returns, so that InsertInfoRow and
 * IncrementCategoryCount can join it. Failed steps mark it failed and queue their boxes. End runs
 * once, reached from the destructor or Abandon: it commits or rolls back, reopens the cursors
 * after a rollback, and then shows the boxes.
 */
#include "recording.h"

#include "globals.h"
#include "recorddb/sqlite_db.h"
#include "recorddb/sqlite_table.h"
#include "runtime/messagebox.h"
#include "runtime/text.h"

namespace {

Recording* g_current = nullptr;

}  // namespace

Recording::Recording(std::string_view commitFailed, OnLock onLock)
    : onLock_(onLock),
      lockFailuresBefore_(g_db->LockFailures()),
      began_(g_db->Execute("BEGIN IMMEDIATE")),
      commitFailed_(commitFailed) {
    g_current = this;
    // Rows another copy added since the info cursor was loaded are found from here on.
    if (began_) g_infoTable->Open("info", *g_db);
}

Recording* Recording::Current() {
    return g_current;
}

bool Recording::CanWrite() const {
    return began_ && g_db->InTransaction();
}

void Recording::Failed(std::string_view message) {
    failed_ = true;
    boxes_.push_back(message);
}

bool Recording::KeptOutByLock() const {
    return onLock_ == OnLock::FailRecording && g_db->LockFailures() != lockFailuresBefore_;
}

void Recording::End() {
    // A second call, such as the destructor after an explicit End, changes nothing.
    if (ended_) return;
    ended_ = true;
    g_current = nullptr;
    // A failed COMMIT marks the recording failed, so the rollback below still runs.
    if (began_ && !failed_ && !g_db->Execute("COMMIT")) Failed(commitFailed_);
    if (began_ && failed_) {
        // SQLite may already have ended the transaction itself after an error.
        if (g_db->InTransaction()) g_db->Execute("ROLLBACK");
        // The cursors' rowids may name rows that went with the rollback.
        g_tomatoTable->Open("tomato", *g_db);
        g_infoTable->Open("info", *g_db);
    }
    for (std::string_view message : boxes_) {
        rt::ShowMessageBox(rt::Gbk(message), rt::kMbIconError, rt::Gbk("发生意外"));
    }
}

void Recording::Abandon() {
    failed_ = true;
    End();
}
