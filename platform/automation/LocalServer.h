// The server side of local-server activation.
//
// CoCreateInstance starts the registered executable with the single argument
// kEmbeddingSwitch and the connection to its client on descriptor
// kEmbeddingDescriptor. The program publishes its root object, then serves
// calls until the session ends:
//
//   int main(int argc, char** argv) {
//     auto server = zn::automation::LocalServer::Attach(argc, argv);
//     if (!server) return 2;                 // not started by activation
//     IDispatch* root = NewApplication();
//     server->Publish(root);
//     root->Release();                       // the server holds its own reference
//     server->Run();
//   }
//
// Every Invoke, AddRef and Release the client makes arrives here and is
// answered in order on the calling thread (Run's or ProcessPending's), and so
// does every GetIDsOfNames the client cannot answer itself: objects that
// answer a ClassIdentity have their names resolved once per class. After the
// greeting the client moves the connection onto a shared ring; the socket
// then only wakes a sleeping end and tells when the client has gone. Objects
// the server hands out (results, by-reference outputs) are exported under
// object ids and held while the client holds references to them. The session ends when
// the client has released every exported object, when the client's end of
// the connection closes (the client ended or died) or on RequestExit; every
// exported object is released then, and Run returns. Whether the process
// then ends (a server showing a window may stay) is the program's choice.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/automation/Dispatch.h"
#include "platform/automation/HResult.h"

namespace zn::automation {

inline constexpr std::string_view kEmbeddingSwitch = "-Embedding";
inline constexpr int kEmbeddingDescriptor = 3;

class LocalServer {
 public:
  // nullptr unless the command line carries kEmbeddingSwitch and the
  // connection descriptor is a stream socket.
  static std::unique_ptr<LocalServer> Attach(int argc, char** argv);
  // Serves an already connected stream socket (takes ownership of it).
  static std::unique_ptr<LocalServer> FromSocket(int socket);

  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Exports `root` (AddRef'ed) and tells the client it is ready. Once only.
  HRESULT Publish(IDispatch* root);

  // Serves until the session ends; returns at once if it has ended.
  void Run();
  // For a server with an event loop of its own: the descriptor to watch for
  // input, and one step that answers every complete message already
  // received without blocking (after it, the client rings the descriptor
  // when it sends through the ring). Both return false once the session has
  // ended.
  int Descriptor() const;
  bool ProcessPending();

  // Ends the session, after the call being answered when there is one
  // (Quit, for instance).
  void RequestExit();

  bool Ended() const;
  // Exported objects the client still holds.
  std::size_t ExportedCount() const;

 private:
  struct State;
  explicit LocalServer(int socket);
  std::unique_ptr<State> state_;
};

}  // namespace zn::automation
