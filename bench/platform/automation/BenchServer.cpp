// The local server the transport benchmarks talk to: one object whose
// members answer at once, so that a call costs only its trip over the wire.
#include <unistd.h>

#include "platform/automation/Automation.h"
#include "platform/automation/LocalServer.h"

namespace {

using namespace zn::automation;

class PingObject final : public DispatchObject {
 public:
  HRESULT GetIDsOfNames(const OLECHAR* const* names, std::uint32_t count, DISPID* ids) override {
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count != 1) return DISP_E_UNKNOWNNAME;
    if (NamesEqual(names[0], u"Ping")) ids[0] = 1;
    if (NamesEqual(names[0], u"Text")) ids[0] = 2;
    if (NamesEqual(names[0], u"Hang")) ids[0] = 3;
    if (NamesEqual(names[0], u"Pid")) ids[0] = 4;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }
  std::uint32_t ClassIdentity() const override { return 1; }

  HRESULT Invoke(DISPID member, std::uint16_t, DispParams* params, Variant* result, ExcepInfo*,
                 std::uint32_t*) override {
    if (member == 1) {
      if (result != nullptr) *result = MakeI4(1);
      return S_OK;
    }
    if (member == 2) return ArgString(DispArgs(params).Named(DISPID_PROPERTYPUT), &text_);
    if (member == 3) {
      // A call that never returns, for a client to see the server die in.
      for (;;) pause();
    }
    if (member == 4) {
      if (result != nullptr) *result = MakeI4(static_cast<std::int32_t>(getpid()));
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  std::u16string text_;
};

}  // namespace

int main(int argc, char** argv) {
  auto server = LocalServer::Attach(argc, argv);
  if (!server) return 2;
  auto* root = new PingObject;
  server->Publish(root);
  root->Release();
  server->Run();
  return 0;
}
