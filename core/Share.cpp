#include "core/Share.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/CodePage.h"

const std::array<std::string_view, 22> TypeNames = {
    "NULL",   "Integer", "String", "Data",   "Combo",  "StrList", "Icon",    "Real",
    "Color",  "Script",  "Stream", "Bitmap", "Wave",   "Array",   "ComboEx", "Font",
    "Matrix", "Jpeg",    "Menu",   "Code",   "Object", "Break"};

TData EmptyData;

// ---------------------------------------------------------------------------
// Constructors and conversions

namespace {
void ResetLinks(TData& value) {
  value.ForwardLink = nullptr;
  value.Next = nullptr;
}

std::uint8_t TypeCode(const TData& value) {
  return value.Kind & ~kForwardFlag & 0xFF;
}

// Writes a finite double with 15 significant digits, positionally.
AnsiString RealToText(double r) {
  if (std::isnan(r)) return "NAN";
  if (std::isinf(r)) return r < 0 ? "-INF" : "INF";
  if (r == 0.0) return "0";
  // Scientific with 14 fraction digits rounds the exact binary value to 15
  // significant digits, ties to even. std::to_chars, unlike the printf family,
  // ignores the process locale, whose decimal point GTK may have changed.
  char scientific[32];
  const auto written = std::to_chars(std::begin(scientific), std::end(scientific), r,
                                     std::chars_format::scientific, 14);
  const std::string_view text(scientific, written.ptr);
  const bool negative = text.front() == '-';
  const std::size_t mantissaStart = negative ? 1 : 0;
  const std::size_t e = text.find('e');
  std::string digits;
  for (std::size_t i = mantissaStart; i < e; ++i)
    if (text[i] != '.') digits += text[i];
  int exponent = 0;
  const std::size_t exponentStart = text[e + 1] == '+' ? e + 2 : e + 1;
  std::from_chars(text.data() + exponentStart, text.data() + text.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  const int intDigits = exponent + 1;  // digits before the decimal point
  if (intDigits <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-intDigits), '0');
    out += digits;
  } else if (static_cast<std::size_t>(intDigits) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(intDigits) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(intDigits));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(intDigits));
  }
  return AnsiString(out);
}

std::int32_t ParseInteger(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Unsigned arithmetic gives the two's-complement wrap-around without undefined behaviour.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

std::int32_t RoundRealToInteger(double r) {
  // Rounding in 64 bits, keeping the low 32. Values a 64-bit integer cannot
  // hold (and NaN) give the "integer indefinite" pattern, whose low half is 0.
  const double rounded = std::nearbyint(r);
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) return 0;
  const auto wide = static_cast<std::int64_t>(rounded);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(wide)));
}
}  // namespace

void MakeNull(TData& value) {
  value.Kind = dtNull;
  ResetLinks(value);
}

void MakeInteger(TData& value, std::int32_t i) {
  value.Kind = dtInteger;
  value.IntValue = i;
  ResetLinks(value);
}

void MakeString(TData& value, const AnsiString& s) {
  value.Kind = dtString;
  value.StrValue = s;
  ResetLinks(value);
}

void MakeMatrix(TData& value, TMatrix* matrix) {
  value.Kind = dtMatrix;
  value.IntValue = reinterpret_cast<std::intptr_t>(matrix);
  ResetLinks(value);
}

AnsiString ToString(const TData& value) {
  switch (TypeCode(value)) {
    case dtInteger:
      return AnsiString(std::to_string(static_cast<std::int32_t>(value.IntValue)));
    case dtString:
      return value.StrValue;
    case dtReal:
      return RealToText(value.RealValue);
    default:
      return {};
  }
}

std::int32_t ToInteger(const TData& value) {
  switch (TypeCode(value)) {
    case dtInteger:
      return static_cast<std::int32_t>(value.IntValue);
    case dtString:
      return ParseInteger(value.StrValue);
    case dtReal:
      return RoundRealToInteger(value.RealValue);
    default:
      return 0;
  }
}

AnsiString Ansi(std::string_view utf8) {
  return AnsiString(os::Utf8ToAnsi(utf8));
}

// ---------------------------------------------------------------------------
// Text routines

void TakeToken(AnsiString& text, char delimiter, AnsiString& token) {
  const std::size_t found = text.view().find(delimiter);
  if (found == std::string_view::npos) {
    token = text;
    return;
  }
  token = text.Substr(0, found);
  text.Erase(0, found + 1);
}

std::size_t PosFrom(std::string_view part, std::string_view text, std::size_t from) {
  if (part.empty() || part.size() > text.size()) return 0;
  const std::size_t start = from < 1 ? 0 : from - 1;
  if (start > text.size() - part.size()) return 0;
  const std::size_t found = text.find(part, start);
  return found == std::string_view::npos ? 0 : found + 1;
}

void ReplaceAll(AnsiString& text, std::string_view part, std::string_view replacement,
                TReplaceFilter filter, void* filterObject) {
  // `part` and `replacement` may view the very text being edited; work on copies.
  const std::string what(part);
  const std::string with(replacement);
  std::size_t p = PosFrom(what, text, 1);
  while (p > 0) {
    // The filter may edit the text itself, so nothing about it is cached across the call.
    if (!filter || filter(filterObject, p)) {
      text.Erase(p - 1, what.size());
      text.Insert(p - 1, with);
      p += with.size();
    } else {
      ++p;
    }
    p = PosFrom(what, text, p);
  }
}

