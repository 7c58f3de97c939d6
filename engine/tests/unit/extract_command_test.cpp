/*
 * Compares the exact shell command extractCommandFor builds from an archive path and a target
 * directory, and checks which names give none; no command is run.
 */
#include <gtest/gtest.h>

#include "sftp/extract_command.hpp"

using pelarim::sftp::extractCommandFor;

TEST(ExtractCommand, ChoosesTheToolByExtension)
{
    // Suffixes match in either case, as .ZIP shows, and .tar.gz must win over plain .gz, which
    // unpacks to a single file.
    const std::pair<const char*, const char*> cases[] = {
        {"/d/a.zip", "unzip -o -q '/d/a.zip' -d '/d'"},
        {"/d/a.ZIP", "unzip -o -q '/d/a.ZIP' -d '/d'"},
        {"/d/a.tar", "tar -xf '/d/a.tar' -C '/d'"},
        {"/d/a.tar.gz", "tar -xzf '/d/a.tar.gz' -C '/d'"},
        {"/d/a.tgz", "tar -xzf '/d/a.tgz' -C '/d'"},
        {"/d/a.tar.bz2", "tar -xjf '/d/a.tar.bz2' -C '/d'"},
        {"/d/a.tar.xz", "tar -xJf '/d/a.tar.xz' -C '/d'"},
        {"/d/Log.txt.gz", "gzip -dc '/d/Log.txt.gz' > '/d/Log.txt'"},
    };
    for (const auto& [path, command] : cases) {
        const auto c = extractCommandFor(path, "/d");
        ASSERT_TRUE(c) << path;
        EXPECT_EQ(c->command, command) << path;
    }
    EXPECT_FALSE(extractCommandFor("/d/a.rar", "/d"));
    // Without its suffix this name would be empty, leaving no file to write to.
    EXPECT_FALSE(extractCommandFor("/d/.gz", "/d"));
    EXPECT_FALSE(extractCommandFor("/d/noext", "/d"));
}

TEST(ExtractCommand, NamesNeverLeaveTheirQuotes)
{
    const auto c = extractCommandFor("/d/it's $(x) `y`.zip", "/d/new dir");
    ASSERT_TRUE(c);
    // Single quotes keep $(x) and the backticks literal; the apostrophe alone needs the quote
    // closed, escaped and reopened.
    EXPECT_EQ(c->command, "unzip -o -q '/d/it'\\''s $(x) `y`.zip' -d '/d/new dir'");
}
