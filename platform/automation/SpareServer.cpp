#include "platform/automation/SpareServer.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/automation/RemoteObject.h"

namespace zn::automation {
namespace {

class Spares;
Spares& KeptSpares();

struct Spare {
  std::string path;
  StartedProcess process;
  ServerSurroundings surroundings;
};

// The spares kept, at most one per executable. A spare is started on a
// thread of its own, so that the activation that asked for it does not wait
// for the fork; the next activation waits for that start to finish. A child
// forked from this process inherits none of them.
class Spares {
 public:
  Spares() {
    pthread_atfork([] { KeptSpares().mutex_.lock(); }, [] { KeptSpares().mutex_.unlock(); },
                   [] { KeptSpares().ForgetInChild(); });
  }
  ~Spares() {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return !starting_; });
    // Hanging up ends the servers nobody took.
    for (const Spare& spare : kept_) ::close(spare.process.socket);
    kept_.clear();
  }

  StartedProcess Take(const std::string& path) {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return !starting_; });
    for (auto spare = kept_.begin(); spare != kept_.end(); ++spare) {
      if (spare->path != path) continue;
      const StartedProcess process = spare->process;
      const bool fits = spare->surroundings == ServerSurroundings::Current();
      kept_.erase(spare);
      if (fits) return process;
      ::close(process.socket);
      return {};
    }
    return {};
  }

  void Prepare(const std::string& path) {
    if (!Wanted()) return;
    std::lock_guard lock(mutex_);
    if (starting_) return;
    for (const Spare& spare : kept_) {
      if (spare.path == path) return;
    }
    // Taken here: the environment may not be read while another thread
    // changes it, and the spare must get what this activation got.
    Spare spare{path, {}, ServerSurroundings::Current()};
    starting_ = true;
    std::thread([this, spare = std::move(spare), timeout = LocalServerStartTimeout()]() mutable {
      spare.process = StartServerProcess(spare.path, timeout, &spare.surroundings);
      std::lock_guard keep(mutex_);
      if (spare.process.socket >= 0) kept_.push_back(std::move(spare));
      starting_ = false;
      started_.notify_all();
    }).detach();
  }

  pid_t Of(const std::string& path) {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return !starting_; });
    for (const Spare& spare : kept_) {
      if (spare.path == path) return spare.process.pid;
    }
    return 0;
  }

 private:
  // A spare's start-up takes a processor for a while, beside the server
  // just taken and its client, which both keep one busy during a run of
  // calls: with fewer than three processors it would slow those calls
  // down by more than it saves.
  static bool Wanted() {
    const char* setting = std::getenv("ZN_SPARE_SERVERS");
    if (setting != nullptr && std::string_view(setting) == "0") return false;
    cpu_set_t allowed;
    return sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) >= 3;
  }

  // In a forked child, with the mutex held by the forking thread: the
  // spares are the parent's, and a start in progress has no thread here.
  void ForgetInChild() {
    for (const Spare& spare : kept_) ::close(spare.process.socket);
    kept_.clear();
    starting_ = false;
    mutex_.unlock();
  }

  std::mutex mutex_;
  std::condition_variable started_;
  bool starting_ = false;
  std::vector<Spare> kept_;

  friend Spares& KeptSpares();
};

Spares& KeptSpares() {
  static Spares spares;
  return spares;
}

}  // namespace

StartedProcess TakeSpareServer(const std::string& path) {
  return KeptSpares().Take(path);
}

void PrepareSpareServer(const std::string& path) {
  KeptSpares().Prepare(path);
}

pid_t SpareServerOf(const std::string& path) {
  return KeptSpares().Of(path);
}

}  // namespace zn::automation