// ---------------------------------------------------------------------------
// Links, firing and reading

TLink MakeLink(std::uint16_t index, TPointCode code, void* target) {
  return TLink{code, target, index};
}

namespace {
void FireNothing(const TLink&, TData&) {}
void ReadNothing(const TLink&, TData&) {}

void ReadOne(const TLink& link, TData& value) {
  link.Code(link.Target, value, link.Index);
}

// An event value feeds one read: it moves on to the next element of its list.
void Consume(TData& event) {
  if (event.Next)
    event = *event.Next;
  else
    event.Kind = dtNull;
}

// Reads the link into a fresh NULL record; false when unconnected or answered Break.
bool ReadAnswer(const TLink& link, TData& answer) {
  if (!IsConnected(link)) return false;
  share_detail::gReadOne(link, answer);
  return answer.Kind != dtBreak;
}
}  // namespace

namespace share_detail {
TFireLoop gFireLoop = &FireNothing;
TReadOne gReadOne = &ReadNothing;
}  // namespace share_detail

void StartDelivery() {
  share_detail::gFireLoop = &share_detail::FireLoop;
  share_detail::gReadOne = &ReadOne;
}

void StopDelivery() {
  share_detail::gFireLoop = &FireNothing;
  share_detail::gReadOne = &ReadNothing;
}

bool DeliveryStarted() {
  return share_detail::gFireLoop == &share_detail::FireLoop;
}

void FireInteger(const TLink& link, std::int32_t i) {
  TData value;
  MakeInteger(value, i);
  FireEvent(link, value);
}

void FireString(const TLink& link, const AnsiString& s) {
  TData value;
  MakeString(value, s);
  FireEvent(link, value);
}

void FireNull(const TLink& link) {
  TData value;
  FireEvent(link, value);
}

void MakeForward(TData& value, const TLink& link, const AnsiString& text) {
  value.Kind = dtString | kForwardFlag;
  value.StrValue = text;
  value.Next = nullptr;
  value.ForwardLink = &link;
}

void ReadValue(TData& event, const TLink& link, const TData* fallback, TData& result) {
  if (IsConnected(link)) {
    MakeNull(result);
    share_detail::gReadOne(link, result);
    result.Next = nullptr;
    if (result.Kind != dtBreak) return;
  }
  if (fallback && fallback->Kind != dtNull) {
    result = *fallback;
    return;
  }
  result = event;
  result.Next = nullptr;
  Consume(event);
}

AnsiString ReadString(TData& event, const TLink& link, const AnsiString& fallback) {
  TData answer;
  if (ReadAnswer(link, answer)) {
    // The answer record dies here: hand its text over instead of sharing it.
    if ((answer.Kind & ~kForwardFlag) == dtString) return std::move(answer.StrValue);
    return ToString(answer);
  }
  if (!fallback.empty() || event.Kind == dtNull) return fallback;
  AnsiString text = ToString(event);
  Consume(event);
  return text;
}

std::int32_t ReadInteger(TData& event, const TLink& link, std::int32_t fallback) {
  TData answer;
  if (ReadAnswer(link, answer)) return ToInteger(answer);
  if (fallback != 0 || event.Kind == dtNull) return fallback;
  const std::int32_t i = ToInteger(event);
  Consume(event);
  return i;
}

TStream* ReadStream(TData& event, const TLink& link, TStream* fallback) {
  TData answer;
  if (ReadAnswer(link, answer))
    return answer.Kind == dtStream ? reinterpret_cast<TStream*>(answer.IntValue) : nullptr;
  if (fallback || event.Kind != dtStream) return fallback;
  auto* stream = reinterpret_cast<TStream*>(event.IntValue);
  Consume(event);
  return stream;
}

TMatrix* ReadMatrix(const TLink& link) {
  TData answer;
  ReadLink(link, answer);
  return answer.Kind == dtMatrix ? reinterpret_cast<TMatrix*>(answer.IntValue) : nullptr;
}

std::int32_t ReadLinkInteger(const TLink& link) {
  TData answer;
  ReadLink(link, answer);
  return ToInteger(answer);
}

// ---------------------------------------------------------------------------
// Deferred start-up calls

namespace {
struct StartupCall {
  TStartupProc routine;
  void* object;
};
std::vector<StartupCall>& StartupCalls() {
  static std::vector<StartupCall> calls;
  return calls;
}
bool gStartupDone = false;
bool gStartupRunning = false;
}  // namespace

void AddStartupCall(TStartupProc routine, void* object) {
  StartupCalls().push_back({routine, object});
}

void WithdrawStartupCalls(const void* object) {
  auto& calls = StartupCalls();
  // While the list runs its positions must stay put, so a withdrawn call only
  // loses its routine; the run empties the list when it ends.
  if (gStartupRunning) {
    for (StartupCall& call : calls)
      if (call.object == object) call.routine = nullptr;
    return;
  }
  std::erase_if(calls, [object](const StartupCall& call) { return call.object == object; });
}

void RunStartupCalls() {
  auto& calls = StartupCalls();
  const bool outermost = !gStartupRunning;
  gStartupRunning = true;
  // The length is re-read before every call: a running call may append more.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const StartupCall call = calls[i];
    if (call.routine) call.routine(call.object);
  }
  calls.clear();
  if (outermost) gStartupRunning = false;
  gStartupDone = true;
}

bool StartupDone() {
  return gStartupDone;
}
void SetStartupDone(bool done) {
  gStartupDone = done;
}
