#include <gtest/gtest.h>

#include "core/text.hpp"

namespace text = pelarim::text;

TEST(ShellQuote, EveryTextBecomesOneInertWord) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "'plain'"},
      {"/srv/it's", "'/srv/it'\\''s'"},
      {"$(rm -rf /)", "'$(rm -rf /)'"},
      {"a b;c`d`", "'a b;c`d`'"},
      {"", "''"},
      {"''", "''\\'''\\'''"},
  };
  for (const auto& [input, quoted] : cases) EXPECT_EQ(text::shellQuote(input), quoted) << input;
  // A path that starts with a dash cannot be taken for an option.
  EXPECT_EQ(text::shellQuotePath("-rf"), "'./-rf'");
}

TEST(ShellQuote, RoundTripsThroughARealShell) {
  const std::string nasty = "it's a $(touch /tmp/pwned) `x` \"q\" \\ \n end";
  const std::string command = "printf %s " + text::shellQuote(nasty);
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(out, nasty);
}

TEST(EntryNames, OnlyPlainNamesAreSafe) {
  const std::pair<std::string, bool> cases[] = {
      {"file.txt", true}, {".hidden", true}, {"...", true}, {"a b", true},
      {"", false},        {".", false},      {"..", false}, {"a/b", false},
      {"/", false},       {"../x", false},   {std::string("a\0b", 3), false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(text::isSafeEntryName(name), safe) << name;
}

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(text::sanitizeUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(text::sanitizeUtf8("bad\xFF"), "bad\xEF\xBF\xBD");
  EXPECT_EQ(text::sanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");        // overlong "/"
  EXPECT_EQ(text::sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(text::sanitizeUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");        // cut short
  EXPECT_EQ(text::sanitizeUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

TEST(RemotePaths, JoinAndSplit) {
  EXPECT_EQ(text::joinRemote("/", "a"), "/a");
  EXPECT_EQ(text::joinRemote("/x/", "a"), "/x/a");
  EXPECT_EQ(text::joinRemote("/x", "a"), "/x/a");
  EXPECT_EQ(text::baseName("/x/a.tar.gz"), "a.tar.gz");
  EXPECT_EQ(text::baseName("/x/dir/"), "dir");
  EXPECT_EQ(text::parentDirectory("/x/a"), "/x");
  EXPECT_EQ(text::parentDirectory("/a"), "/");
  EXPECT_EQ(text::parentDirectory("a"), ".");
  EXPECT_TRUE(text::containsLineBreakOrNul("a\rb"));
  EXPECT_TRUE(text::containsLineBreakOrNul(std::string("a\0", 2)));
  EXPECT_FALSE(text::containsLineBreakOrNul("a b"));
}
