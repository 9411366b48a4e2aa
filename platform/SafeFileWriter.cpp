/*
 * Replaces a file only once the new contents are complete on disk. Open first refuses a target
 * that is one of the files being read, a folder or a project database. It then opens an existing
 * non-regular target for direct writing, or creates a uniquely named temporary file in the
 * target's folder. Write appends to that descriptor and keeps the first error; Commit syncs,
 * closes and renames the temporary file over the resolved target. Discard, also run by the
 * destructor, closes and unlinks whatever is left, so calls go Open, any number of Write, then
 * Commit, while a static hook lets tests inject an error number at each step.
 */
#include "platform/SafeFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A function-local static, so the hook exists before its first use; it is shared by every writer
// in the process, and a fault set by a test reaches all writers until it is reset.
SafeFileWriter::Fault& FaultHook()
{
    static SafeFileWriter::Fault fault;
    return fault;
}

// Without a hook this returns 0, so Failed then keeps the real error.
int InjectedError(SafeFileWriter::Step step)
{
    const SafeFileWriter::Fault& fault = FaultHook();
    return fault ? fault(step) : 0;
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

std::string CannotWrite(const std::string& path, int error)
{
    return "The file " + Quoted(path) + " cannot be written: " + std::strerror(error) + ".";
}

// Device and inode identify a file whatever its path, so a hard link, or a symbolic link that stat
// follows, compares equal to the file it reaches.
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file a write to path replaces: a symbolic link stays a link, the file it names is replaced.
std::string ResolvedTarget(const std::string& path)
{
    // is_symlink with an error code yields false on error, for example for a missing path, so such
    // a path is used as given.
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    // weakly_canonical resolves the link even when the file it names does not exist yet; on error
    // the given path is kept.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

bool CloseFile(int fd)
{
    // After an interrupted close the descriptor is gone on Linux; what was written is unknown.
    return ::close(fd) == 0;
}

} // namespace

bool IsVeltronaProjectFile(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO; the S_ISREG test then rejects such a file
    // before anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info
    {};
    unsigned char header[72] = {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A file shorter than 72 bytes gives a short read and counts as no project.
    const bool read = regular && ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    // sizeof kMagic is 16, so the comparison includes the terminating zero byte of the header
    // string.
    static constexpr char kMagic[] = "SQLite format 3";
    if (!read || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return false;
    // The application id: big-endian at offset 68 of the database header.
    const unsigned id = static_cast<unsigned>(header[68]) << 24 | static_cast<unsigned>(header[69]) << 16 |
                        static_cast<unsigned>(header[70]) << 8 | header[71];
    return id == kVeltronaProjectApplicationId;
}

bool CheckOutputFile(const std::string& path, std::span<const std::string> readFrom, std::string* error)
{
    auto fail = [&](const std::string& text) {
        if (error)
            *error = text;
        return false;
    };
    if (path.empty())
        return fail("No file name is given.");
    struct stat target
    {};
    // A path that cannot be examined, missing or otherwise, passes here; Open then reports the
    // real error when it creates the file, such as ENOENT for a missing folder.
    if (::stat(path.c_str(), &target) != 0)
        return true;
    // The read files are checked before the folder and project tests, so the project being read
    // gets its own message and not the general project refusal.
    for (const std::string& source : readFrom) {
        struct stat read
        {};
        if (::stat(source.c_str(), &read) == 0 && SameFile(read, target))
            return fail(Quoted(path) + " is the project being read" +
                        (source == path ? std::string() : " (" + Quoted(source) + ")") +
                        "; it is not overwritten.");
    }
    if (S_ISDIR(target.st_mode))
        return fail(Quoted(path) + " is a folder.");
    if (IsVeltronaProjectFile(path))
        return fail(Quoted(path) + " is a Veltrona project; it is not overwritten.");
    return true;
}

void SafeFileWriter::SetFaultForTests(Fault fault)
{
    FaultHook() = std::move(fault);
}

SafeFileWriter::~SafeFileWriter()
{
    Discard();
}

void SafeFileWriter::Discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

// Only the first error is stored, so later steps cannot replace the cause that Commit reports. An
// injected error overrides the real one and turns even a success into a failure: a hook returning
// ENOSPC for Step::Write makes this return true before any byte is written.
bool SafeFileWriter::Failed(Step step, int error)
{
    if (const int injected = InjectedError(step))
        error = injected;
    if (error && !m_error)
        m_error = error;
    return error != 0;
}

bool SafeFileWriter::Open(const std::string& path, std::string* error, std::span<const std::string> readFrom)
{
    // Discarding first lets a writer be reopened: an earlier descriptor is closed and its
    // temporary file removed.
    Discard();
    m_error = 0;
    m_path = path;
    if (!CheckOutputFile(path, readFrom, error))
        return false;
    m_target = ResolvedTarget(path);
    struct stat old
    {};
    const bool exists = ::stat(m_target.c_str(), &old) == 0;
    // Only an existing file that is not regular, such as a device or pipe, is truncated and
    // written in place; it gets no temporary file and no rename.
    m_direct = exists && !S_ISREG(old.st_mode);
    if (m_direct) {
        m_fd = ::open(m_target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (Failed(Step::Create, m_fd < 0 ? errno : 0)) {
            Discard();
            if (error)
                *error = CannotWrite(m_path, m_error);
            return false;
        }
        return true;
    }

    // Beside the target, so that the rename stays on one file system; hidden, and named after it.
    const std::filesystem::path target(m_target);
    static std::atomic<unsigned> counter{0};
    int openError = 0;
    // Up to 100 names are tried. Only EEXIST moves on to the next counter value; any other error
    // ends the loop at once. The process id together with the process-wide atomic counter keeps
    // names apart between processes and threads.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                                 "-" + std::to_string(counter++);
        const std::string candidate = (target.parent_path() / name).string();
        // Created with the usual permissions (the umask applies), never over an existing file.
        m_fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        openError = m_fd < 0 ? errno : 0;
        if (m_fd >= 0)
            m_temporary = candidate;
        else if (openError != EEXIST)
            break;
    }
    // After 100 existing names openError is EEXIST. An injected Create error after a successful
    // open also lands here, and Discard then removes the file that was created.
    if (Failed(Step::Create, openError) || m_fd < 0) {
        if (!m_error)
            m_error = EEXIST;
        const int why = m_error;
        Discard();
        if (error)
            *error = CannotWrite(m_path, why);
        return false;
    }
    // A replaced file keeps its permissions and, where allowed, its owner.
    if (exists) {
        ::fchmod(m_fd, old.st_mode & 07777);
        const bool ownerKept = ::fchown(m_fd, old.st_uid, old.st_gid) == 0;
        static_cast<void>(ownerKept);
    }
    return true;
}

bool SafeFileWriter::Write(std::string_view bytes)
{
    // A writer that was never opened, is already committed or has already failed accepts nothing
    // more, so the first failure stays the one Commit reports.
    if (m_fd < 0 || m_error)
        return false;
    while (!bytes.empty()) {
        // Checked before each system call, so an injected Write fault fails even a write the
        // system would accept.
        if (Failed(Step::Write, 0))
            return false;
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        // An interrupted write is retried; a short write goes round again with the remaining
        // bytes.
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 for a non-empty buffer is recorded as EIO, so the loop cannot spin.
        if (n <= 0) {
            Failed(Step::Write, n < 0 ? errno : EIO);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SafeFileWriter::Commit(std::string* error)
{
    auto fail = [&] {
        // With no recorded error, as for Commit on a writer that was never opened, the message
        // names EBADF.
        const int why = m_error ? m_error : EBADF;
        Discard();
        if (error)
            *error = CannotWrite(m_path, why);
        return false;
    };
    if (m_fd < 0 || m_error)
        return fail();
    // A device or pipe cannot be synced; a file must be on the disk before it replaces the old one.
    if (!m_direct && Failed(Step::Sync, ::fdatasync(m_fd) != 0 ? errno : 0))
        return fail();
    const int fd = m_fd;
    // Cleared before the close so that Discard, run on a failure, does not close the descriptor a
    // second time.
    m_fd = -1;
    if (Failed(Step::Close, CloseFile(fd) ? 0 : errno))
        return fail();
    // A direct target has no temporary file, so once closed its data is already in place.
    if (m_direct)
        return true;
    // The first call lets a test fail the rename without touching any file.
    if (Failed(Step::Rename, 0) ||
        Failed(Step::Rename, ::rename(m_temporary.c_str(), m_target.c_str()) != 0 ? errno : 0))
        return fail();
    // Cleared because the temporary name now is the target itself, and Discard must not unlink it.
    m_temporary.clear();
    // The rename itself reaches the disk with the folder; a failure here loses no data.
    const std::string folder = std::filesystem::path(m_target).parent_path().string();
    // A target without a folder part has an empty parent, which means the current folder.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool WriteFileSafely(const std::string& path, std::string_view bytes, std::string* error,
                     std::span<const std::string> readFrom)
{
    SafeFileWriter writer;
    if (!writer.Open(path, error, readFrom))
        return false;
    // The result is not checked: a failure stays in m_error, and Commit then reports it and
    // removes the temporary file.
    writer.Write(bytes);
    return writer.Commit(error);
}
