/*
 * Exercises SafeFileWriter on real files in a fresh temporary folder for each test. The fixture
 * creates that folder with mkdtemp, and its destructor removes it and resets the process-wide
 * fault hook, so one test's injected fault cannot reach the next. Helpers read and write whole
 * files, count the folder's entries to show that no temporary file is left, and build a file that
 * starts like a project database. The cases cover an injected failure at each step, the refusal of
 * read and project files, link and permission handling, and direct writes to devices.
 */
#include "platform/SafeFileWriter.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SafeFileWriterTest : public ::testing::Test
{
protected:
    SafeFileWriterTest()
    {
        std::string pattern = (fs::path(::testing::TempDir()) / "safefile-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place in the buffer; when it fails, dir stays empty.
        dir = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~SafeFileWriterTest() override
    {
        // The reset matters because the hook is a static shared by all writers.
        SafeFileWriter::SetFaultForTests(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The start of an SQLite database with the project's application id, as a project file begins.
    static std::string ProjectHeader()
    {
        // The length 16 copies the terminating zero as well, since IsVeltronaProjectFile compares
        // 16 bytes; the string is then padded to the 100 bytes of an SQLite header.
        std::string header("SQLite format 3", 16);
        header.resize(100, '\0');
        // Bytes 68 to 71 hold the application id, big-endian, so these four characters give the
        // value the check expects.
        header[68] = 'V';
        header[69] = 'L';
        header[70] = 'T';
        header[71] = 'R';
        return header + "rest of the project";
    }
    std::size_t FilesInDir() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path dir;
};

} // namespace

TEST_F(SafeFileWriterTest, AFailureAtAnyStepLeavesTheTargetAsItWasAndSaysWhy)
{
    struct Case
    {
        SafeFileWriter::Step step;
        int error;
    };
    // Each step fails with a different error number, so the expected message shows it was the
    // injected cause that got reported.
    const Case cases[] = {{SafeFileWriter::Step::Create, EACCES},
                          {SafeFileWriter::Step::Write, ENOSPC},
                          {SafeFileWriter::Step::Sync, EIO},
                          {SafeFileWriter::Step::Close, EDQUOT},
                          {SafeFileWriter::Step::Rename, EXDEV}};
    const std::string target = File("out.xml");
    for (const Case& c : cases) {
        // Rewritten each round so that every case starts from the same contents.
        Write(target, "the old contents");
        SafeFileWriter::SetFaultForTests(
            [&](SafeFileWriter::Step step) { return step == c.step ? c.error : 0; });
        std::string error;
        EXPECT_FALSE(WriteFileSafely(target, "the new contents", &error)) << static_cast<int>(c.step);
        EXPECT_EQ(error, "The file '" + target + "' cannot be written: " + std::strerror(c.error) + ".");
        EXPECT_EQ(Read(target), "the old contents");
        // A single entry, the target itself: whatever step failed, its temporary file is gone.
        EXPECT_EQ(FilesInDir(), 1u) << "the temporary file is removed";
    }
    // With the hook cleared the same write succeeds, so the failures came only from the hook.
    SafeFileWriter::SetFaultForTests(nullptr);
    std::string error;
    ASSERT_TRUE(WriteFileSafely(target, "the new contents", &error)) << error;
    EXPECT_EQ(Read(target), "the new contents");
    EXPECT_EQ(FilesInDir(), 1u);
}

TEST_F(SafeFileWriterTest, RefusesTheProjectItReadsAndAnyOtherProject)
{
    const std::string project = File("site.veltrona"), other = File("other.veltrona");
    Write(project, ProjectHeader());
    Write(other, ProjectHeader());
    // A symbolic and a hard link to the read project must both be recognised by device and inode,
    // not by name.
    fs::create_symlink(project, File("link.xml"));
    fs::create_hard_link(project, File("hard.xml"));
    fs::create_directory(File("folder"));
    const std::string sources[] = {project};
    struct Case
    {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"site.veltrona", "is the project being read"},
        {"link.xml", "is the project being read"},
        {"hard.xml", "is the project being read"},
        {"other.veltrona", "is a Veltrona project"},
        {"folder", "is a folder"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteFileSafely(File(c.name), "<xml/>", &error, sources)) << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(File(c.name)), std::string::npos) << error;
    }
    EXPECT_EQ(Read(project), ProjectHeader());
    EXPECT_EQ(Read(other), ProjectHeader());
    EXPECT_TRUE(IsVeltronaProjectFile(project));

    // An SQLite file of another program, and any other file, is replaced.
    std::string foreign = ProjectHeader();
    // Changing one byte of the application id makes a foreign SQLite file, which may be replaced.
    foreign[71] = 'X';
    Write(File("foreign.db"), foreign);
    EXPECT_FALSE(IsVeltronaProjectFile(File("foreign.db")));
    std::string error;
    EXPECT_TRUE(WriteFileSafely(File("foreign.db"), "replaced", &error, sources)) << error;
    EXPECT_EQ(Read(File("foreign.db")), "replaced");
}

TEST_F(SafeFileWriterTest, ALinkStaysALinkAndAReplacedFileKeepsItsPermissions)
{
    const std::string real = File("real.pdf"), link = File("link.pdf");
    Write(real, "old");
    // A mode other than the umask default shows that the old permissions were copied to the new
    // file.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink(real, link);
    std::string error;
    ASSERT_TRUE(WriteFileSafely(link, "new", &error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "new");
    struct stat info
    {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // A folder that does not exist: nothing is made, the cause is named.
    EXPECT_FALSE(WriteFileSafely(File("missing/x.pdf"), "x", &error));
    EXPECT_EQ(error,
              "The file '" + File("missing/x.pdf") + "' cannot be written: " + std::strerror(ENOENT) + ".");
}

TEST_F(SafeFileWriterTest, ADeviceIsWrittenDirectlyAndAFullOneIsReported)
{
    std::string error;
    // /dev/null is no regular file, so it is written in place and not replaced by a rename.
    EXPECT_TRUE(WriteFileSafely("/dev/null", "nothing", &error)) << error;
    // /dev/full accepts the open but fails every write with ENOSPC; Write keeps that error and
    // Commit reports it.
    EXPECT_FALSE(WriteFileSafely("/dev/full", "nothing", &error));
    EXPECT_EQ(error, std::string("The file '/dev/full' cannot be written: ") + std::strerror(ENOSPC) + ".");
}
