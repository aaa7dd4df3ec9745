// The HTTP answer reader, fed the bytes in the splits a slow peer could
// make. Properties: the end of the connection settles every answer; an
// answer found complete early is the answer of all the bytes (what follows
// cannot change it); a body never exceeds the limit.
#include <cstdint>
#include <string_view>

#include "platform/HttpAnswer.h"

using namespace veltor::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  const std::string_view Input(reinterpret_cast<const char*>(AData), ASize);
  constexpr std::size_t kLimit = 64;
  THttpAnswer Whole;
  const auto WholeState = ReadHttpAnswer(Input, true, kLimit, Whole);
  if (WholeState == THttpAnswerState::NeedMore) __builtin_trap();  // the end completes or refuses
  if (WholeState == THttpAnswerState::Done && Whole.Body.size() > kLimit) __builtin_trap();
  for (std::size_t Split = 0; Split < ASize; Split += 1 + Split / 8) {
    THttpAnswer Part;
    if (ReadHttpAnswer(Input.substr(0, Split), false, kLimit, Part) != THttpAnswerState::Done)
      continue;
    if (WholeState != THttpAnswerState::Done || Whole.Ok != Part.Ok || Whole.Body != Part.Body)
      __builtin_trap();
  }
  (void)ParseHttpUrl(Input);
  return 0;
}
