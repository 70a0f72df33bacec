// Handing PDFs to a real private CUPS scheduler: the job arrives whole with
// the asked copies; without a scheduler, with a frozen or killed one, or with
// a count out of range the call fails with the cause and nothing is sent.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "docserver/print/CupsPrint.h"
#include "tests/docserver/print/CupsScheduler.h"

namespace zn::printtest {
namespace {

using namespace std::chrono_literals;

// A one-page PDF that says `text` (ASCII) in a standard font, written by
// hand so that no font machinery is involved.
std::string PdfSaying(const std::string& text) {
  // The text goes into a PDF string literal unescaped, so a caller must not pass a backslash or an
  // unbalanced parenthesis.
  const std::string content = "BT /F1 14 Tf 72 770 Td (" + text + ") Tj ET";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string offsets;
  int number = 1;
  // Objects are numbered from 1 in array order, and references such as "4 0 R" rely on that order.
  // Adding an object also means raising both 6s below, which count the five objects plus the free
  // entry 0.
  for (const std::string& object : objects) {
    char offset[24];
    // An xref entry must be exactly 20 bytes, hence the space before the newline. The offset is
    // taken before the object is appended: the first is 0000000009, the length of the header line.
    std::snprintf(offset, sizeof offset, "%010zu 00000 n \n", pdf.size());
    offsets += offset;
    pdf += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n" + offsets +
         "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

class CupsPrintTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can rely on a working
    // scheduler.
    ASSERT_TRUE(scheduler_.ok()) << scheduler_.failure();
    scheduler_.UseAsDefault();
  }
  CupsScheduler scheduler_;
};

TEST_F(CupsPrintTest, TheJobArrivesWithItsCopiesAndText) {
  const int job = print::SendToDefaultPrinter(PdfSaying("Invoice No 17"), 3, "invoice.rtf");
  EXPECT_GT(job, 0);
  // The backend runs in its own process after the job is accepted, so the test polls for the
  // result.
  const std::vector<KeptJob> jobs = scheduler_.Jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, job);
  EXPECT_EQ(jobs[0].copies, 3);
  EXPECT_EQ(jobs[0].title, "invoice.rtf");
  EXPECT_NE(PdfText(jobs[0].document).find("Invoice No 17"), std::string::npos);
}

TEST_F(CupsPrintTest, CountsOutOfRangeSendNothing) {
  for (const int copies : {0, -1, 10000, 2147483647}) {
    try {
      print::SendToDefaultPrinter(PdfSaying("x"), copies, "x");
      ADD_FAILURE() << copies << " copies were accepted";
    } catch (const print::PrintError& error) {
      EXPECT_NE(std::string(error.what()).find("from 1 to 9999"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_GT(print::SendToDefaultPrinter(PdfSaying("x"), 9999, "x"), 0);
  // A refused count that had been sent after all would carry a lower id and sort first, so the
  // copies check below can catch it too.
  const std::vector<KeptJob> jobs = scheduler_.Jobs(1);
  ASSERT_EQ(jobs.size(), 1u) << "only the job of 9999 copies";
  EXPECT_EQ(jobs[0].copies, 9999);
}

TEST_F(CupsPrintTest, NoDefaultPrinterIsNamed) {
  // CUPS_SERVER still points at the running scheduler, so the only thing missing is the name of a
  // queue.
  unsetenv("PRINTER");
  try {
    print::SendToDefaultPrinter(PdfSaying("x"), 1, "x");
    ADD_FAILURE() << "printed without a default printer";
  } catch (const print::PrintError& error) {
    EXPECT_NE(std::string(error.what()).find("No printer is set up"), std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(scheduler_.Jobs().empty());
}

TEST_F(CupsPrintTest, AMissingSchedulerIsNamed) {
  CupsScheduler::UseNoScheduler(testing::TempDir());
  try {
    print::SendToDefaultPrinter(PdfSaying("x"), 1, "x");
    ADD_FAILURE() << "printed without a scheduler";
  } catch (const print::PrintError& error) {
    EXPECT_NE(std::string(error.what()).find("cannot be reached"), std::string::npos)
        << error.what();
  }
}

// A stopped scheduler's socket still takes connections, because the kernel queues them, so the
// client is left waiting for an answer until the kill breaks the connection.
TEST_F(CupsPrintTest, ASchedulerThatGoesAwayDuringTheJobFailsIt) {
  scheduler_.Freeze();
  auto printing = std::async(std::launch::async, [] {
    return print::SendToDefaultPrinter(PdfSaying(std::string(200000, 'x')), 1, "x");
  });
  // Gives the other thread time to get into the call before its scheduler dies.
  std::this_thread::sleep_for(300ms);
  scheduler_.Kill();
  ASSERT_EQ(printing.wait_for(10s), std::future_status::ready) << "the call gave up in time";
  // The future carries the exception out of the printing thread, and get() rethrows it here.
  EXPECT_THROW(printing.get(), print::PrintError);
}

}  // namespace
}  // namespace zn::printtest
