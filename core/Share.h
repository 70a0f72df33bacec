#pragma once

// The dataflow core: the value that travels between components, the link
// record, firing and reading with their fallbacks, the process-wide delivery
// switch and the calls deferred until the program starts.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/AnsiString.h"

// The plain base object of every component and scheme class: whoever owns one
// may destroy it without knowing its class.
class TObj {
 public:
  TObj() = default;
  TObj(const TObj&) = delete;
  TObj& operator=(const TObj&) = delete;
  virtual ~TObj() = default;
};

// ---------------------------------------------------------------------------
// Data values

// Type codes of TData::Kind. Reserved codes belong to the numbering and the
// name table but carry no payload.
enum TDataKind : std::uint8_t {
  dtNull = 0,
  dtInteger = 1,
  dtString = 2,
  dtData = 3,
  dtCombo = 4,
  dtStrList = 5,
  dtIcon = 6,
  dtReal = 7,
  dtColor = 8,
  dtScript = 9,
  dtStream = 10,
  dtBitmap = 11,
  dtWave = 12,
  dtArray = 13,
  dtComboEx = 14,
  dtFont = 15,
  dtMatrix = 16,
  dtJpeg = 17,
  dtMenu = 18,
  dtCode = 19,
  dtObject = 20,
  dtBreak = 21,
};

// Bit 7 of Kind: set by MakeForward, honoured and cleared only by the firing loop.
inline constexpr std::uint8_t kForwardFlag = 0x80;

extern const std::array<std::string_view, 22> TypeNames;

struct TLink;
struct TMatrix;
class TStream;

struct TData {
  std::uint8_t Kind = dtNull;
  // The payload of an Integer; for Stream and Matrix the object reference,
  // hence pointer-sized.
  std::intptr_t IntValue = 0;
  AnsiString StrValue;
  double RealValue = 0.0;
  const TLink* ForwardLink = nullptr;  // not owned
  TData* Next = nullptr;               // next element of a multi-value list; not owned
};

// A value that holds NULL for the whole process; passed where an input must be
// called without an incoming value. Nobody writes to it.
extern TData EmptyData;

void MakeNull(TData& value);
void MakeInteger(TData& value, std::int32_t i);
void MakeString(TData& value, const AnsiString& s);
void MakeMatrix(TData& value, TMatrix* matrix);

AnsiString ToString(const TData& value);
std::int32_t ToInteger(const TData& value);

// A program's own texts are written in UTF-8 in the sources; this turns one
// into the ANSI code page every text of the system uses.
AnsiString Ansi(std::string_view utf8);

// Text routines; positions count from 1, 0 means "not found".
void TakeToken(AnsiString& text, char delimiter, AnsiString& token);
std::size_t PosFrom(std::string_view part, std::string_view text, std::size_t from);
using TReplaceFilter = bool (*)(void* object, std::size_t position);
void ReplaceAll(AnsiString& text, std::string_view part, std::string_view replacement,
                TReplaceFilter filter = nullptr, void* filterObject = nullptr);

// A grid of cells lent out by a component (column first, both from 0).
struct TMatrix {
  struct CellMethod {
    void (*Code)(void* object, std::int32_t column, std::int32_t row, TData& value) = nullptr;
    void* Object = nullptr;
    void operator()(std::int32_t column, std::int32_t row, TData& value) const {
      Code(Object, column, row, value);
    }
  };
  CellMethod PutCell;  // stores ToString of the value; outside the grid: ignored
  CellMethod GetCell;  // the cell's text as a String; outside the grid: NULL
};

// ---------------------------------------------------------------------------
// Points and links

// The shape of every input and data output: the target component, the value
// record by reference and the 16-bit link index.
using TPointCode = void (*)(void* target, TData& value, std::uint16_t index);

struct TLink {
  TPointCode Code = nullptr;
  void* Target = nullptr;
  std::uint16_t Index = 0;
};

// The one rule for "connected": code addresses below 64 KiB never name a routine.
inline bool IsConnected(const TLink& link) noexcept {
  return reinterpret_cast<std::uintptr_t>(link.Code) >= 0x10000;
}

