/*
 * Feeds damaged and extreme RTF to the document reader and checks that it either refuses with a
 * telling RtfError or reads on and stays editable. Where success is expected, the tests find or
 * replace the marker ###X&, which shows that the text after the odd part is still reached. The
 * file test calls Load in a forked child, so that a hang or a change of user stays out of the test
 * process, and the outcome comes back as an exit code.
 */
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "docserver/rtf/RtfDocument.h"
#include "tests/docserver/DocTestSupport.h"

namespace zn::rtf {
namespace {

using doctest::ReadFile;
using doctest::ScratchFolder;

// An accepted document gives an empty string, in which no expected message can be found, so
// acceptance fails the table test too.
std::string MessageOf(const std::string& bytes) {
  try {
    Document::FromBytes(bytes);
  } catch (const RtfError& error) {
    return error.what();
  }
  return {};
}

TEST(RtfMalformedTest, DamagedDocumentsAreRefusedWithAClearMessage) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const std::string deep(100'000, '{');
  // The png case passes its length, 16, because its zero bytes would otherwise end the string
  // after the eighth byte.
  const Case cases[] = {
      {"extra closing brace", "{\\rtf1 a}}", "closing brace"},
      {"closing brace inside", "{\\rtf1 a}b}c", "closing brace"},
      {"missing closing brace", "{\\rtf1 {\\b a}", "groups are closed"},
      {"truncated in a group", "{\\rtf1 {\\fonttbl{\\f0 Arial;}", "groups are closed"},
      {"truncated escape", "{\\rtf1 abc\\", "control word"},
      {"binary past the end", "{\\rtf1 {\\pict\\bin4000000000 abc}}", "binary data"},
      {"binary longer than the rest", "{\\rtf1 {\\pict\\bin20 abc}}", "binary data"},
      {"unclosed deep nesting", "{\\rtf1 " + deep, "groups are closed"},
      {"plain text", "Hello, world\n", "not an RTF"},
      {"empty", "", "not an RTF"},
      {"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "not an RTF"},
      {"almost rtf", "{\\rt", "not an RTF"},
  };
  for (const Case& c : cases) {
    const std::string message = MessageOf(c.bytes);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": \"" << message << "\"";
  }
}

TEST(RtfMalformedTest, DeepNestingIsReadWithoutRecursion) {
  std::string rtf = "{\\rtf1 ";
  // The marker sits 100,001 groups deep, counting the outer one; a reader that called itself for
  // each group could run out of stack here.
  rtf += std::string(100'000, '{') + "###X&" + std::string(100'000, '}') + "}";
  Document document = Document::FromBytes(rtf);
  EXPECT_EQ(document.Bytes(), rtf);
  ASSERT_TRUE(doctest::ReplaceFirst(document, u"###X&", u"ok"));
  EXPECT_EQ(Document::FromBytes(document.Bytes()).Text(), u"ok");
}

TEST(RtfMalformedTest, HugeBinaryDataIsCarriedThrough) {
  std::string data(8 << 20, '\0');
  // Braces, backslashes and zero bytes alternate, so only the \bin count tells where the data
  // ends. The last index, 8388607, leaves 2 when divided by 5, so the data ends in a backslash,
  // and a reader that scanned it would take the closing brace after it for an escaped one.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>("{}\\x\0"[i % 5]);
  const std::string rtf =
      "{\\rtf1 a{\\pict\\pngblip\\bin" + std::to_string(data.size()) + " " + data + "}###X&\\par}";
  Document document = Document::FromBytes(rtf);
  ASSERT_TRUE(doctest::ReplaceFirst(document, u"###X&", u"b"));
  EXPECT_EQ(document.Bytes(), "{\\rtf1 a{\\pict\\pngblip\\bin" + std::to_string(data.size()) + " " +
                                  data + "}b\\par}");
}

TEST(RtfMalformedTest, HostileNumbersInControlWordsAreHarmless) {
  const char* sources[] = {
      "{\\rtf1\\uc99999999999999999999 \\u99999999999 swallowed to the group end{}###X&\\par}",
      "{\\rtf1\\uc2147483647 \\u-99999999 ab{c}###X&\\par}",
      "{\\rtf1\\ansicpg99999999999{\\fonttbl{\\f-99999999999\\fcharset-5\\cpg-1 "
      "A;}}\\f-99999999999 \\'e0###X&\\par}",
      "{\\rtf1\\uc-7 \\u-32768?###X&\\par}",
      "{\\rtf1\\bin-5 \\bin0 ###X&\\par}",
      "{\\rtf1\\trowd\\cellx99999999999999 \\itap-9999999999 ###X&\\cell\\row}",
  };
  for (const char* source : sources) {
    Document document = Document::FromBytes(source);
    EXPECT_TRUE(doctest::ReplaceFirst(document, u"###X&", u"y")) << source;
    EXPECT_NO_THROW(Document::FromBytes(document.Bytes())) << source;
  }
}

TEST(RtfMalformedTest, LongControlWordsAndStrayEscapesAreRead) {
  const std::string rtf =
      "{\\rtf1 \\" + std::string(100'000, 'q') + " a\\'zz\\'4\\%\\'41###X&\\par}";
  Document document = Document::FromBytes(rtf);
  // \'41 is the letter A in hexadecimal, so this match shows that the broken escapes \'zz and \'4
  // did not eat into the valid one after them.
  EXPECT_TRUE(document.Find(u"A###X&"));
}

// Runs `body` in a child process that `prepare` set up first and that a watchdog ends after
// five seconds; answers the child's exit code, or 128 + the signal that ended it.
template <class Prepare, class Body>
int InChild(Prepare prepare, Body body) {
  // _exit runs no destructors, so the child's copies of the caller's objects, such as the
  // ScratchFolder, are not torn down there. The alarm is set before prepare and covers both steps;
  // SIGALRM is signal 14, hence 128 + 14 = 142 for a hang.
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(5);
    if (!prepare()) ::_exit(101);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// 0 when loading `path` fails with a message that holds `message`.
int RefusedWith(const std::string& path, const char* message) {
  try {
    Document::Load(path);
  } catch (const RtfError& error) {
    return std::string(error.what()).find(message) != std::string::npos ? 0 : 2;
  }
  return 1;
}

bool BecomeNobody() {
  // The user goes last: once root is given up, the process may no longer change its groups. An
  // ordinary user already fails at setgroups, and InChild then answers 101.
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

TEST(RtfMalformedTest, FilesThatCannotBeReadAreRefused) {
  ScratchFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  // The folder is open to others, so the refusal met by nobody comes from the file's own mode of
  // 0.
  doctest::WriteFile(folder.File("locked.rtf"), "{\\rtf1 a}");
  ::chmod(folder.File("locked.rtf").c_str(), 0);
  ASSERT_EQ(::mkfifo(folder.File("pipe.rtf").c_str(), 0666), 0);
  struct Case {
    std::string path;
    const char* message;
    bool asNobody;
  };
  const Case cases[] = {
      {folder.File("missing.rtf"), "No such file", false},
      {folder.path(), "not a document", false},
      {"", "No file name", false},
      // Opening a pipe nobody writes to must not wait for a writer.
      {folder.File("pipe.rtf"), "not a document", false},
      {"/dev/null", "not a document", false},
      // Root may read anything, so the permission is tried as an ordinary user.
      {folder.File("locked.rtf"), "Permission denied", true},
  };
  for (const Case& c : cases) {
    const int outcome = InChild([&] { return !c.asNobody || BecomeNobody(); },
                                [&] { return RefusedWith(c.path, c.message); });
    EXPECT_EQ(outcome, 0) << c.path << " (1: opened, 2: other message, 142: hung)";
  }
}

}  // namespace
}  // namespace zn::rtf
