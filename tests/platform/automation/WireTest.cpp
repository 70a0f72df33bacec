// Malformed traffic in both directions: the server answers every message it
// cannot use with an error and keeps serving while the stream is intact; the
// client fails the call and gives the connection up.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/automation/Automation.h"
#include "platform/automation/LocalServer.h"
#include "platform/automation/RemoteObject.h"
#include "platform/automation/SharedRing.h"
#include "platform/automation/Wire.h"
#include "tests/platform/automation/TestSupport.h"

namespace zn::automation {
namespace {

using Bytes = std::vector<std::uint8_t>;

// With this limit a recv that never gets its bytes fails after 10 seconds, so a peer that stays
// silent turns into a failed expectation instead of a hung test.
void SetReceiveTimeout(int fd) {
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE, which
// would end the whole test program. The ASSERT needs a void function and leaves only this helper,
// so a caller carries on after a failed send.
void SendAll(int fd, const Bytes& bytes) {
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// A stream socket may hand over a frame in pieces, so this loops until `size` bytes are in. End of
// stream, an error and the receive timeout all give false. A size of 0 succeeds without touching
// the socket, which is how a frame with an empty body gets through.
bool ReadExactly(int fd, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = recv(fd, out + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

struct RawFrame {
  std::uint16_t type = 0;
  std::uint32_t sequence = 0;
  Bytes body;
};

// The header holds the body length at offset 0, the type at 4, a reserved field at 6 and the
// sequence number at 8, copied in host byte order. The reserved field is not kept. False means
// that no complete frame came, which the tests also use to detect a hang-up.
bool ReadFrame(int fd, RawFrame* frame) {
  std::uint8_t header[wire::kHeaderSize];
  if (!ReadExactly(fd, header, sizeof header)) return false;
  std::uint32_t length;
  std::memcpy(&length, header, 4);
  std::memcpy(&frame->type, header + 4, 2);
  std::memcpy(&frame->sequence, header + 8, 4);
  frame->body.resize(length);
  return ReadExactly(fd, frame->body.data(), length);
}

// Builds a frame with the production Writer: Begin opens it, the callback adds the body and Finish
// completes it. The framing is therefore well formed, and a case that uses this can only be wrong
// in its type, sequence or body.
Bytes Frame(std::uint16_t type, std::uint32_t sequence,
            const std::function<void(wire::Writer&)>& body) {
  wire::Writer out;
  out.Begin(type, sequence);
  body(out);
  out.Finish();
  return out.Bytes();
}

// Writes a header by hand, for the lengths and reserved values that a case needs to be wrong. The
// sequence bytes stay 0 and no body follows, whatever `length` claims.
Bytes Header(std::uint32_t length, std::uint16_t type, std::uint16_t reserved) {
  Bytes bytes(wire::kHeaderSize, 0);
  std::memcpy(bytes.data(), &length, 4);
  std::memcpy(bytes.data() + 4, &type, 2);
  std::memcpy(bytes.data() + 6, &reserved, 2);
  return bytes;
}

// Error frames and ordinary replies both start with the HRESULT, so one reader serves both. A body
// under 4 bytes gives 0, which is S_OK, so a test that expects success should check the frame type
// or the read as well.
std::int32_t Hr(const RawFrame& frame) {
  std::int32_t hr = 0;
  if (frame.body.size() >= 4) std::memcpy(&hr, frame.body.data(), 4);
  return hr;
}

// A real LocalServer on a thread, spoken to byte by byte.
class ServerUnderTest {
 public:
  // Takes over the caller's reference to `root`: after Publish it is released here, and from then
  // on only the server's hold keeps the object alive. Callers pass a fresh object and must not
  // release it themselves.
  explicit ServerUnderTest(IDispatch* root = new testing::TagObject(u"root")) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    client_ = pair[0];
    SetReceiveTimeout(client_);
    server_ = LocalServer::FromSocket(pair[1]);
    server_->Publish(root);
    root->Release();
    thread_ = std::thread([this] { server_->Run(); });
    RawFrame hello;
    EXPECT_TRUE(ReadFrame(client_, &hello));
    EXPECT_EQ(hello.type, wire::kHello);
    // The greeting's body starts with a 4-byte magic and a 2-byte version, so the id of the root
    // object is at offset 4 + 2 = 6.
    std::memcpy(&root_, hello.body.data() + 6, 4);
  }
  // The order matters: closing the client end is the hang-up that lets Run return, and joining
  // first would wait for ever. The live count is read while `server_` still exists, so objects
  // have to be released by the end of the session and not merely by the destruction of the server.
  ~ServerUnderTest() {
    close(client_);
    thread_.join();
    EXPECT_EQ(DispatchObject::LiveCount(), 0u) << "the server released every object";
  }

  int Client() const { return client_; }
  std::uint32_t Root() const { return root_; }

  // A request for the id of one name on the root object: object id, a count of 1, then the name.
  // The tests use it as the known good message, and the caller picks the sequence number to look
  // for in the reply.
  Bytes ResolveTag(std::uint32_t sequence) const {
    return Frame(wire::kGetIDsOfNames, sequence, [this](wire::Writer& out) {
      out.U32(root_);
      out.U32(1);
      out.String(u"Tag");
    });
  }

  // A well-formed call still gets its proper answer.
  void ExpectServing() const {
    SendAll(client_, ResolveTag(500));
    RawFrame reply;
    ASSERT_TRUE(ReadFrame(client_, &reply));
    EXPECT_EQ(reply.type, wire::kGetIDsOfNames | wire::kReplyBit);
    EXPECT_EQ(reply.sequence, 500u);
    EXPECT_EQ(Hr(reply), S_OK);
  }

 private:
  int client_ = -1;
  std::uint32_t root_ = 0;
  std::unique_ptr<LocalServer> server_;
  std::thread thread_;
};

// The fixed part of a call is written here: target object, member id 1, flags, a byte of 1 that
// asks for a result, and the two counts. `rest` supplies what should follow, so a case can claim
// one argument and write none. The sequence number is 9 in every call built here, and flags of 2
// stand for DISPATCH_PROPERTYGET.
Bytes Invoke(std::uint32_t object, std::uint32_t argCount, std::uint32_t namedCount,
             const std::function<void(wire::Writer&)>& rest, std::uint16_t flags = 2) {
  return Frame(wire::kInvoke, 9, [&](wire::Writer& out) {
    out.U32(object);
    out.I32(1);
    out.U16(flags);
    out.U8(1);
    out.U32(argCount);
    out.U32(namedCount);
    rest(out);
  });
}

TEST(ServerSide, MalformedRequestsAreAnsweredWithErrors) {
  // The table is built before any server exists, so the id cannot come from a greeting and has to
  // be a known constant.
  constexpr std::uint32_t root = 1;  // the first object a server exports
  const auto none = [](wire::Writer&) {};
  struct Case {
    const char* label;
    Bytes request;
    std::uint16_t replyType;
    HRESULT hr;
  };
  // The expected codes follow a pattern. A body whose shape does not fit its message gives
  // RPC_E_INVALID_DATAPACKET, a type code that cannot be accepted gives DISP_E_BADVARTYPE, and a
  // well-formed message naming an id the server does not know gives RPC_E_DISCONNECTED. For an
  // unknown object, a name lookup carries that code in its ordinary reply, while a call gets an
  // error frame.
  const Case cases[] = {
      {"unknown message type", Frame(0x33, 9, none), wire::kError, RPC_E_INVALID_DATAPACKET},
      {"a reply sent to the server", Frame(wire::kInvoke | wire::kReplyBit, 9, none), wire::kError,
       RPC_E_INVALID_DATAPACKET},
      {"names: empty body", Frame(wire::kGetIDsOfNames, 9, none), wire::kError,
       RPC_E_INVALID_DATAPACKET},
      {"names: none asked",
       Frame(wire::kGetIDsOfNames, 9,
             [&](wire::Writer& out) {
               out.U32(root);
               out.U32(0);
             }),
       wire::kError, RPC_E_INVALID_DATAPACKET},
      {"names: too many",
       Frame(wire::kGetIDsOfNames, 9,
             [&](wire::Writer& out) {
               out.U32(root);
               out.U32(100000);
             }),
       wire::kError, RPC_E_INVALID_DATAPACKET},
      {"names: string longer than the body",
       Frame(wire::kGetIDsOfNames, 9,
             [&](wire::Writer& out) {
               out.U32(root);
               out.U32(1);
               // The length is written by hand in place of String: it claims 0x7FFFFFFF units and
               // one follows. The server has to compare the claim with what is left of the body
               // before it reads or allocates by it.
               out.U32(0x7FFFFFFF);
               out.U16(u'T');
             }),
       wire::kError, RPC_E_INVALID_DATAPACKET},
      {"names: trailing bytes",
       Frame(wire::kGetIDsOfNames, 9,
             [&](wire::Writer& out) {
               out.U32(root);
               out.U32(1);
               out.String(u"Tag");
               // Everything before this byte is a valid request. The server must refuse a body
               // that it has not used up completely, not just one that is too short.
               out.U8(0);
             }),
       wire::kError, RPC_E_INVALID_DATAPACKET},
      {"names: unknown object",
       Frame(wire::kGetIDsOfNames, 9,
             [&](wire::Writer& out) {
               out.U32(root + 1000);
               out.U32(1);
               out.String(u"Tag");
             }),
       wire::kGetIDsOfNames | wire::kReplyBit, RPC_E_DISCONNECTED},
      {"invoke: truncated", Invoke(root, 1, 0, none), wire::kError, RPC_E_INVALID_DATAPACKET},
      {"invoke: unknown type", Invoke(root, 1, 0, [](wire::Writer& out) { out.U16(5); }),
       wire::kError, DISP_E_BADVARTYPE},
      {"invoke: empty by reference",
       Invoke(root, 1, 0, [](wire::Writer& out) { out.U16(VT_EMPTY | VT_BYREF); }), wire::kError,
       DISP_E_BADVARTYPE},
      {"invoke: variant reference to a reference",
       Invoke(root, 1, 0,
              [](wire::Writer& out) {
                // One variant reference may wrap a plain value, but here the inner value is again
                // a variant reference. Refusing the second level keeps a message from nesting
                // without limit.
                out.U16(VT_VARIANT | VT_BYREF);
                out.U16(VT_VARIANT | VT_BYREF);
                out.U16(VT_I4);
                out.I32(1);
              }),
       wire::kError, DISP_E_BADVARTYPE},
      {"invoke: too many arguments", Invoke(root, 100000, 0, none), wire::kError,
       RPC_E_INVALID_DATAPACKET},
      {"invoke: more names than arguments",
       Invoke(root, 0, 1, [](wire::Writer& out) { out.I32(DISPID_PROPERTYPUT); }), wire::kError,
       RPC_E_INVALID_DATAPACKET},
      {"invoke: no invoke kind", Invoke(root, 0, 0, none, 0), wire::kError, E_INVALIDARG},
      {"invoke: unknown kind bits", Invoke(root, 0, 0, none, 0x40), wire::kError, E_INVALIDARG},
      {"invoke: trailing bytes", Invoke(root, 0, 0, [](wire::Writer& out) { out.U8(1); }),
       wire::kError, RPC_E_INVALID_DATAPACKET},
      {"invoke: unknown target", Invoke(root + 1000, 0, 0, none), wire::kError, RPC_E_DISCONNECTED},
      {"invoke: unknown object argument",
       Invoke(root, 1, 0,
              [&](wire::Writer& out) {
                out.U16(VT_DISPATCH);
                out.U32(root + 1000);
              }),
       wire::kError, RPC_E_DISCONNECTED},
      {"add reference to an unknown object",
       Frame(wire::kAddRef, 9, [&](wire::Writer& out) { out.U32(root + 1000); }), wire::kError,
       RPC_E_DISCONNECTED},
      {"release with trailing bytes",
       Frame(wire::kRelease, 9,
             [&](wire::Writer& out) {
               // A release consists of the object id alone, so the second number is surplus.
               // Releases normally get no answer, yet one that cannot be used is still reported
               // with an error frame.
               out.U32(root);
               out.U32(0);
             }),
       wire::kError, RPC_E_INVALID_DATAPACKET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new server for each case keeps the cases apart. ExpectServing at the end then shows that
    // this one bad message left the stream in step and the session open.
    ServerUnderTest server;
    SendAll(server.Client(), c.request);
    RawFrame reply;
    ASSERT_TRUE(ReadFrame(server.Client(), &reply));
    EXPECT_EQ(reply.type, c.replyType);
    EXPECT_EQ(reply.sequence, 9u);
    EXPECT_EQ(Hr(reply), c.hr);
    server.ExpectServing();
  }
}

TEST(ServerSide, ABrokenHeaderEndsTheSession) {
  // The first header has a reserved field that is not 0, the second a length one above the limit.
  // No body is sent in either case, although the first claims 4 bytes, so the server must decide
  // on the header alone. Without a length it can rely on, it cannot find the start of the next
  // frame, which is why this ends the session where a bad body does not.
  const Bytes headers[] = {Header(4, wire::kGetIDsOfNames, 1),
                           Header(wire::kMaxBody + 1, wire::kInvoke, 0)};
  for (const Bytes& header : headers) {
    ServerUnderTest server;
    SendAll(server.Client(), header);
    RawFrame reply;
    ASSERT_TRUE(ReadFrame(server.Client(), &reply));
    EXPECT_EQ(reply.type, wire::kError);
    EXPECT_EQ(Hr(reply), RPC_E_INVALID_DATAPACKET);
    EXPECT_FALSE(ReadFrame(server.Client(), &reply)) << "the server hung up";
  }
}

// Answers every call with a new object of its own.
class ChildMaker final : public DispatchObject {
 public:
  // Any name resolves to member 1, and Invoke ignores the member, so callers need no matching
  // names.
  HRESULT GetIDsOfNames(const OLECHAR* const*, std::uint32_t count, DISPID* ids) override {
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID, std::uint16_t, DispParams*, Variant* result, ExcepInfo*,
                 std::uint32_t*) override {
    // A caller may decline the result by passing null. In that case no child is created.
    if (result != nullptr) *result = MakeDispatch(new testing::TagObject(u"child"));
    return S_OK;
  }
};

// The object id in an answer to Invoke(root, no arguments) with a result.
std::uint32_t NewChild(const ServerUnderTest& server) {
  SendAll(server.Client(), Invoke(server.Root(), 0, 0, [](wire::Writer&) {}));
  RawFrame reply;
  EXPECT_TRUE(ReadFrame(server.Client(), &reply));
  EXPECT_EQ(Hr(reply), S_OK);
  std::uint16_t type = 0;
  std::uint32_t id = 0;
  // The result sits behind the HRESULT (4 bytes), another 4-byte field and the byte that says a
  // result is present: its type is at 4 + 4 + 1 = 9 and the object id at 11, which ends at 15. A
  // shorter reply leaves both at 0, so the type check fails and the caller gets id 0.
  if (reply.body.size() >= 15) {
    std::memcpy(&type, reply.body.data() + 9, 2);
    std::memcpy(&id, reply.body.data() + 11, 4);
  }
  EXPECT_EQ(type, VT_DISPATCH);
  return id;
}

TEST(ServerSide, AReleasedIdDoesNotNameTheObjectExportedAfterIt) {
  ServerUnderTest server(new ChildMaker);
  const std::uint32_t first = NewChild(server);
  // A release that succeeds gets no reply, so the next frame to arrive is the answer to the call
  // inside NewChild. An error frame for the release would be read there instead and fail its
  // checks.
  SendAll(server.Client(), Frame(wire::kRelease, 3, [&](wire::Writer& out) { out.U32(first); }));
  const std::uint32_t second = NewChild(server);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  // If ids were reused, this call would reach the second child and succeed. The error shows that a
  // stale id stays dead, and the call below shows that the newer object was not harmed by it.
  SendAll(server.Client(), Invoke(first, 0, 0, [](wire::Writer&) {}));
  RawFrame reply;
  ASSERT_TRUE(ReadFrame(server.Client(), &reply));
  EXPECT_EQ(reply.type, wire::kError);
  EXPECT_EQ(Hr(reply), RPC_E_DISCONNECTED);
  SendAll(server.Client(), Invoke(second, 0, 0, [](wire::Writer&) {}));
  ASSERT_TRUE(ReadFrame(server.Client(), &reply));
  EXPECT_EQ(reply.type, wire::kInvoke | wire::kReplyBit);
  EXPECT_EQ(Hr(reply), S_OK);
}

TEST(ServerSide, AFrameArrivingByteByByteIsServed) {
  ServerUnderTest server;
  // The braces build a vector holding this one byte; with parentheses it would be `byte` zeros.
  // Header and body are both split at every position, so the server has to keep a partial frame
  // between reads.
  for (std::uint8_t byte : server.ResolveTag(77)) SendAll(server.Client(), Bytes{byte});
  RawFrame reply;
  ASSERT_TRUE(ReadFrame(server.Client(), &reply));
  EXPECT_EQ(reply.sequence, 77u);
  EXPECT_EQ(Hr(reply), S_OK);
}

TEST(ServerSide, RequestsAfterTheLastReleaseFindTheSessionEnded) {
  ServerUnderTest server;
  SendAll(server.Client(),
          Frame(wire::kRelease, 3, [&](wire::Writer& out) { out.U32(server.Root()); }));
  RawFrame reply;
  EXPECT_FALSE(ReadFrame(server.Client(), &reply));
}

// The other direction: a server of our own making that answers each request
// of the client with whatever a case scripts.
class ScriptedServer {
 public:
  using Responder = std::function<Bytes(const RawFrame& request)>;

  // The timeout is set on the server end here, because that is the end the test reads from.
  // `client_` is handed to ConnectLocalServer, and this class does not close it.
  ScriptedServer() {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    client_ = pair[0];
    server_ = pair[1];
    SetReceiveTimeout(server_);
  }
  ~ScriptedServer() {
    // Wakes the answering thread before the descriptor goes away under it.
    if (server_ >= 0) shutdown(server_, SHUT_RDWR);
    // Only Connect starts the thread. The greeting tests never call it, so there may be nothing to
    // join.
    if (thread_.joinable()) thread_.join();
    if (server_ >= 0) close(server_);
  }

  // The three values are parameters so that a test can falsify one at a time. The body ends after
  // the root id and has no features byte, unlike the greeting of RingScriptedServer, so this
  // connection stays on the socket.
  void SendHello(std::uint32_t magic, std::uint16_t version, std::uint32_t root) {
    SendAll(server_, Frame(wire::kHello, 0, [&](wire::Writer& out) {
              out.U32(magic);
              out.U16(version);
              out.U32(root);
            }));
  }

  // Connects the client and starts answering with `responders`, one per
  // request that expects an answer.
  HRESULT Connect(std::deque<Responder> responders, IDispatch** root) {
    // The greeting waits in the socket's buffer until the client reads it, so one thread can play
    // both sides in turn. Connecting has to succeed on the greeting alone: nobody reads or answers
    // requests until the thread below is started.
    SendHello(wire::kMagic, wire::kVersion, 1);
    const HRESULT hr = ConnectLocalServer(client_, root);
    thread_ = std::thread([this, responders = std::move(responders)]() mutable {
      RawFrame request;
      while (ReadFrame(server_, &request)) {
        {
          std::lock_guard lock(mutex_);
          // The request is recorded before it is answered. Once the client has its answer,
          // Received is therefore sure to contain the request, which the tests rely on when they
          // count what was sent.
          received_.push_back(request);
        }
        // Reference messages expect no answer. Giving them one would use up a responder and put
        // the script out of step with the calls.
        if (request.type == wire::kAddRef || request.type == wire::kRelease) continue;
        // A request beyond the script is recorded but left unanswered, and the thread ends.
        if (responders.empty()) return;
        const Bytes reply = responders.front()(request);
        responders.pop_front();
        if (reply.empty()) {  // hang up instead of answering
          // Shutting down ends the stream for the client but keeps the descriptor number valid, so
          // the destructor can still shut it down and close it.
          shutdown(server_, SHUT_RDWR);
          return;
        }
        send(server_, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    });
    return hr;
  }

  int ClientEnd() const { return client_; }
  void SendRaw(const Bytes& bytes) { SendAll(server_, bytes); }
  // Setting -1 keeps the destructor from closing the same number a second time, when it may
  // already belong to another descriptor. Use this only before Connect, as the answering thread
  // reads from `server_`.
  void CloseServerEnd() {
    close(server_);
    server_ = -1;
  }

  // Returns a copy made under the lock, since the answering thread may append at any moment.
  std::vector<RawFrame> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  int client_ = -1;
  int server_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<RawFrame> received_;
};

TEST(ClientSide, ABadGreetingIsAFailedStart) {
  struct Case {
    const char* label;
    std::function<void(ScriptedServer&)> greet;
  };
  // Each greeting, and the hang-up too, is in place before the client starts to connect. The first
  // three cases change one field of a good greeting, the fourth sends a valid frame of the wrong
  // type. All of them must give the same error and leave `root` null.
  const Case cases[] = {
      {"wrong magic", [](ScriptedServer& s) { s.SendHello(0x12345678, wire::kVersion, 1); }},
      {"other version", [](ScriptedServer& s) { s.SendHello(wire::kMagic, 99, 1); }},
      {"no root object", [](ScriptedServer& s) { s.SendHello(wire::kMagic, wire::kVersion, 0); }},
      {"not a greeting", [](ScriptedServer& s) { s.SendRaw(wire::ErrorFrame(0, S_OK)); }},
      {"hang-up before the greeting", [](ScriptedServer& s) { s.CloseServerEnd(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server;
    c.greet(server);
    IDispatch* root = nullptr;
    EXPECT_EQ(ConnectLocalServer(server.ClientEnd(), &root), CO_E_SERVER_EXEC_FAILURE);
    EXPECT_EQ(root, nullptr);
  }
  EXPECT_EQ(LiveProxyCount(), 0u);
}

// Echoes the sequence number of the request, because the client matches an answer to its call by
// that number.
Bytes InvokeReply(const RawFrame& request, const std::function<void(wire::Writer&)>& body) {
  return Frame(wire::kInvoke | wire::kReplyBit, request.sequence, body);
}

// The answer a well-behaved server gives to the call every case makes:
// result 5, the by-reference string set to "changed".
Bytes GoodReply(const RawFrame& request) {
  // Layout of a successful answer: HRESULT, a 4-byte field, a byte that says a result follows, the
  // result as type and value, then the number of by-reference outputs and each of them as type and
  // value. Most of the malformed answers further down are this one with a single part changed.
  return InvokeReply(request, [](wire::Writer& out) {
    out.I32(S_OK);
    out.U32(0);
    out.U8(1);
    out.U16(VT_I4);
    out.I32(5);
    out.U32(1);
    out.U16(VT_BSTR);
    out.String(u"changed");
  });
}

// The text is an owned copy, so it can be compared after the string it came from has been freed.
struct CallOutcome {
  HRESULT hr;
  Variant result;
  std::u16string text;
};

// Passes one string by reference and asks for a result, so an answer can reach the caller in two
// places. The text starts as "keep": if it still reads so afterwards, the call wrote nothing back.
CallOutcome MakeTheCall(IDispatch* root) {
  BSTR text = SysAllocString(u"keep");
  Variant arg = MakeBstrRef(&text);
  DispParams params{&arg, nullptr, 1, 0};
  CallOutcome outcome;
  outcome.hr = root->Invoke(1, DISPATCH_METHOD, &params, &outcome.result, nullptr, nullptr);
  // `text` is read again after the call because a good answer replaces the string it points to.
  // The free below then releases whichever string is there now.
  outcome.text = BstrView(text);
  SysFreeString(text);
  return outcome;
}

TEST(ClientSide, MalformedAnswersFailTheCallAndEndTheConnection) {
  using Responder = ScriptedServer::Responder;
  struct Case {
    const char* label;
    Responder reply;
    HRESULT hr;
  };
  // The body is captured by value, since the responder is stored in the table and runs later on
  // the answering thread, long after this lambda's argument is gone.
  const auto replyWith = [](std::function<void(wire::Writer&)> body) -> Responder {
    return [body](const RawFrame& request) { return InvokeReply(request, body); };
  };
  const Case cases[] = {
      {"wrong sequence number",
       [](const RawFrame& request) {
         RawFrame shifted = request;
         // The answer itself is good, and only its number is one too high. Accepting it would hand
         // one call the result of another.
         ++shifted.sequence;
         return GoodReply(shifted);
       },
       RPC_E_INVALID_DATAPACKET},
      {"answer of another kind",
       [](const RawFrame& request) {
         return Frame(wire::kGetIDsOfNames | wire::kReplyBit, request.sequence,
                      [](wire::Writer& out) { out.I32(S_OK); });
       },
       RPC_E_INVALID_DATAPACKET},
      {"result by reference", replyWith([](wire::Writer& out) {
         out.I32(S_OK);
         out.U32(0);
         out.U8(1);
         out.U16(VT_I4 | VT_BYREF);
         out.I32(5);
         out.U32(1);
         out.U16(VT_BSTR);
         out.String(u"changed");
       }),
       RPC_E_INVALID_DATAPACKET},
      {"result of an unknown type", replyWith([](wire::Writer& out) {
         out.I32(S_OK);
         out.U32(0);
         out.U8(1);
         out.U16(5);
       }),
       RPC_E_INVALID_DATAPACKET},
      {"no result though one was asked for", replyWith([](wire::Writer& out) {
         out.I32(S_OK);
         out.U32(0);
         // The 0 says that no result follows, although the call asked for one. The outputs after
         // it are in order, so only this mismatch with the request can give the answer away.
         out.U8(0);
         out.U32(1);
         out.U16(VT_BSTR);
         out.String(u"changed");
       }),
       RPC_E_INVALID_DATAPACKET},
      {"by-reference output missing", replyWith([](wire::Writer& out) {
         out.I32(S_OK);
         out.U32(0);
         out.U8(1);
         out.U16(VT_I4);
         out.I32(5);
         // The call passed one argument by reference, so a count of 0 outputs does not match it.
         out.U32(0);
       }),
       RPC_E_INVALID_DATAPACKET},
      {"by-reference output of another type", replyWith([](wire::Writer& out) {
         out.I32(S_OK);
         out.U32(0);
         out.U8(1);
         out.U16(VT_I4);
         out.I32(5);
         out.U32(1);
         // The argument is a reference to a string. Storing an integer through it would overwrite
         // the caller's pointer, so the type has to be compared with what was passed.
         out.U16(VT_I4);
         out.I32(1);
       }),
       RPC_E_INVALID_DATAPACKET},
      {"string longer than the frame", replyWith([](wire::Writer& out) {
         out.I32(S_OK);
         out.U32(0);
         out.U8(1);
         out.U16(VT_BSTR);
         out.U32(1000);
       }),
       RPC_E_INVALID_DATAPACKET},
      {"truncated exception information", replyWith([](wire::Writer& out) {
         // This HRESULT announces exception details, but after the first two bytes of them the
         // body ends.
         out.I32(DISP_E_EXCEPTION);
         out.U32(0);
         out.U16(0);
       }),
       RPC_E_INVALID_DATAPACKET},
      {"error notice claiming success",
       [](const RawFrame& request) {
         // An error frame has no result or outputs in it. Passing its S_OK on would report success
         // for a call that returned nothing.
         return Frame(wire::kError, request.sequence, [](wire::Writer& out) { out.I32(S_OK); });
       },
       RPC_E_INVALID_DATAPACKET},
      {"oversized frame", [](const RawFrame&) { return Header(wire::kMaxBody + 1, 0x83, 0); },
       RPC_E_INVALID_DATAPACKET},
      {"broken header", [](const RawFrame&) { return Header(0, 0x83, 7); },
       RPC_E_INVALID_DATAPACKET},
      {"hang-up instead of an answer", [](const RawFrame&) { return Bytes{}; },
       RPC_S_SERVER_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server;
    IDispatch* root = nullptr;
    // One responder is enough: the first call uses it up, and the second call must fail without
    // sending a request.
    ASSERT_EQ(server.Connect({c.reply}, &root), S_OK);
    CallOutcome outcome = MakeTheCall(root);
    EXPECT_EQ(outcome.hr, c.hr);
    // In some cases the result in the answer is valid and the error comes after it, as with a
    // by-reference output of the wrong type. The result must still be empty, so the client has to
    // check the whole answer before it hands over any part.
    EXPECT_EQ(outcome.result.vt, VT_EMPTY);
    EXPECT_EQ(outcome.text, u"keep") << "nothing of a bad answer reaches the caller";
    const std::size_t sent = server.Received().size();
    EXPECT_EQ(MakeTheCall(root).hr, RPC_S_SERVER_UNAVAILABLE);
    root->Release();
    EXPECT_EQ(server.Received().size(), sent) << "a connection given up stays silent";
  }
  EXPECT_EQ(LiveProxyCount(), 0u);
}

TEST(ClientSide, ErrorAnswersAndNoticesKeepTheConnection) {
  ScriptedServer server;
  IDispatch* root = nullptr;
  // Each answer is two frames in one send. The first is an error notice with an earlier sequence
  // number, as a server sends for a release or add-reference it cannot use. The client must skip
  // it and take the second frame. That makes the expected code DISP_E_BADVARTYPE and not the
  // E_FAIL of the notice.
  ASSERT_EQ(server.Connect({[](const RawFrame& request) {
                              Bytes bytes = wire::ErrorFrame(request.sequence - 1, E_FAIL);
                              const Bytes error =
                                  wire::ErrorFrame(request.sequence, DISP_E_BADVARTYPE);
                              bytes.insert(bytes.end(), error.begin(), error.end());
                              return bytes;
                            },
                            [](const RawFrame& request) {
                              // Sequence 1 is an earlier message, since this is already the second
                              // call on the connection. An error frame with an old number is
                              // skipped, whereas an ordinary reply with a wrong number ends the
                              // connection.
                              Bytes bytes = wire::ErrorFrame(1, RPC_E_DISCONNECTED);
                              const Bytes good = GoodReply(request);
                              bytes.insert(bytes.end(), good.begin(), good.end());
                              return bytes;
                            }},
                           &root),
            S_OK);
  EXPECT_EQ(MakeTheCall(root).hr, DISP_E_BADVARTYPE);
  CallOutcome outcome = MakeTheCall(root);
  EXPECT_EQ(outcome.hr, S_OK) << "a notice about an earlier message is skipped";
  EXPECT_EQ(outcome.result.vt, VT_I4);
  EXPECT_EQ(outcome.result.lVal, 5);
  EXPECT_EQ(outcome.text, u"changed");
  root->Release();
}

TEST(ClientSide, ReceivedObjectsBecomeProxiesWhoseReferencesCrossTheWire) {
  ScriptedServer server;
  IDispatch* root = nullptr;
  ASSERT_EQ(server.Connect({[](const RawFrame& request) {
                             return InvokeReply(request, [](wire::Writer& out) {
                               out.I32(S_OK);
                               out.U32(0);
                               out.U8(1);
                               out.U16(VT_DISPATCH);
                               // The id 77 has not been seen on this connection, so the client has
                               // to make a second proxy next to the root's. The object arrives
                               // with one reference that already belongs to the client.
                               out.U32(77);
                               out.U32(0);
                             });
                           }},
                           &root),
            S_OK);
  Variant result;
  DispParams none;
  ASSERT_EQ(root->Invoke(2, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  EXPECT_EQ(LiveProxyCount(), 2u);
  // This pair crosses the wire as well. With the reference that came in the answer, object 77 gets
  // one add-reference and two releases, the second of them from VariantClear.
  result.pdispVal->AddRef();
  result.pdispVal->Release();
  VariantClear(&result);
  root->Release();
  EXPECT_EQ(LiveProxyCount(), 0u);
  // Wait for the hang-up that follows the last release before looking.
  std::vector<RawFrame> received;
  // Reference messages get no answer, so the client can be done before the answering thread has
  // read them. The loop waits up to 1000 × 5 ms = 5 seconds for the fifth one.
  for (int i = 0; i < 1000; ++i) {
    received = server.Received();
    if (received.size() >= 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The count has to be exact before the loop runs, because the two arrays it indexes have five
  // entries.
  ASSERT_EQ(received.size(), 5u);
  const std::uint16_t expected[] = {wire::kInvoke, wire::kAddRef, wire::kRelease, wire::kRelease,
                                    wire::kRelease};
  const std::uint32_t objects[] = {1, 77, 77, 77, 1};
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].type, expected[i]) << i;
    std::uint32_t object = 0;
    // All of these messages start with the object id, so one offset fits the call and the
    // reference messages alike.
    std::memcpy(&object, received[i].body.data(), 4);
    EXPECT_EQ(object, objects[i]) << i;
  }
}

// The shared ring as a peer sees it: a second mapping of the same memory, to
// write into it what no well-behaved end would.
class RegionView {
 public:
  // MAP_SHARED makes writes here visible to the other mappings of the same memory. The mapping
  // does not depend on the descriptor staying open. A failed mmap gives MAP_FAILED and not null,
  // so ask Mapped before using the view.
  explicit RegionView(int memory)
      : region_(static_cast<wire::RingRegion*>(mmap(
            nullptr, sizeof(wire::RingRegion), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0))) {}
  ~RegionView() {
    if (region_ != MAP_FAILED) munmap(region_, sizeof(wire::RingRegion));
  }
  // A copy would unmap the same region a second time.
  RegionView(const RegionView&) = delete;
  RegionView& operator=(const RegionView&) = delete;
  wire::RingRegion* operator->() const { return region_; }
  bool Mapped() const { return region_ != MAP_FAILED; }

 private:
  wire::RingRegion* region_;
};

// The other end reads and writes these words from its own thread and through its own mapping, so
// each access has to be atomic.
std::atomic_ref<std::uint32_t> Stamp(wire::RingDirection& direction, std::uint32_t line) {
  return std::atomic_ref<std::uint32_t>(direction.lines[line].stamp);
}

// Where the next record of `direction` goes: the records written so far,
// followed from the ring's start (a test stays within the first lap).
std::uint32_t NextRecord(wire::RingDirection& direction) {
  std::uint32_t at = 0;
  // On the first lap, line n of a written record carries the stamp n + 1. The loop moves from
  // record to record by the number of lines each takes: one line at 0 followed by two lines at 1
  // leads to 3. It stops at the first line whose stamp does not match.
  while (at < wire::kRingLines && Stamp(direction, at).load() == at + 1) {
    const std::uint32_t size = std::atomic_ref<std::uint16_t>(direction.lines[at].size).load();
    at += wire::RecordLines(size);
  }
  return at;
}

// Puts a record header where the consumer waits for the next record, the
// stamp last, and makes sure the consumer looks, wherever it sleeps.
void PutRecord(wire::RingDirection& direction, std::uint32_t stampOffset, std::uint32_t size,
               int socket) {
  const std::uint32_t at = NextRecord(direction);
  std::atomic_ref<std::uint16_t>(direction.lines[at].size).store(static_cast<std::uint16_t>(size));
  // The stamp is what tells the consumer that a record is there. Stored before the size, it could
  // let the consumer read a stale size. Any other content must likewise be in place before this
  // function is called.
  Stamp(direction, at).store(at + 1 + stampOffset);
  const std::uint8_t ring = 1;
  send(socket, &ring, 1, MSG_NOSIGNAL);
}

// The largest size a record at the ring's start may claim, plus one.
constexpr std::uint32_t kOversizedRecord = wire::RecordRoom(wire::kMaxRecordLines) + 1;

// Stamps the lines after a record's first as a producer does.
void StampFollowingLines(wire::RingDirection& direction, std::uint32_t at, std::uint32_t size) {
  for (std::uint32_t line = at + 1; line < at + wire::RecordLines(size); ++line) {
    Stamp(direction, line).store(line + 1);
  }
}

Bytes AttachRequest() {
  return Frame(wire::kAttach, 1, [](wire::Writer& out) { out.U8(wire::kAllFeatures); });
}

// A real LocalServer on a thread, spoken to through the shared ring.
class RingServerUnderTest {
 public:
  RingServerUnderTest() {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    socket_ = pair[0];
    SetReceiveTimeout(socket_);
    server_ = LocalServer::FromSocket(pair[1]);
    auto* root = new testing::TagObject(u"root");
    server_->Publish(root);
    root->Release();
    thread_ = std::thread([this] {
      server_->Run();
      ended_.store(true);
    });
    RawFrame hello;
    // The greeting is read from the bare socket, byte for byte, before the Channel exists. Nothing
    // that belongs to the Channel is consumed by it.
    EXPECT_TRUE(ReadFrame(socket_, &hello));
    // 4 bytes of magic, 2 of version, 4 of root id and 1 of features make 11.
    EXPECT_EQ(hello.body.size(), 11u) << "the greeting offers the features";
    std::memcpy(&root_, hello.body.data() + 6, 4);
    channel_ = std::make_unique<wire::Channel>(socket_);
    auto ring = wire::SharedRing::Create(&memory_);
    EXPECT_NE(ring, nullptr);
    view_ = std::make_unique<RegionView>(memory_);
    // The descriptor of the memory can only travel over the socket, and the answer to the request
    // comes back there too. UseRing therefore has to wait until that answer has been read.
    EXPECT_EQ(channel_->SendWithDescriptor(AttachRequest(), memory_), wire::IoStatus::Ok);
    wire::Frame reply;
    EXPECT_EQ(channel_->Receive(&reply, true), wire::IoStatus::Ok);
    EXPECT_EQ(reply.type, wire::kAttach | wire::kReplyBit);
    channel_->UseRing(std::move(ring));
  }
  // Dropping the channel is the only hang-up this class makes, so it must come before the join, or
  // Run would keep waiting for the client.
  ~RingServerUnderTest() {
    channel_.reset();
    thread_.join();
    close(memory_);
    EXPECT_EQ(DispatchObject::LiveCount(), 0u) << "the server released every object";
  }

  wire::Channel& Channel() { return *channel_; }
  RegionView& View() { return *view_; }
  int Socket() const { return socket_; }

  Bytes ResolveTag(std::uint32_t sequence) const {
    return Frame(wire::kGetIDsOfNames, sequence, [this](wire::Writer& out) {
      out.U32(root_);
      out.U32(1);
      out.String(u"Tag");
    });
  }

  void ExpectServing() {
    ASSERT_EQ(channel_->Send(ResolveTag(500)), wire::IoStatus::Ok);
    wire::Frame reply;
    ASSERT_EQ(channel_->Receive(&reply, true), wire::IoStatus::Ok);
    EXPECT_EQ(reply.type, wire::kGetIDsOfNames | wire::kReplyBit);
    EXPECT_EQ(reply.sequence, 500u);
  }

  // Whether the session ended (within a bound that only keeps a broken build
  // from waiting for ever).
  bool Ended() const {
    // At most 500 × 10 ms = 5 seconds. `ended_` is set only after Run has returned, so true means
    // that the server thread has left the session.
    for (int i = 0; i < 500 && !ended_.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended_.load();
  }

 private:
  int socket_ = -1;
  int memory_ = -1;
  std::uint32_t root_ = 0;
  std::unique_ptr<LocalServer> server_;
  std::unique_ptr<wire::Channel> channel_;
  std::unique_ptr<RegionView> view_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
};

// Sizes and read lengths of every kind: single bytes, frames of a line or
// two, and writes longer than the whole ring, so that records wrap at the
// ring's end, are taken in pieces and fill the ring while the consumer reads.
class StreamPattern {
 public:
  std::size_t Next(std::size_t most) {
    // The seed is fixed, so the sizes are the same in every run and a failure can be repeated. The
    // shift drops the low bits of this generator, which repeat after short periods. The result is
    // at least 1 as long as `most` is, so the loops that use it always advance.
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t pick = seed_ >> 33;
    switch (pick % 4) {
      case 0:
        // Only multiples of 4 get here, so `pick % 8` is 0 or 4 and the size is 1 or 5, unless
        // `most` is smaller.
        return std::min<std::size_t>(most, 1 + pick % 8);
      case 1:
        return std::min<std::size_t>(most, 1 + pick % 120);
      case 2:
        return std::min<std::size_t>(most, 1 + pick % 5000);
      default:
        return std::min<std::size_t>(most, 1 + pick % (3 * wire::kRingLines * wire::kRingLineSize));
    }
  }
  // The value follows from the position in the stream, so the reader can check it without sharing
  // data with the writer. The second term breaks the period of 256: position 0 gives 0, while
  // position 256 gives 0 + 256 / 251 = 1. Data that is displaced by 256 bytes is therefore
  // noticed.
  static std::uint8_t ByteAt(std::size_t i) { return static_cast<std::uint8_t>(i * 131 + i / 251); }

 private:
  std::uint64_t seed_ = 42;
};

TEST(SharedRingStream, EveryByteArrivesOnceAndInOrder) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int memory = -1;
  auto client = wire::SharedRing::Create(&memory);
  ASSERT_NE(client, nullptr);
  auto server = wire::SharedRing::Attach(memory);
  ASSERT_NE(server, nullptr);
  // Both ends have mapped the memory by now, and a mapping outlives its descriptor.
  close(memory);
  constexpr std::size_t kTotal = 6 << 20;
  constexpr std::chrono::seconds kPatience{20};
  // The writer needs a thread of its own: the stream is longer than the ring, so a single thread
  // would block in Write with nobody to read. Each end gets its own side of the socket pair along
  // with the ring.
  std::thread producer([&] {
    StreamPattern sizes;
    std::vector<std::uint8_t> chunk;
    for (std::size_t sent = 0; sent < kTotal;) {
      chunk.resize(sizes.Next(kTotal - sent));
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = StreamPattern::ByteAt(sent + i);
      ASSERT_EQ(client->Write(chunk.data(), chunk.size(), pair[0], kPatience), wire::IoStatus::Ok);
      sent += chunk.size();
    }
  });
  StreamPattern rooms;
  std::vector<std::uint8_t> buffer(8192);
  std::size_t received = 0;
  std::size_t misplaced = 0;
  while (received < kTotal) {
    std::size_t got = 0;
    const std::size_t room = rooms.Next(buffer.size());
    // A read may return less than the room offered, but a waiting read that reports Ok must bring
    // at least one byte. With 0 bytes this loop would not advance.
    ASSERT_EQ(server->Read(buffer.data(), room, &got, pair[1], true, kPatience),
              wire::IoStatus::Ok);
    ASSERT_GT(got, 0u);
    ASSERT_LE(got, room);
    for (std::size_t i = 0; i < got; ++i) {
      // Wrong bytes are counted and checked once at the end, since an expectation for each of some
      // six million bytes would be slow and flood the output on a failure.
      misplaced += buffer[i] != StreamPattern::ByteAt(received + i) ? 1 : 0;
    }
    received += got;
  }
  producer.join();
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(misplaced, 0u);
  std::size_t got = 0;
  // The writer has finished and every byte has been read, so a read that does not wait must find
  // the ring empty. Anything else would be a byte delivered twice.
  EXPECT_EQ(server->Read(buffer.data(), buffer.size(), &got, pair[1], false, kPatience),
            wire::IoStatus::WouldBlock);
  close(pair[0]);
  close(pair[1]);
}

TEST(ServerSide, FramesThroughTheRingAreCheckedLikeFramesOnTheSocket) {
  RingServerUnderTest server;
  server.ExpectServing();
  ASSERT_EQ(server.Channel().Send(Frame(wire::kGetIDsOfNames, 9,
                                        [](wire::Writer& out) {
                                          // The record in the ring is sound, and only the request
                                          // inside it asks for too many names. That has to cost an
                                          // error frame and not the session, as on the socket.
                                          out.U32(1);
                                          out.U32(100000);
                                        })),
            wire::IoStatus::Ok);
  wire::Frame reply;
  ASSERT_EQ(server.Channel().Receive(&reply, true), wire::IoStatus::Ok);
  EXPECT_EQ(reply.type, wire::kError);
  server.ExpectServing();
}

TEST(ServerSide, ACorruptedRingEndsTheSession) {
  struct Case {
    const char* label;
    std::function<void(RingServerUnderTest&)> corrupt;
  };
  // Unlike a bad request, damage to the ring itself gets no answer here, and the test only checks
  // that the session ends. Most cases break a single property and keep the rest valid, so that one
  // particular check has to notice it.
  const Case cases[] = {
      {"record larger than a record may be",
       [](RingServerUnderTest& s) {
         PutRecord(s.View()->toServer, 0, kOversizedRecord, s.Socket());
       }},
      {"empty record",
       [](RingServerUnderTest& s) { PutRecord(s.View()->toServer, 0, 0, s.Socket()); }},
      {"stamp of another position",
       [](RingServerUnderTest& s) { PutRecord(s.View()->toServer, 7, 16, s.Socket()); }},
      {"stamp moved back",
       [](RingServerUnderTest& s) { PutRecord(s.View()->toServer, UINT32_MAX, 16, s.Socket()); }},
      {"a later line of the record left from the lap before",
       [](RingServerUnderTest& s) {
         wire::RingDirection& ring = s.View()->toServer;
         const std::uint32_t at = NextRecord(ring);
         StampFollowingLines(ring, at, 1000);
         // The line gets the stamp it would have had one lap earlier, which is kRingLines less.
         // The first line of the record is valid, so the server has to check the stamp of every
         // line it reads and not just the first.
         Stamp(ring, at + 5).store(at + 6 - wire::kRingLines);
         PutRecord(ring, 0, 1000, s.Socket());
       }},
      {"consumer position of the answers moved ahead",
       [](RingServerUnderTest& s) {
         // Noticed once the server needs the space: answers go unread here.
         std::atomic_ref<std::uint32_t>(s.View()->toClient.tail).fetch_add(7 * wire::kRingLines);
         for (int i = 0; i < 40000 && s.Channel().Send(s.ResolveTag(3)) == wire::IoStatus::Ok;
              ++i) {
         }
       }},
      {"garbage header", [](RingServerUnderTest& s) { s.Channel().Send(Header(4, 2, 0xBAD)); }},
      {"bytes overwritten after they were written",
       [](RingServerUnderTest& s) {
         wire::RingDirection& ring = s.View()->toServer;
         const Bytes request = s.ResolveTag(4);
         const std::uint32_t at = NextRecord(ring);
         // Nothing beyond the record may be looked at.
         std::memset(&ring.lines[at + 1], 0xFF,
                     sizeof(wire::RingLine) * (wire::kRingLines - at - 1));
         std::memcpy(ring.lines[at].bytes, request.data(), request.size());
         ring.lines[at].bytes[6] = 0x55;  // the reserved field
         PutRecord(ring, 0, static_cast<std::uint32_t>(request.size()), s.Socket());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RingServerUnderTest server;
    server.ExpectServing();
    c.corrupt(server);
    EXPECT_TRUE(server.Ended());
  }
}

TEST(ServerSide, AnEventLoopServerIsWokenForFramesOnTheRing) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  auto server = LocalServer::FromSocket(pair[1]);
  auto* root = new testing::TagObject(u"loop");
  server->Publish(root);
  root->Release();
  std::atomic<int> sleeps{0};
  std::thread loop([&] {
    // Sleeps in poll between messages, as a program with its own event loop.
    while (server->ProcessPending()) {
      pollfd watch{server->Descriptor(), POLLIN, 0};
      // There is no timeout, so a frame put on the ring without making the descriptor readable
      // would leave this loop asleep and hang the test.
      poll(&watch, 1, -1);
      ++sleeps;
    }
  });
  IDispatch* proxy = nullptr;
  ASSERT_EQ(ConnectLocalServer(pair[0], &proxy), S_OK);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(testing::GetString(proxy, u"Tag"), u"loop");
    // At 0, 10, 20, 30 and 40 the pause is 30 ms, long enough for the server to fall asleep in
    // poll. The other calls follow at once and tend to find it still awake or on its way to sleep,
    // where a wake-up is most easily lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 10 == 0 ? 30 : 0));
  }
  // This is the last reference, and releasing it ends the session. The loop can only be joined
  // after that.
  proxy->Release();
  loop.join();
  // With a single sleep or none, the test would not have shown that the server is woken between
  // messages.
  EXPECT_GT(sleeps.load(), 1);
  EXPECT_EQ(DispatchObject::LiveCount(), 0u);
}

// A server of our own making that agrees to the shared ring, then answers
// the client's first request through it as a case scripts.
class RingScriptedServer {
 public:
  // Runs once the client's call has arrived (with its sequence number).
  using Script = std::function<void(wire::Channel& channel, RegionView& view, int socket,
                                    std::uint32_t sequence)>;

  // The whole server side runs on the thread, because ConnectLocalServer does not return until the
  // greeting and the answer to the attach request have come.
  explicit RingScriptedServer(Script script) {
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    client_ = pair[0];
    socket_ = pair[1];
    thread_ = std::thread([this, script = std::move(script)] {
      wire::Channel channel(socket_);
      channel.SetTimeouts(std::chrono::seconds(10), std::chrono::seconds(10));
      channel.Send(Frame(wire::kHello, 0, [](wire::Writer& out) {
        out.U32(wire::kMagic);
        out.U16(wire::kVersion);
        out.U32(1);
        out.U8(wire::kAllFeatures);
      }));
      wire::Frame attach;
      if (channel.Receive(&attach, true) != wire::IoStatus::Ok) return;
      const int memory = channel.TakeDescriptor();
      auto ring = wire::SharedRing::Attach(memory);
      RegionView view(memory);
      // The ring and the view each have their own mapping, so the descriptor is no longer needed.
      close(memory);
      if (!ring || !view.Mapped()) return;
      // This answer still goes over the socket, as the client looks for it there. Switching to the
      // ring before sending it would put it where the client does not read yet.
      channel.Send(Frame(wire::kAttach | wire::kReplyBit, attach.sequence, [](wire::Writer& out) {
        out.I32(S_OK);
        out.U32(0);
      }));
      channel.UseRing(std::move(ring));
      wire::Frame request;
      if (channel.Receive(&request, true) != wire::IoStatus::Ok) return;
      script(channel, view, socket_, request.sequence);
      // Keeps its end open until the client has hung up, so that what the
      // client sees comes from the ring alone.
      pollfd hangUp{socket_, POLLRDHUP, 0};
      // The wait ends when the client hangs up, or after 10 seconds. A test should release its
      // last proxy before this object is destroyed, otherwise the join in the destructor takes
      // that long.
      poll(&hangUp, 1, 10000);
    });
  }
  ~RingScriptedServer() { thread_.join(); }

  int ClientEnd() const { return client_; }

 private:
  int client_ = -1;
  int socket_ = -1;
  std::thread thread_;
};

TEST(ClientSide, ACorruptedRingFailsTheCallAndEndsTheConnection) {
  struct Case {
    const char* label;
    RingScriptedServer::Script script;
  };
  const Case cases[] = {
      {"record larger than a record may be",
       [](wire::Channel&, RegionView& view, int socket, std::uint32_t) {
         PutRecord(view->toClient, 0, kOversizedRecord, socket);
       }},
      {"stamp moved back",
       [](wire::Channel&, RegionView& view, int socket, std::uint32_t) {
         PutRecord(view->toClient, UINT32_MAX - 2, 31, socket);
       }},
      {"garbage header",
       [](wire::Channel& channel, RegionView&, int, std::uint32_t) {
         // The ring delivers this record as usual, and the length above the limit has to be caught
         // when the client checks the frame header.
         channel.Send(Header(wire::kMaxBody + 1, wire::kInvoke | wire::kReplyBit, 0));
       }},
      {"random bytes",
       [](wire::Channel&, RegionView& view, int socket, std::uint32_t) {
         wire::RingDirection& ring = view->toClient;
         const std::uint32_t at = NextRecord(ring);
         std::uint32_t seed = 12345;
         const auto random = [&seed] {
           // A fixed seed gives the same bytes in every run, so a failure can be repeated.
           seed = seed * 1103515245 + 12345;
           return static_cast<std::uint8_t>(seed >> 16);
         };
         for (std::uint8_t& byte : ring.lines[at].bytes) byte = random();
         auto* after = reinterpret_cast<std::uint8_t*>(&ring.lines[at + 1]);
         // This runs over whole lines, their sizes and stamps included. The stamps are therefore
         // written afterwards, and the record is published last.
         for (std::size_t i = 0; i < 4096; ++i) after[i] = random();
         // A record the ring takes, so that the frame check refuses it.
         StampFollowingLines(ring, at, 4000);
         PutRecord(ring, 0, 4000, socket);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RingScriptedServer server(c.script);
    IDispatch* root = nullptr;
    ASSERT_EQ(ConnectLocalServer(server.ClientEnd(), &root), S_OK);
    // The call takes no connection, so the values are not tied to this one. They are set to 20 and
    // 60 seconds after the loop, so that later tests do not run with the shorter limit.
    SetLocalServerTimeouts(std::chrono::seconds(20), std::chrono::seconds(10));
    CallOutcome outcome = MakeTheCall(root);
    EXPECT_EQ(outcome.hr, RPC_E_INVALID_DATAPACKET);
    EXPECT_EQ(outcome.text, u"keep");
    // After a corrupted ring the client does not fall back to the socket: the connection as a
    // whole is given up.
    EXPECT_EQ(MakeTheCall(root).hr, RPC_S_SERVER_UNAVAILABLE);
    VariantClear(&outcome.result);
    root->Release();
  }
  SetLocalServerTimeouts(std::chrono::seconds(20), std::chrono::seconds(60));
  EXPECT_EQ(LiveProxyCount(), 0u);
}

TEST(ClientSide, AGoodAnswerThroughTheRingIsTakenApartAsOnTheSocket) {
  RingScriptedServer server([](wire::Channel& channel, RegionView&, int, std::uint32_t sequence) {
    RawFrame request;
    // GoodReply reads nothing but the sequence number of the request, so the other fields can keep
    // their defaults.
    request.sequence = sequence;
    channel.Send(GoodReply(request));
  });
  IDispatch* root = nullptr;
  ASSERT_EQ(ConnectLocalServer(server.ClientEnd(), &root), S_OK);
  CallOutcome outcome = MakeTheCall(root);
  EXPECT_EQ(outcome.hr, S_OK);
  EXPECT_EQ(outcome.result.lVal, 5);
  EXPECT_EQ(outcome.text, u"changed");
  root->Release();
}

}  // namespace
}  // namespace zn::automation
