// The "Word.Application" local server: publishes one Application object to
// the client that started it and serves its calls until the client releases
// the last reference, disconnects, or calls Quit.
#include <csignal>
#include <cstdio>
#include <iostream>

#include "docserver/objects/WordObjects.h"
#include "docserver/output/Converter.h"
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
  zn::automation::IDispatch* application =
      zn::docserver::NewApplication([session] { session->RequestExit(); });
  const zn::automation::HRESULT published = server->Publish(application);
  application->Release();
  if (zn::automation::Failed(published)) return 1;
  server->Run();
  return 0;
}
