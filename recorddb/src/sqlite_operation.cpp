#include "recorddb/sqlite_operation.h"

#include <algorithm>

namespace {

// Each thread uses its own connections (one connection, one thread), so each has its own chain.
thread_local SqliteOperation* t_current = nullptr;

}  // namespace

SqliteOperation::SqliteOperation() : outer_(t_current) {
    t_current = this;
}

SqliteOperation::SqliteOperation(std::chrono::milliseconds limit) : SqliteOperation() {
    limit_ = std::max<std::chrono::steady_clock::duration>(limit, std::chrono::steady_clock::duration::zero());
}

SqliteOperation::~SqliteOperation() {
    t_current = outer_;
}

SqliteOperation* SqliteOperation::Current() {
    return t_current;
}
