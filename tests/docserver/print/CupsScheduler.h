// A private CUPS scheduler for a test: Debian's cupsd with its own
// configuration and folders below a temporary folder, listening only on a
// Unix socket there, with one queue whose backend keeps every job's
// document and arguments. Made the default for this process only, through
// CUPS_SERVER and PRINTER.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zn::printtest {

struct KeptJob {
  int id = 0;
  int copies = 0;
  std::string title;
  std::string document;  // the bytes the backend got
};

class CupsScheduler {
 public:
  static constexpr const char* kQueue = "zn-test-printer";

  // Starts the scheduler and sets the queue up; ok() tells whether it worked
  // and failure() why not.
  CupsScheduler();
  ~CupsScheduler();
  CupsScheduler(const CupsScheduler&) = delete;
  CupsScheduler& operator=(const CupsScheduler&) = delete;

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::string& socket() const { return socket_; }
  pid_t pid() const { return pid_; }

  // The jobs the backend has finished, in the order of their ids; waits up
  // to a few seconds for `atLeast` of them.
  std::vector<KeptJob> Jobs(std::size_t atLeast = 0) const;
  // Stops (SIGSTOP) or kills (SIGKILL) the scheduler, as a test scenario.
  void Freeze();
  void Kill();

  // Points libcups of this process (and children started after it) at the
  // scheduler, or at a scheduler that is not there.
  void UseAsDefault() const;
  static void UseNoScheduler(const std::filesystem::path& folder);

 private:
  bool Start();
  bool AddQueue();

  std::filesystem::path root_;
  std::string socket_;
  std::string failure_;
  pid_t pid_ = 0;
};

// Runs pdftotext on PDF bytes; empty when it cannot.
std::string PdfText(const std::string& pdf);

}  // namespace zn::printtest
