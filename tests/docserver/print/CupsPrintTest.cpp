// Handing PDFs to a real private CUPS scheduler: the job arrives whole with
// the asked copies; without a scheduler, with a frozen or killed one, or with
// a count out of range the call fails with the cause and nothing is sent.
#include <cairo-pdf.h>
#include <cairo.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "docserver/print/CupsPrint.h"
#include "tests/docserver/print/CupsScheduler.h"

namespace zn::printtest {
namespace {

using namespace std::chrono_literals;

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A one-page PDF that says `text`.
std::string PdfSaying(const std::string& text) {
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &pdf, 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_move_to(cr, 72, 72);
  cairo_show_text(cr, text.c_str());
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return pdf;
}

class CupsPrintTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scheduler_.ok()) << scheduler_.failure();
    scheduler_.UseAsDefault();
  }
  CupsScheduler scheduler_;
};

TEST_F(CupsPrintTest, TheJobArrivesWithItsCopiesAndText) {
  const int job = print::SendToDefaultPrinter(PdfSaying("Счёт-фактура № 17"), 3, "invoice.rtf");
  EXPECT_GT(job, 0);
  const std::vector<KeptJob> jobs = scheduler_.Jobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].id, job);
  EXPECT_EQ(jobs[0].copies, 3);
  EXPECT_EQ(jobs[0].title, "invoice.rtf");
  EXPECT_NE(PdfText(jobs[0].document).find("Счёт-фактура № 17"), std::string::npos);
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
  const std::vector<KeptJob> jobs = scheduler_.Jobs(1);
  ASSERT_EQ(jobs.size(), 1u) << "only the job of 9999 copies";
  EXPECT_EQ(jobs[0].copies, 9999);
}

TEST_F(CupsPrintTest, NoDefaultPrinterIsNamed) {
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

TEST_F(CupsPrintTest, ASchedulerThatGoesAwayDuringTheJobFailsIt) {
  scheduler_.Freeze();
  auto printing = std::async(std::launch::async, [] {
    return print::SendToDefaultPrinter(PdfSaying(std::string(200000, 'x')), 1, "x");
  });
  std::this_thread::sleep_for(300ms);
  scheduler_.Kill();
  ASSERT_EQ(printing.wait_for(10s), std::future_status::ready) << "the call gave up in time";
  EXPECT_THROW(printing.get(), print::PrintError);
}

}  // namespace
}  // namespace zn::printtest
