/*
 * Exercises the helpers that carry file names and commands between the app, a remote server and a
 * shell. Most tests walk a table of inputs and expected outputs. Quoting and the portable command
 * line are also run through real shells, because only a shell can show that it reads the text as
 * meant. The remote-name tests check one mapping in both directions and then its use by a
 * directory listing. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "core/text.hpp"
#include "remote/remote_session.hpp"

namespace text = pelarim::text;

TEST(ShellQuote, EveryTextBecomesOneInertWord)
{
    // Inside single quotes a shell takes everything literally except the quote itself, so each
    // quote closes the word, adds an escaped quote and opens it again: it's gives 'it'\''s'. Empty
    // text must still give '', or the argument would vanish from the command line.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "'plain'"},
        {"/srv/it's", "'/srv/it'\\''s'"},
        {"$(rm -rf /)", "'$(rm -rf /)'"},
        {"a b;c`d`", "'a b;c`d`'"},
        {"", "''"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& [input, quoted] : cases)
        EXPECT_EQ(text::shellQuote(input), quoted) << input;
    // A path that starts with a dash cannot be taken for an option.
    EXPECT_EQ(text::shellQuotePath("-rf"), "'./-rf'");
}

TEST(ShellQuote, RoundTripsThroughARealShell)
{
    const std::string nasty = "it's a $(touch /tmp/pwned) `x` \"q\" \\ \n end";
    // printf %s, unlike echo, adds no newline and interprets no backslashes, so the output can be
    // compared byte for byte.
    const std::string command = "printf %s " + text::shellQuote(nasty);
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    // pclose waits for the shell and returns its wait status; 0 means it exited normally with
    // status 0.
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(out, nasty);
}

TEST(EntryNames, OnlyPlainNamesAreSafe)
{
    // Three dots form an ordinary name, unlike one or two. The explicit length 3 keeps the NUL
    // inside the last name; without it the string would end after "a".
    const std::pair<std::string, bool> cases[] = {
        {"file.txt", true},
        {".hidden", true},
        {"...", true},
        {"a b", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/", false},
        {"../x", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(text::isSafeEntryName(name), safe) << name;
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters)
{
    EXPECT_EQ(text::sanitizeUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // EF BF BD is U+FFFD. In these cases each rejected byte gets its own replacement, so the two
    // bytes of a cut-short character give two and the three bytes of a surrogate give three.
    EXPECT_EQ(text::sanitizeUtf8("bad\xFF"), "bad\xEF\xBF\xBD");
    EXPECT_EQ(text::sanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                 // overlong "/"
    EXPECT_EQ(text::sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_EQ(text::sanitizeUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");                 // cut short
    EXPECT_EQ(text::sanitizeUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(RemotePaths, JoinAndSplit)
{
    // A slash is added only where the directory does not already end in one.
    EXPECT_EQ(text::joinRemote("/", "a"), "/a");
    EXPECT_EQ(text::joinRemote("/x/", "a"), "/x/a");
    EXPECT_EQ(text::joinRemote("/x", "a"), "/x/a");
    EXPECT_EQ(text::baseName("/x/a.tar.gz"), "a.tar.gz");
    // A trailing slash does not hide the last component, and below a path without any slash has
    // "." as its parent.
    EXPECT_EQ(text::baseName("/x/dir/"), "dir");
    EXPECT_EQ(text::parentDirectory("/x/a"), "/x");
    EXPECT_EQ(text::parentDirectory("/a"), "/");
    EXPECT_EQ(text::parentDirectory("a"), ".");
    EXPECT_TRUE(text::containsLineBreakOrNul("a\rb"));
    EXPECT_TRUE(text::containsLineBreakOrNul(std::string("a\0", 2)));
    EXPECT_FALSE(text::containsLineBreakOrNul("a b"));
}

TEST(RemotePaths, TemporarySiblingIsHiddenUnguessableAndStaysInTheDirectory)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/www/index.html", "/srv/www/.index.html.qv-"},
        {"notes.txt", ".notes.txt.qv-"},
        {"dir/a b", "dir/.a b.qv-"},
        {"/x", "/.x.qv-"},
    };
    for (const auto& [path, prefix] : cases) {
        const std::string temp = text::temporarySibling(path);
        // 16 random-looking digits and the 5 characters of ".part" follow the prefix: for "/x"
        // that is 7 + 16 + 5 = 28 characters.
        ASSERT_EQ(temp.size(), prefix.size() + 16 + 5) << temp;
        EXPECT_EQ(temp.substr(0, prefix.size()), prefix);
        // The first character after the prefix that is not a lowercase hex digit must be the dot
        // of ".part", which proves that all 16 before it are digits.
        EXPECT_EQ(temp.find_first_not_of("0123456789abcdef", prefix.size()), prefix.size() + 16) << temp;
        EXPECT_TRUE(text::endsWith(temp, ".part")) << temp;
        EXPECT_EQ(text::parentDirectory(temp), text::parentDirectory(path));
    }
    // The digits differ between calls for the same path, so a value derived from the path alone
    // would fail here.
    EXPECT_NE(text::temporarySibling("/x"), text::temporarySibling("/x"));
    // None of these ends in a file name, so there is nothing to build a sibling from and the
    // result is empty.
    for (const char* notAFile : {"", "/", "dir/", ".", "..", "/a/.."})
        EXPECT_EQ(text::temporarySibling(notAFile), "");
    // A long name is cut where a character starts, leaving a valid file name.
    const std::string longName = "/d/" + std::string(99, 'a') + "\xC3\xA9" + std::string(200, 'b');
    // The name is 99 + 2 + 200 = 301 bytes long. Keeping 100 bytes of it would split the two-byte
    // é, so the é is dropped whole and 99 bytes remain.
    const std::string temp = text::temporarySibling(longName);
    // sanitizeUtf8 leaves valid text unchanged, so equality shows that no half character was left
    // behind.
    EXPECT_EQ(temp, text::sanitizeUtf8(temp));
    EXPECT_LE(text::baseName(temp).size(), 255u);
    // The compared part is "/d/." (4), the 99 letters and ".qv-" (4), so the suffix must follow
    // the last "a" directly.
    EXPECT_EQ(temp.substr(0, 4 + 99 + 4), "/d/." + std::string(99, 'a') + ".qv-");
}

TEST(RemoteNames, BytesThatAreNotUtf8TravelAsPrivateUseCharactersAndComeBackExactly)
{
    // U+EF00 + byte: 0xE9 -> U+EFE9 (EE BF A9), 0xFF -> U+EFFF, 0x80 -> U+EF80.
    const std::pair<std::string, std::string> cases[] = {
        {"plain.txt", "plain.txt"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},         // valid UTF-8 stays
        {"caf\xE9.txt", "caf\xEE\xBF\xA9.txt"}, // Latin-1 é
        {"\xFF\x80", "\xEE\xBF\xBF\xEE\xBE\x80"},
        {"\xC3", "\xEE\xBF\x83"},                                 // cut short
        {"\xC0\xAF", "\xEE\xBF\x80\xEE\xBE\xAF"},                 // overlong "/"
        {"\xED\xA0\x80", "\xEE\xBF\xAD\xEE\xBE\xA0\xEE\xBE\x80"}, // surrogate
        // A name that really holds an escape character is escaped bytewise,
        // or it would come back as one byte.
        {"\xEE\xBF\xA9", "\xEE\xBF\xAE\xEE\xBE\xBF\xEE\xBE\xA9"},
        {"\xEE\xBE\x80", "\xEE\xBF\xAE\xEE\xBE\xBE\xEE\xBE\x80"},
        {"\xEE\xBD\xBF", "\xEE\xBD\xBF"}, // U+EF7F: outside the range
    };
    for (const auto& [bytes, shown] : cases) {
        SCOPED_TRACE(text::printable(bytes));
        EXPECT_EQ(text::fromRemote(bytes), shown);
        EXPECT_EQ(text::fromRemote(bytes), text::sanitizeUtf8(text::fromRemote(bytes))) << "not valid UTF-8";
        EXPECT_EQ(text::toRemote(text::fromRemote(bytes)), bytes);
    }
    // Every single byte and every pair of bytes round-trips.
    for (int a = 0; a < 256; ++a) {
        // These are 65,536 names; ASSERT stops at the first one that fails instead of reporting
        // each.
        for (int b = 0; b < 256; ++b) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            ASSERT_EQ(text::toRemote(text::fromRemote(bytes)), bytes) << a << " " << b;
        }
    }
}

TEST(RemoteNames, ListedPathsAreTheMappedJoinedPath)
{
    // Directories ending in a cut-short character, and names starting with
    // bytes that could continue one: the parts are mapped apart.
    const std::string directories[] = {"",       "/",          "/srv",     "/srv/",
                                       "/d\xC3", "/d\xE2\x82", "/caf\xE9", "/\xEE\xBF\xA9"};
    // With "/d\xC3" and "\xA9x", C3 and A9 would read as é if they met; mapped apart they become
    // U+EFC3 and U+EFA9.
    const std::string names[] = {"a", "\xA9x", "\x82\xACz", "caf\xC3\xA9", "\xEE\xBE\x80"};
    for (const auto& directory : directories) {
        const pelarim::ListedEntries listed(directory);
        for (const auto& name : names) {
            SCOPED_TRACE(text::printable(directory) + " " + text::printable(name));
            const auto entry = listed.entry(name);
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->name, text::fromRemote(name));
            // The listing is given raw bytes, and its path must equal the mapping of the raw
            // joined path, so that toRemote can lead back to the same file.
            EXPECT_EQ(entry->path, text::fromRemote(text::joinRemote(directory, name)));
        }
        // These are the kinds of name isSafeEntryName turns down, and the listing makes no entry
        // for them.
        const std::string unsafeNames[] = {"", ".", "..", "a/b", std::string("n\0m", 3)};
        for (const auto& unsafe : unsafeNames) {
            EXPECT_FALSE(listed.entry(unsafe).has_value()) << text::printable(unsafe);
        }
    }
}

TEST(RemoteNames, LogLinesShowBytesThatAreNotUtf8AsHex)
{
    // Line breaks are shown as hex too, so a name cannot split a log line, while the valid é stays
    // readable.
    EXPECT_EQ(text::printable("caf\xE9\r\n\xC3\xA9"), "caf\\xe9\\x0d\\x0a\xC3\xA9");
}

// Each login shell on this machine, given the line as sshd gives it
// (`shell -c line`), runs the script in /bin/sh and prints what it says.
TEST(PortableShellLine, EveryShellRunsTheScriptAsWritten)
{
    // Lengths 0 to 3 shift the script by one byte each, which covers every remainder modulo 3 and
    // so each form of base64 padding. The 5000 letters exceed the 4096-byte buffer and need more
    // than one read.
    const std::string texts[] = {
        "", "a", "ab", "abc", "it's \\' $(x) `y` \"z\"\nnext\\", std::string(5000, 'q')};
    int shells = 0;
    for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/fish", "/usr/bin/zsh", "/usr/bin/tcsh"}) {
        if (::access(shell, X_OK) != 0)
            continue;
        ++shells;
        for (const std::string& t : texts) {
            SCOPED_TRACE(std::string(shell) + ": " + t.substr(0, 40));
            // The unusual status 7 shows that the script's own exit status reaches the caller
            // through the login shell.
            const std::string line = text::portableShellLine("printf %s " + text::shellQuote(t) + "; exit 7");
            int out[2];
            ASSERT_EQ(::pipe(out), 0);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            // The child sends its stdout into the pipe. _exit is reached only if execl fails, and
            // it skips the exit handlers and buffered output inherited from the test process.
            if (child == 0) {
                ::dup2(out[1], 1);
                ::close(out[0]);
                ::execl(shell, shell, "-c", line.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ::close(out[1]);
            std::string got;
            char buf[4096];
            ssize_t n;
            // read reports the end only once no write end is open, which is why the parent closed
            // its own copy first. Draining the pipe before waitpid keeps the child from blocking
            // on a full one.
            while ((n = ::read(out[0], buf, sizeof buf)) > 0)
                got.append(buf, static_cast<size_t>(n));
            ::close(out[0]);
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_EQ(got, t);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
        }
    }
    // Shells that are not installed are skipped, so this keeps the test from passing with hardly
    // anything compared.
    EXPECT_GE(shells, 2);
    // A server without base64 fails the command instead of running nothing.
    {
        // The script itself would exit with 0, so a 0 here would mean that it ran after all.
        const std::string line = text::portableShellLine("exit 0");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The shell is started by its full path, but it finds no programs of its own in this
            // PATH. A failed execle gives 126, which cannot be mistaken for the expected 127.
            const char* env[] = {"PATH=/nonexistent", nullptr};
            ::execle("/bin/sh", "/bin/sh", "-c", line.c_str(), static_cast<char*>(nullptr), env);
            ::_exit(126);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
    }
    // Nothing in the line that one shell reads differently from another.
    const std::string line = text::portableShellLine("echo 'x' \\\\ \"$HOME\"\n`id`");
    // For example, fish treats some backslashes inside single quotes as escapes where sh keeps
    // them, and tcsh expands "!" even there.
    EXPECT_EQ(line.find_first_of("\\\n`!"), std::string::npos) << line;
}
