#pragma once
// One recording (a tomato with its counters, a category count, or a missing setting's row) is one
// transaction, so that the file holds all of it or none of it. BEGIN IMMEDIATE takes the write
// lock at once, so that no step meets another program's lock halfway; inside an event it waits
// for that lock what is left of the event's one wait (SqliteOperation).
// The error boxes of failed steps wait until the transaction has ended: a box runs a nested event
// loop, in which timer ticks, the close handler or another copy of the program must not find the
// database locked by a transaction that waits for the user.

#include <cstdint>
#include <string_view>
#include <vector>

class Recording {
public:
    // What becomes of the program when another program's lock keeps a row of this recording out
    // of the file (InsertInfoRow): a tomato's recording fails as a whole and the program goes on,
    // since the file is not broken; at the start (a missing setting) the program ends, as with a
    // file that cannot take the row.
    enum class OnLock { EndProgram, FailRecording };

    // commitFailed: the box shown when everything ran but the COMMIT failed.
    Recording(std::string_view commitFailed, OnLock onLock);
    ~Recording() { End(); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // The running recording; null when none runs.
    static Recording* Current();

    // A step writes only inside the transaction: never in autocommit, after a BEGIN that failed or
    // when SQLite has ended the transaction itself after an error.
    bool CanWrite() const;
    // Runs one write step; when it fails or cannot run, its box waits for the end.
    template <typename Step>
    void Write(Step step, std::string_view message) {
        if (!(CanWrite() && step())) Failed(message);
    }
    void Failed(std::string_view message);
    // True when another program's lock, held past the wait, is what failed this recording, and
    // such a lock is to fail the recording alone (OnLock::FailRecording).
    bool KeptOutByLock() const;

    // COMMIT when every step succeeded, ROLLBACK otherwise; then the boxes in their order.
    void End();
    // After End: true when everything it wrote is in the file.
    bool Committed() const { return ended_ && began_ && !failed_; }
    // Ends the recording without its remaining steps, rolling back what it wrote.
    void Abandon();

private:
    const OnLock onLock_;
    const std::uint64_t lockFailuresBefore_;
    const bool began_;
    const std::string_view commitFailed_;
    bool failed_ = false;
    bool ended_ = false;
    std::vector<std::string_view> boxes_;
};
