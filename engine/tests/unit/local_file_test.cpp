/*
 * Drives LocalSink against real files in fresh directories and checks the disk after each step.
 * In-place mode works on the destination itself and can keep a prefix to resume from; replace mode
 * gathers the data in a temporary file in the same directory, which commit puts in the
 * destination's place. In both modes the file appears at open or at the first write, not at
 * construction. Writes may arrive out of order, and prefix counts the unbroken bytes from offset
 * 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/api_error.hpp"
#include "transfer/local_file.hpp"

using pelarim::LocalSink;

namespace {
// A directory that is removed when the test program ends.
std::string tempDir()
{
    struct Dirs
    {
        std::vector<std::string> made;
        ~Dirs()
        {
            for (const auto& d : made)
                std::filesystem::remove_all(d);
        }
    };
    // Static, so its destructor removes the directories at normal program exit, after the tests
    // have finished with them.
    static Dirs dirs;
    char pattern[] = "/tmp/pelarim-sink-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array; the
    // vector stores its own copy of the result.
    dirs.made.emplace_back(::mkdtemp(pattern));
    return dirs.made.back();
}
std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
} // namespace

TEST(LocalSink, KeepsOnlyTheContiguousPrefixAfterOutOfOrderWrites)
{
    const std::string path = tempDir() + "/f";
    LocalSink sink(path, LocalSink::Mode::InPlace);
    sink.truncate(0);
    sink.write(0, "aaaa", 4);
    sink.write(8, "cccc", 4); // arrives before the gap is filled
    EXPECT_EQ(sink.prefix(), 4u);
    // Drops the hole at 4 to 7 and the bytes at 8 to 11, which is why "cccc" has to be written
    // again below.
    sink.truncateToPrefix();
    EXPECT_EQ(contents(path), "aaaa");

    sink.write(4, "bbbb", 4);
    sink.write(12, "dd", 2);
    sink.write(8, "cccc", 4); // fills the gap: everything joins the prefix
    // 4 + 4 + 4 + 2 bytes: the early write at 12 counts as soon as the gap before it closes.
    EXPECT_EQ(sink.prefix(), 14u);
    EXPECT_EQ(sink.commit(), 14u);
    EXPECT_EQ(contents(path), "aaaabbbbccccdd");
}

TEST(LocalSink, ResumeKeepsExistingBytes)
{
    const std::string path = tempDir() + "/f";
    std::ofstream(path) << "0123456789";
    LocalSink sink(path, LocalSink::Mode::InPlace);
    EXPECT_EQ(sink.existingSize(), 10u);
    // Cuts the ten existing bytes back to the resume point; "xy" then lands directly behind
    // "0123".
    sink.truncate(4);
    sink.write(4, "xy", 2);
    sink.commit();
    EXPECT_EQ(contents(path), "0123xy");
}

TEST(LocalSink, ReplaceLeavesTheDestinationAloneUntilCommit)
{
    const std::string dir = tempDir();
    const std::string path = dir + "/f";
    std::ofstream(path) << "old";
    {
        // The inner scope destroys the sink before the directory is checked, since its destructor
        // does the cleaning up.
        LocalSink sink(path, LocalSink::Mode::Replace);
        sink.write(0, "new!", 4);
        EXPECT_EQ(contents(path), "old");
        // Not committed: the temporary file goes, the old file stays.
    }
    EXPECT_EQ(contents(path), "old");
    // ls -A lists hidden names too, so a leftover temporary file would raise the count above 1.
    EXPECT_EQ(std::system(("test $(ls -A " + dir + " | wc -l) -eq 1").c_str()), 0);
    {
        LocalSink sink(path, LocalSink::Mode::Replace);
        sink.write(0, "new!", 4);
        sink.commit();
    }
    EXPECT_EQ(contents(path), "new!");
}

TEST(LocalSink, UnwritableDestinationIsALocalError)
{
    for (const auto mode : {LocalSink::Mode::Replace, LocalSink::Mode::InPlace}) {
        // Constructed outside the try block: the bad path must go unnoticed until open, and an
        // exception here would fail the test.
        LocalSink sink("/nonexistent-dir/x", mode);
        try {
            sink.open();
            FAIL();
        } catch (const pelarim::ApiError& e) {
            EXPECT_EQ(e.code(), "LOCAL_IO_ERROR");
        }
    }
}

TEST(LocalSink, CreatesNothingBeforeItIsOpened)
{
    for (const auto mode : {LocalSink::Mode::Replace, LocalSink::Mode::InPlace}) {
        SCOPED_TRACE(mode == LocalSink::Mode::Replace ? "replace" : "in place");
        const std::string dir = tempDir();
        {
            // What a download does before the remote file turns out to be missing.
            LocalSink sink(dir + "/f", mode);
            EXPECT_EQ(sink.existingSize(), 0u);
            sink.truncate(0);
            // Neither truncation has an open file to work on, and neither may create one.
            sink.truncateToPrefix();
            EXPECT_TRUE(std::filesystem::is_empty(dir));
            sink.open();
            EXPECT_FALSE(std::filesystem::is_empty(dir));
            if (mode == LocalSink::Mode::InPlace) {
                // Committing without a write reports 0 bytes. The replace sink is deliberately
                // left uncommitted, so its destructor has to remove the temporary file.
                EXPECT_EQ(sink.commit(), 0u);
            }
        }
        // An empty file commits as an empty file; an uncommitted replacement
        // leaves nothing.
        EXPECT_EQ(std::filesystem::exists(dir + "/f"), mode == LocalSink::Mode::InPlace);
    }
}
