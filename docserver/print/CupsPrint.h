// Hands a PDF to the print system: the default destination of the user's
// CUPS set-up (CUPS_SERVER, PRINTER and lpoptions as libcups reads them),
// with the destination's own defaults for everything but the copies.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zn::print {

// Why nothing was printed, in words for the user.
class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kMinCopies = 1;
inline constexpr int kMaxCopies = 9999;

// Throws PrintError when `copies` is out of range before anything is sent.
void CheckCopies(int copies);

// Sends `pdf` as one job of `copies` copies named `title`; returns the
// job's id once the scheduler has the whole document. On any failure the
// job, if it was created, is cancelled and PrintError names the cause.
// Each exchange with the scheduler gives up after a few seconds.
int SendToDefaultPrinter(std::string_view pdf, int copies, const std::string& title);

}  // namespace zn::print