TLink MakeLink(std::uint16_t index, TPointCode code, void* target);

namespace share_detail {
template <class M>
struct MethodClass;
template <class C>
struct MethodClass<void (C::*)(TData&, std::uint16_t)> {
  using type = C;
};
}  // namespace share_detail

// Adapts a component method `void C::m(TData&, uint16_t)` to a link routine.
template <auto Method>
void PointProc(void* target, TData& value, std::uint16_t index) {
  using C = typename share_detail::MethodClass<decltype(Method)>::type;
  (static_cast<C*>(target)->*Method)(value, index);
}

// A link to a component method; converts the target to the method's own class
// first, so that the object pointer is right for any base.
template <auto Method, class T>
TLink MakeLink(std::uint16_t index, T* target) {
  using C = typename share_detail::MethodClass<decltype(Method)>::type;
  return MakeLink(index, &PointProc<Method>, static_cast<C*>(target));
}

// Delivery goes through two process-wide routines: the firing loop and the
// single read. Both do nothing until StartDelivery and after StopDelivery.
using TFireLoop = void (*)(const TLink& link, TData& value);
using TReadOne = void (*)(const TLink& link, TData& value);
namespace share_detail {
extern TFireLoop gFireLoop;
extern TReadOne gReadOne;

// The working firing loop: delivers the value along the link and follows the
// forward requests receivers leave in it, one after another at this depth.
inline void FireLoop(const TLink& first, TData& value) {
  const TLink* link = &first;
  while (IsConnected(*link)) {
    link->Code(link->Target, value, link->Index);
    if (!(value.Kind & kForwardFlag)) return;
    value.Kind &= static_cast<std::uint8_t>(~kForwardFlag);
    if (!value.ForwardLink) return;
    link = value.ForwardLink;
  }
}
}  // namespace share_detail

void StartDelivery();
void StopDelivery();
bool DeliveryStarted();

inline void FireEvent(const TLink& link, TData& value) {
  // While the working loop is the installed one it is called directly, so it
  // can be inlined at every firing; the switch is still the routine reference.
  if (share_detail::gFireLoop == &share_detail::FireLoop)
    share_detail::FireLoop(link, value);
  else
    share_detail::gFireLoop(link, value);
}
inline void FireCopy(const TLink& link, const TData& value) {
  TData copy = value;
  FireEvent(link, copy);
}
void FireInteger(const TLink& link, std::int32_t i);
void FireString(const TLink& link, const AnsiString& s);
void FireNull(const TLink& link);

void MakeForward(TData& value, const TLink& link, const AnsiString& text);

inline void ReadLink(const TLink& link, TData& value) {
  if (IsConnected(link)) share_detail::gReadOne(link, value);
}
// A read the caller has preset; an unconnected link answers Break.
inline void ReadRaw(TData& value, const TLink& link) {
  if (IsConnected(link))
    share_detail::gReadOne(link, value);
  else
    value.Kind = dtBreak;
}
void ReadValue(TData& event, const TLink& link, const TData* fallback, TData& result);
AnsiString ReadString(TData& event, const TLink& link, const AnsiString& fallback = {});
std::int32_t ReadInteger(TData& event, const TLink& link, std::int32_t fallback = 0);
TStream* ReadStream(TData& event, const TLink& link, TStream* fallback = nullptr);
TMatrix* ReadMatrix(const TLink& link);
std::int32_t ReadLinkInteger(const TLink& link);

// ---------------------------------------------------------------------------
// Deferred start-up calls

using TStartupProc = void (*)(void* object);
void AddStartupCall(TStartupProc routine, void* object);
// Withdraws every call registered for the object that has not run yet. An
// object that registers start-up calls withdraws them when it is destroyed,
// so a call never reaches a destroyed object (an inner scheme may be built and
// destroyed again before the program starts, or while its calls run).
void WithdrawStartupCalls(const void* object);
// Runs every registered call, including calls registered while it runs, then
// empties the list and sets the start-up done flag.
void RunStartupCalls();
bool StartupDone();
void SetStartupDone(bool done);
