/*
 * Runs a throwaway cupsd below a temporary folder and reads back what its one queue was given. The
 * constructor makes the folder, writes the configuration and backend script, starts the daemon,
 * and adds the queue once the socket exists; the first step that fails leaves its reason in
 * failure_. The daemon and the test share only files: the backend drops each job into the jobs
 * folder and Jobs() polls that folder. pid_ is above zero only while there is a child to signal
 * and reap, which the destructor relies on.
 */
#include "tests/docserver/print/CupsScheduler.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zn::printtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCupsLibraryDir = "/usr/lib/cups";

// The temporary stream is closed at the end of its statement, so the contents are on file before
// the mode is set. Setting the mode explicitly makes it independent of the umask, and
// fs::permissions throws if the file could not be created.
void Write(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// A file that cannot be opened reads as an empty string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The backend: without arguments it names its device, as CUPS asks; with
// them it keeps the job's arguments and document where the test looks.
std::string BackendScript(const fs::path& jobs) {
  // CUPS passes the job id as $1, the title as $3, the copies as $4 and, if there is one, the
  // document file as $6; otherwise the document comes on standard input. The rename to .document
  // comes last, so once Jobs() sees that name both the document and its .args file are complete.
  return "#!/bin/sh\n"
         "if [ $# -eq 0 ]; then echo 'direct keepjob \"Unknown\" \"Test printer\"'; exit 0; fi\n"
         "out='" +
         jobs.string() +
         "'/job-$1\n"
         "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.tmp\"; else cat > \"$out.tmp\"; fi\n"
         "printf '%s\\n%s\\n' \"$4\" \"$3\" > \"$out.args\"\n"
         "mv \"$out.tmp\" \"$out.document\"\n"
         "exit 0\n";
}

// Returns the exit status of the command, 127 if it could not be executed, or -1 if a signal ended
// it. CUPS_SERVER is set in the child alone, so the test's own environment stays as it is.
int RunQuietly(std::vector<std::string> args, const std::string& server) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("CUPS_SERVER", server.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the test
    // process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CupsScheduler::CupsScheduler() {
  char pattern[] = "/tmp/zn-cups-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
  if (!mkdtemp(pattern)) {
    failure_ = "no temporary folder";
    return;
  }
  root_ = pattern;
  // The scheduler runs backends as its own unprivileged user: the folders
  // it and they write must be open to it.
  fs::permissions(root_, fs::perms(0755));
  // Socket paths are limited to about a hundred bytes; the short folder name keeps this one at 29.
  socket_ = (root_ / "cups.sock").string();
  if (!Start()) return;
  if (!AddQueue()) failure_ = "the test queue could not be set up; see " + (root_ / "log").string();
}

bool CupsScheduler::Start() {
  for (const char* folder : {"etc", "etc/ppd", "etc/ssl", "bin", "bin/backend", "spool",
                             "spool/tmp", "cache", "state", "log", "jobs"}) {
    fs::create_directories(root_ / folder);
  }
  fs::permissions(root_ / "jobs", fs::perms(0777));
  fs::permissions(root_ / "spool/tmp", fs::perms(01777));
  // The stock helpers are linked in, but "backend" is left out because bin/backend is a real
  // folder that holds only keepjob.
  for (const char* linked : {"filter", "cgi-bin", "daemon", "notifier", "monitor", "driver"}) {
    std::error_code ignored;
    fs::create_directory_symlink(fs::path(kCupsLibraryDir) / linked, root_ / "bin" / linked,
                                 ignored);
  }
  // With these permissions a cupsd running as root executes the backend as its unprivileged user,
  // which is why the jobs folder is writable by everyone.
  Write(root_ / "bin/backend/keepjob", BackendScript(root_ / "jobs"), fs::perms(0755));
  // No authentication and an open policy let lpadmin and the other commands set the queue up
  // without a password prompt. The socket is the only address listened on.
  Write(root_ / "etc/cupsd.conf",
        "LogLevel warn\n"
        "Listen " +
            socket_ +
            "\n"
            "Browsing No\n"
            "WebInterface No\n"
            "DefaultAuthType None\n"
            "MaxJobs 0\n"
            "PreserveJobFiles No\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
  Write(root_ / "etc/cups-files.conf", "ServerRoot " + (root_ / "etc").string() +
                                           "\n"
                                           "ServerBin " +
                                           (root_ / "bin").string() +
                                           "\n"
                                           "DataDir /usr/share/cups\n"
                                           "RequestRoot " +
                                           (root_ / "spool").string() +
                                           "\n"
                                           "TempDir " +
                                           (root_ / "spool/tmp").string() +
                                           "\n"
                                           "CacheDir " +
                                           (root_ / "cache").string() +
                                           "\n"
                                           "StateDir " +
                                           (root_ / "state").string() +
                                           "\n"
                                           "AccessLog " +
                                           (root_ / "log/access_log").string() +
                                           "\n"
                                           "ErrorLog " +
                                           (root_ / "log/error_log").string() +
                                           "\n"
                                           "PageLog " +
                                           (root_ / "log/page_log").string() +
                                           "\n"
                                           "ServerKeychain " +
                                           (root_ / "etc/ssl").string() +
                                           "\n"
                                           "Sandboxing Relaxed\n");
  pid_ = fork();
  if (pid_ == 0) {
    const std::string conf = (root_ / "etc/cupsd.conf").string();
    const std::string files = (root_ / "etc/cups-files.conf").string();
    freopen("/dev/null", "w", stdout);
    // -f keeps cupsd in the foreground, so pid_ stays the daemon's own process. Without it the
    // daemon would detach and pid_ would name a process that has already ended.
    execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits up to 500 times 10 ms, about five seconds, for the socket to appear. A daemon that exits
  // early is reaped here and pid_ cleared; one that is merely too slow keeps its pid_ for the
  // destructor to kill.
  for (int i = 0; i < 500; ++i) {
    struct stat info {};
    if (stat(socket_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = 0;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  failure_ = "cupsd did not start; see " + (root_ / "log/error_log").string();
  return false;
}

bool CupsScheduler::AddQueue() {
  // A raw queue: the backend gets the document as it was sent.
  if (RunQuietly({"lpadmin", "-p", kQueue, "-E", "-v", "keepjob:/", "-m", "raw"}, socket_) != 0) {
    return false;
  }
  // A disabled queue would hold its jobs back and one that does not accept would refuse them, so
  // both commands must succeed.
  return RunQuietly({"cupsenable", kQueue}, socket_) == 0 &&
         RunQuietly({"cupsaccept", kQueue}, socket_) == 0;
}

// SIGKILL also ends a process stopped by Freeze(). The daemon is reaped before its folder is
// removed, and removal errors are swallowed because a destructor must not throw.
CupsScheduler::~CupsScheduler() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

std::vector<KeptJob> CupsScheduler::Jobs(std::size_t atLeast) const {
  std::vector<KeptJob> jobs;
  // Each attempt reads the folder afresh. After about five seconds the jobs found so far are
  // returned, even if fewer than asked, so callers check the size.
  for (int attempt = 0; attempt < 500; ++attempt) {
    jobs.clear();
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_ / "jobs", error)) {
      const std::string name = entry.path().filename().string();
      const std::string suffix = ".document";
      if (!name.starts_with("job-") || !name.ends_with(suffix)) continue;
      KeptJob job;
      // For "job-17.document" parsing starts after "job-" and stops at the dot, giving 17.
      job.id = std::atoi(name.c_str() + 4);
      job.document = Read(entry.path());
      std::istringstream args(Read(root_ / "jobs" / ("job-" + std::to_string(job.id) + ".args")));
      std::string copies;
      std::getline(args, copies);
      std::getline(args, job.title);
      job.copies = std::atoi(copies.c_str());
      jobs.push_back(std::move(job));
    }
    if (jobs.size() >= atLeast) break;
    std::this_thread::sleep_for(10ms);
  }
  // Directory iteration has no defined order.
  std::sort(jobs.begin(), jobs.end(),
            [](const KeptJob& a, const KeptJob& b) { return a.id < b.id; });
  return jobs;
}

void CupsScheduler::Freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

// Clearing pid_ makes a second call and the destructor do nothing. The socket file stays behind
// with nobody listening, so later connections are refused.
void CupsScheduler::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

// The variables outlast this object, so a test that goes on without it must set or clear them.
void CupsScheduler::UseAsDefault() const {
  setenv("CUPS_SERVER", socket_.c_str(), 1);
  setenv("PRINTER", kQueue, 1);
}

void CupsScheduler::UseNoScheduler(const fs::path& folder) {
  setenv("CUPS_SERVER", (folder / "no-scheduler.sock").c_str(), 1);
  unsetenv("PRINTER");
}

// An empty result can mean a failed conversion as well as a page without text. The scratch folder
// is removed in either case.
std::string PdfText(const std::string& pdf) {
  char pattern[] = "/tmp/zn-pdftext-XXXXXX";
  if (!mkdtemp(pattern)) return {};
  const fs::path folder = pattern;
  Write(folder / "in.pdf", pdf);
  const std::string command = "pdftotext -enc UTF-8 '" + (folder / "in.pdf").string() + "' '" +
                              (folder / "out.txt").string() + "' 2>/dev/null";
  std::string text;
  if (std::system(command.c_str()) == 0) text = Read(folder / "out.txt");
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return text;
}

}  // namespace zn::printtest
