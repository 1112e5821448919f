#pragma once
// Files that must come into being whole: a file written under no name and named only once it is
// complete, and a finished file moved to its final name, neither ever replacing a file of that
// name. Paths are GBK texts as in program.h (FileExists, DeleteFileCommand); one the system cannot
// spell fails.

#include <string_view>

namespace rt {

enum class NewNameResult {
    Done,
    Taken,   // a file of that name exists; nothing was changed
    Failed,  // any other failure; nothing was changed
    // MoveToNewName only: the file has its new name, but the old one could not be removed, so
    // both name it.
    OldNameKept,
};

// Creates the file `path` holding `bytes`, whole or not at all: they are written and synced into
// a file without a name in the same folder, which then takes the name in one step, so that a
// process that dies on the way leaves nothing behind. On a file system without such unnamed files
// (NTFS, exFAT, NFS) the file is written under a name of its own beside `path` first ("name.new-"
// and six letters or digits), which a process that dies on the way leaves behind. Done, Taken (a
// file of that name exists and is left as it was) or Failed (nothing was made).
NewNameResult CreateWholeFile(std::string_view path, std::string_view bytes);

// Moves a file to a name that is free, in one step that no other process can come between: a hard
// link followed by the removal of the old name, or on a file system without hard links a rename
// that refuses to replace. Where the file system has neither, a rename after a check that the
// name is free (two processes can then meet in the moment between the two).
NewNameResult MoveToNewName(std::string_view from, std::string_view to);

}  // namespace rt
