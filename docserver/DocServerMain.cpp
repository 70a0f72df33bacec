// The "Word.Application" local server: publishes one Application object to
// the client that started it and serves its calls until the client releases
// the last reference, disconnects, or calls Quit. A server whose window is
// shown when its client goes stays until the user closes the window; the
// user closing the window ends the session and the server.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "docserver/objects/WordObjects.h"
#include "docserver/output/Converter.h"
#include "docserver/window/ServerWindow.h"
#include "platform/automation/LocalServer.h"

int main(int argc, char** argv) {
  using zn::automation::LocalServer;
  if (zn::output::IsConvertCommand(argc, argv))
    return zn::output::RunConverter(argc, argv, std::cerr);
  // A client that goes away must end the session, not the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<LocalServer> server = LocalServer::Attach(argc, argv);
  if (!server) {
    std::fprintf(stderr,
                 "zn_docserver serves the \"Word.Application\" automation class; it is started by "
                 "automation clients, not by hand.\n");
    return 2;
  }
  LocalServer* session = server.get();
  auto state =
      std::make_shared<zn::docserver::ApplicationState>([session] { session->RequestExit(); });
  // The window's thread ends the session by shutting the connection down,
  // through a descriptor of its own: the serving loop then sees its client
  // gone. It is closed as soon as the session is over, so that a client
  // still calling sees the server gone at once.
  std::mutex connectionMutex;
  int connection = ::fcntl(session->Descriptor(), F_DUPFD_CLOEXEC, 0);
  zn::window::ServerWindow window(state, [&] {
    std::lock_guard lock(connectionMutex);
    if (connection >= 0) ::shutdown(connection, SHUT_RDWR);
  });
  state->SetView(&window);
  zn::automation::IDispatch* application = zn::docserver::NewApplicationOf(state);
  const zn::automation::HRESULT published = server->Publish(application);
  application->Release();
  if (zn::automation::Failed(published)) return 1;
  server->Run();
  {
    std::lock_guard lock(connectionMutex);
    if (connection >= 0) ::close(connection);
    connection = -1;
  }
  if (window.Visible()) {
    // Staying for the user: the client's output is not ours to keep open.
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nothing >= 0) {
      ::dup2(nothing, STDOUT_FILENO);
      ::dup2(nothing, STDERR_FILENO);
      ::close(nothing);
    }
  }
  window.WaitWhileShown();
  {
    std::lock_guard lock(state->guard.mutex());
    state->SetView(nullptr);
  }
  return 0;
}
