// The document server's command-line converter, run as users run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/apps/Processes.h"
#include "tests/docserver/DocTestSupport.h"

namespace zn::doctest {
namespace {

using namespace std::chrono_literals;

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
    WriteFile(in_.File("order.v2.rtf"), ReadFile(TemplatePath("payment_order_filler/pp.rtf")));
    WriteFile(in_.File("broken.rtf"), "this is not a document");
  }
  ScratchFolder in_, out_;
};

TEST_F(ConverterTest, PdfPerInputNamedAfterItAndABadInputNamedOnStderr) {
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
  for (std::size_t page = 0; page < written.size(); ++page) {
    const std::string name = "invoice-" + std::to_string(page + 1) + ".png";
    ASSERT_NE(std::find(written.begin(), written.end(), name), written.end()) << name;
    EXPECT_TRUE(ReadFile(out_.File(name)).starts_with("\x89PNG\r\n")) << name;
  }
}

TEST_F(ConverterTest, ArgumentsItCannotFollowAreAUsageErrorAndWriteNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--convert-to", "docx", in_.File("invoice.rtf")},
      {"--convert-to", "pdf"},
      {"--convert-to", "pdf", "--outdir"},
      {"--convert-to", "pdf", "--pages", "1", in_.File("invoice.rtf")},
  };
  for (const auto& args : cases) {
    const Outcome run = Convert(args, out_.path());
    EXPECT_EQ(run.exitCode, 2) << args[1];
    EXPECT_NE(run.output.find("usage: zn_docserver --convert-to"), std::string::npos) << run.output;
  }
  EXPECT_TRUE(out_.Entries().empty());
  EXPECT_EQ(in_.Entries().size(), 3u);
}

TEST_F(ConverterTest, AnOutputFolderThatCannotBeWrittenFailsEveryInputCleanly) {
  const Outcome run =
      Convert({"--convert-to", "pdf", "--outdir", out_.File("no/such"), in_.File("invoice.rtf")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("invoice.rtf\" was not converted"), std::string::npos) << run.output;
  EXPECT_TRUE(out_.Entries().empty());
}

}  // namespace
}  // namespace zn::doctest
