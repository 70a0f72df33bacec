// The document server's command-line converter, run as users run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/apps/Processes.h"
#include "tests/docserver/DocTestSupport.h"

namespace zn::doctest {
namespace {

using namespace std::chrono_literals;

// An exit code of -1 means that the run reported none, which keeps it apart from the codes 0, 1
// and 2 the tests expect.
struct Outcome {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

Outcome Convert(std::vector<std::string> args, const std::string& workingDirectory = {}) {
  args.insert(args.begin(), ZN_DOCSERVER_EXE);
  const apps_e2e::RunResult run =
      apps_e2e::RunToEnd({.args = args, .workingDirectory = workingDirectory}, 120s);
  return {run.exitCode.value_or(-1), run.output};
}

std::string TemplatePath(const char* name) {
  return std::string(ZN_TEMPLATES_DIR) + "/" + name;
}

class ConverterTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(in_.File("invoice.rtf"), ReadFile(TemplatePath("invoice_filler/sf.rtf")));
    // The extra dot in the name shows that just the last extension is replaced: the output must be
    // order.v2.pdf, not order.pdf.
    WriteFile(in_.File("order.v2.rtf"), ReadFile(TemplatePath("payment_order_filler/pp.rtf")));
    WriteFile(in_.File("broken.rtf"), "this is not a document");
  }
  // Inputs and outputs live in separate folders, so a test can compare the whole content of out_
  // with what the converter should have written.
  ScratchFolder in_, out_;
};

TEST_F(ConverterTest, PdfPerInputNamedAfterItAndABadInputNamedOnStderr) {
  // The bad inputs stand between the good ones, so order.v2.pdf can appear only if the converter
  // carries on after a failure. The exit code is still 1.
  const Outcome run =
      Convert({"--convert-to", "pdf", "--outdir", out_.path(), in_.File("invoice.rtf"),
               in_.File("broken.rtf"), in_.File("missing.rtf"), in_.File("order.v2.rtf")});
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("\"" + in_.File("broken.rtf") + "\" was not converted"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\"" + in_.File("missing.rtf") + "\" was not converted"),
            std::string::npos)
      << run.output;
  std::vector<std::string> written = out_.Entries();
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"invoice.pdf", "order.v2.pdf"}));
  EXPECT_TRUE(ReadFile(out_.File("invoice.pdf")).starts_with("%PDF-"));
  EXPECT_TRUE(ReadFile(out_.File("order.v2.pdf")).starts_with("%PDF-"));
}

TEST_F(ConverterTest, PngOnePerPageIntoTheCurrentFolderByDefault) {
  const Outcome run = Convert({"--convert-to=png", in_.File("invoice.rtf")}, out_.path());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::string> written = out_.Entries();
  ASSERT_FALSE(written.empty());
  // The page count is left open, but N files must include invoice-1.png to invoice-N.png, so a gap
  // in the numbering or a stray file fails the test.
  for (std::size_t page = 0; page < written.size(); ++page) {
    const std::string name = "invoice-" + std::to_string(page + 1) + ".png";
    ASSERT_NE(std::find(written.begin(), written.end(), name), written.end()) << name;
    EXPECT_TRUE(ReadFile(out_.File(name)).starts_with("\x89PNG\r\n")) << name;
  }
}

// Width and height from a PNG's header chunk.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& png) {
  // PNG stores numbers with the highest byte first. Going through uint8_t matters where char is
  // signed: a byte such as 0x89 would otherwise widen to a negative number and spoil the upper
  // bits.
  const auto word = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(png[at])) << 24 |
           std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  // The 8-byte signature and the chunk's length and type, 4 bytes each, put the width at 16 and
  // the height at 20, so 24 bytes are needed. Shorter data gives 0 by 0, which the caller's checks
  // for sizes above zero reject.
  return png.size() < 24 ? std::pair<std::uint32_t, std::uint32_t>{}
                         : std::pair{word(16), word(20)};
}

TEST_F(ConverterTest, PagesOfAbsurdSizeBecomeBoundedImages) {
  WriteFile(in_.File("huge.rtf"), "{\\rtf1\\ansi\\paperw1000000000\\paperh1000000000 Big\\par}");
  WriteFile(in_.File("tiny.rtf"), "{\\rtf1\\ansi\\paperw0\\paperh0 Small\\par}");
  const Outcome run = Convert(
      {"--convert-to", "png", "--outdir", out_.path(), in_.File("huge.rtf"), in_.File("tiny.rtf")});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* name : {"huge-1.png", "tiny-1.png"}) {
    const auto [width, height] = PngSize(ReadFile(out_.File(name)));
    EXPECT_GT(width, 0u) << name;
    EXPECT_GT(height, 0u) << name;
    // The product is taken in 64 bits because two 32-bit sides could wrap: 65536 * 65536 would
    // come out as 0 and pass.
    EXPECT_LE(std::uint64_t(width) * height, 16'000'000u) << name;
  }
}

TEST_F(ConverterTest, ArgumentsItCannotFollowAreAUsageErrorAndWriteNothing) {
  // In order: an unsupported format, no input, an option without its value, and an unknown option.
  const std::vector<std::vector<std::string>> cases = {
      {"--convert-to", "docx", in_.File("invoice.rtf")},
      {"--convert-to", "pdf"},
      {"--convert-to", "pdf", "--outdir"},
      {"--convert-to", "pdf", "--pages", "1", in_.File("invoice.rtf")},
  };
  for (const auto& args : cases) {
    const Outcome run = Convert(args, out_.path());
    // Code 2 marks a command line that was refused, while 1 is used when an input could not be
    // converted.
    EXPECT_EQ(run.exitCode, 2) << args[1];
    EXPECT_NE(run.output.find("usage: zn_docserver --convert-to"), std::string::npos) << run.output;
  }
  EXPECT_TRUE(out_.Entries().empty());
  // The three files are the ones SetUp wrote, so nothing was added beside the inputs either.
  EXPECT_EQ(in_.Entries().size(), 3u);
}

TEST_F(ConverterTest, AMissingOutputFolderIsMadeOnlyForAnInputThatConverts) {
  const Outcome bad =
      Convert({"--convert-to", "pdf", "--outdir", out_.File("new/folder"), in_.File("broken.rtf")});
  EXPECT_EQ(bad.exitCode, 1);
  // Both levels of new/folder are missing beforehand, so an empty listing shows that not even the
  // outer one was made.
  EXPECT_TRUE(out_.Entries().empty()) << "no folder for nothing";
  const Outcome run = Convert(
      {"--convert-to", "pdf", "--outdir", out_.File("new/folder"), in_.File("invoice.rtf")});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(ReadFile(out_.File("new/folder/invoice.pdf")).starts_with("%PDF-"));
}

TEST_F(ConverterTest, AnOutputFolderThatCannotBeMadeFailsEveryInputCleanly) {
  // A regular file in the middle of the path stops the folder from being made even for a
  // privileged user, which read-only permissions would not.
  WriteFile(out_.File("plain"), "a file, not a folder");
  const Outcome run = Convert({"--convert-to", "pdf", "--outdir", out_.File("plain/such"),
                               in_.File("invoice.rtf"), in_.File("order.v2.rtf")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("invoice.rtf\" was not converted: Cannot make the folder"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("order.v2.rtf\" was not converted"), std::string::npos) << run.output;
  EXPECT_EQ(out_.Entries(), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace zn::doctest
