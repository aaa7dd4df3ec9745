// Linux's text files are UTF-8: the program's own text, unchanged.
#include "platform/CodePage.h"

namespace veltor::platform {

std::string ToSystemCodePage(std::string_view AText) {
  return std::string(AText);
}

std::string FromSystemCodePage(std::string_view ABytes) {
  return std::string(ABytes);
}

}  // namespace veltor::platform
