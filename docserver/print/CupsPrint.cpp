#include "docserver/print/CupsPrint.h"

#include <cups/cups.h>

#include <memory>

namespace zn::print {
namespace {

// How long one connection attempt or one exchange may take.
constexpr int kConnectTimeoutMs = 5000;
constexpr double kExchangeTimeoutSeconds = 5.0;

struct HttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpClose>;

struct DestFree {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using Destination = std::unique_ptr<cups_dest_t, DestFree>;

// Options the job carries; freed with the job request.
class Options {
 public:
  ~Options() { cupsFreeOptions(count_, options_); }
  void Add(const char* name, const std::string& value) {
    count_ = cupsAddOption(name, value.c_str(), count_, &options_);
  }
  int count() const { return count_; }
  cups_option_t* get() const { return options_; }

 private:
  int count_ = 0;
  cups_option_t* options_ = nullptr;
};

std::string LastCupsError() {
  const char* message = cupsLastErrorString();
  return message && *message ? message : "unknown error";
}

// A stalled scheduler ends the exchange instead of waiting for it.
int GiveUp(http_t*, void*) {
  return 0;
}

Connection TryConnect() {
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kConnectTimeoutMs, nullptr);
  if (http) httpSetTimeout(http, kExchangeTimeoutSeconds, GiveUp, nullptr);
  return Connection(http);
}

Connection Connect() {
  // The set-up as it is now (CUPS_SERVER, client.conf), not as libcups
  // first read it in this process.
  cupsSetServer(nullptr);
  Connection http = TryConnect();
  if (!http) {
    throw PrintError("The print system cannot be reached (" + std::string(cupsServer()) +
                     "): " + LastCupsError() + ".");
  }
  return http;
}

Destination DefaultDestination(http_t* http) {
  cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
  if (!dest) {
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND) {
      throw PrintError("No printer is set up: there is no default printer to print to.");
    }
    throw PrintError("The print system does not answer: " + LastCupsError() + ".");
  }
  return Destination(dest);
}

// Sends the document of job `job`; false when any part of it failed.
bool SendDocument(http_t* http, const char* printer, int job, std::string_view pdf,
                  const std::string& title) {
  if (cupsStartDocument(http, printer, job, title.c_str(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    return false;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  bool written = true;
  for (std::size_t at = 0; written && at < pdf.size(); at += kChunk) {
    const std::string_view part = pdf.substr(at, kChunk);
    written = cupsWriteRequestData(http, part.data(), part.size()) == HTTP_STATUS_CONTINUE;
  }
  const ipp_status_t finished = cupsFinishDocument(http, printer);
  return written && finished == IPP_STATUS_OK;
}

}  // namespace

void CheckCopies(int copies) {
  if (copies < kMinCopies || copies > kMaxCopies) {
    throw PrintError("The number of copies must be from " + std::to_string(kMinCopies) + " to " +
                     std::to_string(kMaxCopies) + "; " + std::to_string(copies) +
                     " was asked for.");
  }
}

int SendToDefaultPrinter(std::string_view pdf, int copies, const std::string& title) {
  CheckCopies(copies);
  Connection http = Connect();
  Destination dest = DefaultDestination(http.get());
  Options options;
  options.Add("copies", std::to_string(copies));
  const int job =
      cupsCreateJob(http.get(), dest->name, title.c_str(), options.count(), options.get());
  if (job <= 0) {
    throw PrintError("The printer " + std::string(dest->name) +
                     " did not take the job: " + LastCupsError() + ".");
  }
  if (!SendDocument(http.get(), dest->name, job, pdf, title)) {
    const std::string cause = LastCupsError();
    // The scheduler may be gone; the cancel is a best effort on a fresh connection.
    if (Connection again = TryConnect()) cupsCancelJob2(again.get(), dest->name, job, 0);
    throw PrintError("The document could not be sent to the printer " + std::string(dest->name) +
                     ": " + cause + ".");
  }
  return job;
}

}  // namespace zn::print
