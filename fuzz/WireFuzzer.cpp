// The automation transport's message bodies on any bytes, as either end
// receives them: reading a value, a string or exception information never
// fails badly, and a value that was read writes out and reads back to the
// very same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/automation/Bstr.h"
#include "platform/automation/Wire.h"

namespace {

using namespace zn::automation;

// A peer that knows no objects: every id but 0 is refused, as an id the
// receiving end never handed out is. References carry their class's identity
// on the wire or not, as the two ends agreed.
class NoObjects final : public wire::ObjectMarshaller {
 public:
  explicit NoObjects(bool classesOnWire) : classesOnWire_(classesOnWire) {}

  HRESULT ToId(IDispatch* object, std::uint32_t* id, std::uint32_t* classId) override {
    if (object) return E_FAIL;
    *id = 0;
    *classId = 0;
    return S_OK;
  }
  HRESULT FromId(std::uint32_t id, std::uint32_t, IDispatch** object) override {
    *object = nullptr;
    return id == 0 ? S_OK : E_FAIL;
  }
  bool ClassesOnWire() const override { return classesOnWire_; }

 private:
  bool classesOnWire_;
};

std::vector<std::uint8_t> Body(const wire::Writer& out) {
  return std::vector<std::uint8_t>(out.Bytes().begin() + wire::kHeaderSize, out.Bytes().end());
}

// The bytes a value that was read writes out as; empty when it cannot be written.
std::vector<std::uint8_t> Rewritten(const wire::ReceivedValue& received, NoObjects& objects) {
  wire::Writer out;
  out.Begin(wire::kInvoke | wire::kReplyBit, 1);
  if (Failed(wire::WriteVariant(out, received.value, objects, false)) || !out.Finish()) return {};
  return Body(out);
}

void CheckValue(const std::uint8_t* data, std::size_t size, bool byRef, bool classesOnWire) {
  NoObjects objects(classesOnWire);
  wire::Reader in(data, size);
  wire::ReceivedValue received;
  if (Failed(wire::ReadVariant(in, &received, objects, byRef)) || !in.Ok()) {
    VariantClear(&received.value);
    return;
  }
  const std::vector<std::uint8_t> first = Rewritten(received, objects);
  VariantClear(&received.value);
  ZN_FUZZ_CHECK(!first.empty());
  wire::Reader again(first.data(), first.size());
  wire::ReceivedValue reread;
  ZN_FUZZ_CHECK(Succeeded(wire::ReadVariant(again, &reread, objects, false)));
  ZN_FUZZ_CHECK(again.AtEnd());
  ZN_FUZZ_CHECK(Rewritten(reread, objects) == first);
  VariantClear(&reread.value);
}

void CheckExcepInfo(const std::uint8_t* data, std::size_t size) {
  wire::Reader in(data, size);
  ExcepInfo info;
  if (!wire::ReadExcepInfo(in, &info)) {
    ClearExcepInfo(&info);
    return;
  }
  wire::Writer out;
  out.Begin(wire::kError, 1);
  wire::WriteExcepInfo(out, info);
  ZN_FUZZ_CHECK(out.Finish());
  const std::vector<std::uint8_t> first = Body(out);
  wire::Reader again(first.data(), first.size());
  ExcepInfo reread;
  ZN_FUZZ_CHECK(wire::ReadExcepInfo(again, &reread) && again.AtEnd());
  ZN_FUZZ_CHECK(reread.wCode == info.wCode && reread.scode == info.scode &&
                reread.dwHelpContext == info.dwHelpContext);
  ClearExcepInfo(&info);
  ClearExcepInfo(&reread);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  CheckValue(data + 1, size - 1, (data[0] & 1) != 0, (data[0] & 2) != 0);
  CheckExcepInfo(data + 1, size - 1);
  wire::Reader strings(data, size);
  while (BSTR text = strings.String()) SysFreeString(text);
  return 0;
}
