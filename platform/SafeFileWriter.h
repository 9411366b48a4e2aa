// Writes a file so that a failure loses nothing: the bytes go into a temporary file beside the target,
// every write, the sync and the close are checked, and only a complete file replaces the target.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

class SafeFileWriter
{
public:
    SafeFileWriter() = default;
    // A file opened and never committed is removed; the target stays as it was.
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Checks the target (CheckOutputFile) and opens the temporary file beside it; false and why.
    // A target that exists and is no regular file (a terminal, /dev/null, a pipe) is written directly.
    bool Open(const std::string& path, std::string* error, std::span<const std::string> readFrom = {});
    // Appends bytes; a failure is kept and reported by Commit.
    bool Write(std::string_view bytes);
    // Syncs and closes the file and renames it over the target; false and why, the target then as it
    // was and the temporary file gone.
    bool Commit(std::string* error);
    bool IsOpen() const { return m_fd >= 0; }

    // The stages that can fail, for tests that make one fail as a full disk or a lost server would:
    // the function gives the error number to fail with, or 0.
    enum class Step
    {
        Create,
        Write,
        Sync,
        Close,
        Rename
    };
    using Fault = std::function<int(Step)>;
    static void SetFaultForTests(Fault fault);

private:
    void Discard();
    bool Failed(Step step, int error);

    std::string m_path;   // as given, for the messages
    std::string m_target; // the file replaced, links resolved
    std::string m_temporary;
    int m_fd = -1;
    int m_error = 0;
    bool m_direct = false;
};

// Whether path may be written as the output of a command that reads the files readFrom: false and why
// when it is one of them (the same file after links, also through a hard link), when it is a Veltrona
// project, or when it is a folder. A missing file may be written.
bool CheckOutputFile(const std::string& path, std::span<const std::string> readFrom, std::string* error);

// Whether the file begins as a Veltrona project does: an SQLite database with the project's
// application id in its header.
bool IsVeltronaProjectFile(const std::string& path);
// The application id a Veltrona project carries in its SQLite header ("VLTR").
inline constexpr unsigned kVeltronaProjectApplicationId = 0x564C5452;

// Writes the whole file through a SafeFileWriter.
bool WriteFileSafely(const std::string& path, std::string_view bytes, std::string* error,
                     std::span<const std::string> readFrom = {});
