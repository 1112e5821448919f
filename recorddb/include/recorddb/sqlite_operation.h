#pragma once
// One operation that the user waits for as a whole (a start, a recording, a close): while it
// lasts, every wait of this thread's connections for a lock that another connection holds draws
// on one budget, the busy timeout of the connection that waits (SqliteDB::SetBusyTimeout), instead
// of each statement waiting the whole timeout anew. Once the budget is spent, a statement that
// meets a lock fails at once; one that meets none runs as always.
//
// Operations nest: one begun inside another (a handler run in the nested loop of the other's
// message box) has a budget of its own, and the outer one's goes on when it ends. Outside every
// operation each statement waits up to the busy timeout on its own.
//
// An operation may also be given a budget below the busy timeout: one of 0 waits for no lock at
// all, for work that is simply tried again later (SqliteDB::LockFailures tells that it failed).

#include <chrono>

class SqliteOperation {
public:
    SqliteOperation();
    // An operation whose statements wait at most `limit` in all (or the busy timeout, if shorter).
    explicit SqliteOperation(std::chrono::milliseconds limit);
    ~SqliteOperation();
    SqliteOperation(const SqliteOperation&) = delete;
    SqliteOperation& operator=(const SqliteOperation&) = delete;

private:
    friend class SqliteDB;
    // The innermost operation of the calling thread; null outside every operation.
    static SqliteOperation* Current();

    SqliteOperation* outer_;
    // No limit beyond the busy timeout when unset.
    std::chrono::steady_clock::duration limit_ = std::chrono::steady_clock::duration::max();
    // How long this operation's statements have waited for other connections' locks so far.
    std::chrono::steady_clock::duration waited_{};
};
