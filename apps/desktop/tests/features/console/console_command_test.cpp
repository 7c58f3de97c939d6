/*
 * Checks how a console input becomes one shell line and how the shell's output is split back into
 * shown text and a directory. A marker string joins the two halves: the builder has a directory
 * change print it before pwd, and the splitter looks for the same marker. Tables pin the exact
 * strings, then the functions and the quoting helper go through a real /bin/sh in temporary
 * folders, to show that names full of shell syntax stay plain text.
 */
#include "features/console/services/console_command.h"

#include "core/utils/shell_quote.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

const QString kMarker = QStringLiteral("m4rk3r");

// Runs a command line through the real /bin/sh in `directory`.
QString runShell(const QString& line, const QString& directory)
{
    QProcess sh;
    sh.setWorkingDirectory(directory);
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), line});
    // Waits ten seconds at most. A timeout fails the test but still returns what was printed so
    // far.
    EXPECT_TRUE(sh.waitForFinished(10000));
    return QString::fromUtf8(sh.readAllStandardOutput());
}

// Texts that a shell would change or act on if they were badly quoted: they end a quote early,
// substitute a command, match files, split a line or, when empty, vanish as an argument.
const QStringList kHostile = {
    QStringLiteral("it's"),
    QStringLiteral("$(touch x)"),
    QStringLiteral("`touch y`"),
    QStringLiteral("a;b"),
    QStringLiteral("*"),
    QStringLiteral("line\nbreak"),
    QString(),
    QStringLiteral("-n"),
    QStringLiteral("'';touch z;''"),
    QStringLiteral("\\'\"$HOME"),
};

} // namespace

TEST(ConsoleCommand, TheLineSentForEachInput)
{
    struct Case
    {
        // When empty, no cd is put in front of the input.
        QString directory;
        QString input;
        QString sent;
        // True when the input starts with the whole word cd: "cd\t/srv" counts, "cdrom" does not.
        bool changesDirectory;
    };
    // Joined with &&, so a failed cd prints no marker. The leading line break gives the marker its
    // own line even after output that ended without one.
    const QString tail = QStringLiteral(" && printf '\\n%s\\n' 'm4rk3r' && pwd");
    const std::vector<Case> cases{
        {QStringLiteral("/var/www"), QStringLiteral("ls"), QStringLiteral("cd -- '/var/www' && ls"), false},
        {QString(), QStringLiteral("ls"), QStringLiteral("ls"), false},
        {QStringLiteral("/srv/it's"), QStringLiteral("ls"), QStringLiteral("cd -- '/srv/it'\\''s' && ls"),
         false},
        {QStringLiteral("/old"), QStringLiteral("cd /tmp"), QStringLiteral("cd -- '/old' && cd /tmp") + tail,
         true},
        {QStringLiteral("/old"), QStringLiteral("cd"), QStringLiteral("cd -- '/old' && cd") + tail, true},
        {QString(), QStringLiteral("cd\t/srv"), QStringLiteral("cd\t/srv") + tail, true},
        {QStringLiteral("/old"), QStringLiteral("cdrom"), QStringLiteral("cd -- '/old' && cdrom"), false},
        // A start folder that starts with "-" is a folder, not an option.
        {QStringLiteral("-rf"), QStringLiteral("ls"), QStringLiteral("cd -- './-rf' && ls"), false},
        {QStringLiteral("-"), QStringLiteral("ls"), QStringLiteral("cd -- './-' && ls"), false},
        {QStringLiteral("/old"), QStringLiteral("cd /srv && make"),
         QStringLiteral("cd -- '/old' && cd /srv && make") + tail, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const ConsoleCommand built = buildConsoleCommand(c.directory, c.input, kMarker);
        EXPECT_EQ(built.line, c.sent);
        EXPECT_EQ(built.changesDirectory, c.changesDirectory);
    }
}

TEST(ConsoleCommand, TheDirectoryComesFromTheMarkerLineOnly)
{
    struct Case
    {
        const char* what;
        QString stdoutText;
        // The one line break before the marker belongs to the marker: "hello\nm4rk3r" shows
        // "hello", while "out\n\nm4rk3r" keeps "out\n".
        QString shown;
        // All that follows the marker line except the final break, so "/srv/a\nb\n" gives
        // "/srv/a\nb". Without a value, the whole text is shown, even a marker in it.
        std::optional<QString> directory;
    };
    const std::vector<Case> cases{
        {"plain", QStringLiteral("\nm4rk3r\n/tmp\n"), QString(), QStringLiteral("/tmp")},
        {"output before, without a final line break", QStringLiteral("hello\nm4rk3r\n/tmp\n"),
         QStringLiteral("hello"), QStringLiteral("/tmp")},
        {"a directory with a line break", QStringLiteral("out\n\nm4rk3r\n/srv/a\nb\n"),
         QStringLiteral("out\n"), QStringLiteral("/srv/a\nb")},
        {"no marker: the last line is no directory", QStringLiteral("/etc\n"), QStringLiteral("/etc\n"),
         std::nullopt},
        {"a marker without pwd's line", QStringLiteral("x\nm4rk3r\n"), QStringLiteral("x\nm4rk3r\n"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MarkedOutput out = splitMarkedOutput(c.stdoutText, kMarker);
        EXPECT_EQ(out.shown, c.shown);
        EXPECT_EQ(out.directory, c.directory);
    }
}

TEST(ConsoleCommand, QuotedTextsComeBackFromARealShellUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& text : kHostile) {
        SCOPED_TRACE(text.toStdString());
        // printf '%s' adds no line break, so the output can be compared with the text exactly.
        EXPECT_EQ(runShell(QStringLiteral("printf '%s' ") + shellQuote(text), dir.path()), text);
    }
    // The shell worked in this folder, so a touch from one of the texts would have left x, y or z
    // here.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "a quoted text ran a command";
}

TEST(ConsoleCommand, ADirectoryChangeThroughARealShellTracksHostileNames)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The input brings its own quoting and its own "--"; without the latter cd would read "-rf" as
    // options.
    for (const QString& name : {QStringLiteral("it's a dir"), QStringLiteral("$(touch x)"),
                                QStringLiteral("new\nline"), QStringLiteral("-rf")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QDir(root.path()).mkdir(name));
        // The command prints without a final line break before the marker.
        const ConsoleCommand sent = buildConsoleCommand(
            root.path(), QStringLiteral("cd -- ") + shellQuote(name) + QStringLiteral(" && printf partial"),
            kMarker);
        // The shell starts in the root folder, so only the cd commands in the line can lead to the
        // expected directory.
        const MarkedOutput out = splitMarkedOutput(runShell(sent.line, QDir::rootPath()), kMarker);
        EXPECT_EQ(out.shown, QStringLiteral("partial"));
        EXPECT_EQ(out.directory, root.path() + QLatin1Char('/') + name);
    }
    // The substitution would run after the first cd, so its file would appear in this folder.
    EXPECT_FALSE(QFile::exists(root.path() + QStringLiteral("/x")));
}
