#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>

#include "runtime/text.h"

namespace rt {
namespace {

std::optional<std::string> Name(std::string_view path)
{
    auto name = SystemName(path);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

// The errors with which a file system says it has no hard links (EPERM on FAT, for one).
bool NoHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// The errors with which the kernel or the file system says it cannot rename without replacing.
bool NoExclusiveRename(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool SameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True while the name still names the file open as fd (not removed, not replaced).
bool StillNamed(int fd, const std::string& name)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && SameInode(opened, named);
}

// Closes the descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Writes all the bytes and syncs them to the disk; false on any failure.
bool WriteAllAndSync(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(fd) == 0;
}

// The folder part of a path as the system spells it.
std::string FolderOf(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// Syncs a folder, so that a name just given to a file outlives a power cut.
void SyncFolder(const std::string& folder)
{
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() >= 0) (void)::fsync(directory.Get());
}

NewNameResult MoveSystemName(const std::string& source, const std::string& target)
{
    if (::link(source.c_str(), target.c_str()) == 0) {
        // Gone already is as good: another process removed the old name.
        if (::unlink(source.c_str()) == 0 || errno == ENOENT) return NewNameResult::Done;
        return NewNameResult::OldNameKept;
    }
    if (errno == EEXIST) return NewNameResult::Taken;
    if (!NoHardLinks(errno)) return NewNameResult::Failed;

    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return NewNameResult::Done;
    }
    if (errno == EEXIST) return NewNameResult::Taken;
    if (!NoExclusiveRename(errno)) return NewNameResult::Failed;

    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) return NewNameResult::Taken;
    if (errno != ENOENT) return NewNameResult::Failed;
    return ::rename(source.c_str(), target.c_str()) == 0 ? NewNameResult::Done : NewNameResult::Failed;
}

// The file written without a name and then named; none where the file system has no unnamed files
// or cannot give one a name.
std::optional<NewNameResult> CreateUnnamed(const std::string& target, std::string_view bytes)
{
    // The permissions SQLite gives a database file it creates itself.
    const Descriptor file(::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    if (file.Get() < 0) {
        // EISDIR: a kernel that does not know O_TMPFILE.
        if (errno == EOPNOTSUPP || errno == EISDIR) return std::nullopt;
        return NewNameResult::Failed;
    }
    if (!WriteAllAndSync(file.Get(), bytes)) return NewNameResult::Failed;
    // Named through /proc, as an unprivileged process can; the link never replaces a file.
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return NewNameResult::Done;
    }
    if (errno == EEXIST) return NewNameResult::Taken;
    // No /proc to name it by, or no hard links here.
    if (errno == ENOENT || NoHardLinks(errno)) return std::nullopt;
    return NewNameResult::Failed;
}

// The file written under a name of its own beside the target and then moved to the target.
NewNameResult CreateNamedThenMove(const std::string& target, std::string_view bytes)
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target + ".new-";
        for (int i = 0; i < 6; ++i) name += kAlphabet[pick(random)];
        const Descriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (file.Get() < 0) {
            if (errno == EEXIST) continue;
            return NewNameResult::Failed;
        }
        NewNameResult result = WriteAllAndSync(file.Get(), bytes) ? MoveSystemName(name, target) : NewNameResult::Failed;
        if (result == NewNameResult::OldNameKept) {
            // The file is whole under the target's name; its own name stays beside it.
            result = NewNameResult::Done;
        } else if (result != NewNameResult::Done && StillNamed(file.Get(), name)) {
            // Only this process's own file goes, never one that has taken its name since.
            ::unlink(name.c_str());
        }
        return result;
    }
    return NewNameResult::Failed;
}

}  // namespace

NewNameResult CreateWholeFile(std::string_view path, std::string_view bytes)
{
    const auto target = Name(path);
    if (!target) return NewNameResult::Failed;
    NewNameResult result;
    if (const auto unnamed = CreateUnnamed(*target, bytes)) {
        result = *unnamed;
    } else {
        result = CreateNamedThenMove(*target, bytes);
    }
    if (result == NewNameResult::Done) SyncFolder(FolderOf(*target));
    return result;
}

NewNameResult MoveToNewName(std::string_view from, std::string_view to)
{
    const auto source = Name(from);
    const auto target = Name(to);
    if (!source || !target) return NewNameResult::Failed;
    return MoveSystemName(*source, *target);
}

}  // namespace rt
