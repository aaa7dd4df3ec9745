#include "HttpAnswer.h"

#include <charconv>
#include <optional>

#include "Text.h"

namespace veltor::platform {

namespace {

constexpr std::size_t kMostHeaderBytes = 16 * 1024;
constexpr std::string_view kLineEnd = "\r\n";

bool IsDigits(std::string_view AText) {
  if (AText.empty()) return false;
  for (const char C : AText)
    if (C < '0' || C > '9') return false;
  return true;
}

std::string_view Trimmed(std::string_view AText) {
  while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t')) AText.remove_suffix(1);
  return AText;
}

bool SameWord(std::string_view A, std::string_view B) {
  return AsciiLower(std::string(A)) == AsciiLower(std::string(B));
}

std::optional<std::size_t> Number(std::string_view AText, int ABase) {
  std::size_t Value = 0;
  const auto [End, Error] =
      std::from_chars(AText.data(), AText.data() + AText.size(), Value, ABase);
  if (Error != std::errc() || End != AText.data() + AText.size() || AText.empty()) return {};
  return Value;
}

// The chunked body from ABody on: Done with the decoded bytes, NeedMore, or Bad.
THttpAnswerState ReadChunks(std::string_view ABody, std::size_t AMaxBody, std::string& ADecoded) {
  ADecoded.clear();
  for (;;) {
    const auto LineEnd = ABody.find(kLineEnd);
    if (LineEnd == std::string_view::npos)
      return ABody.size() > 64 ? THttpAnswerState::Bad : THttpAnswerState::NeedMore;
    std::string_view SizeText = ABody.substr(0, LineEnd);
    SizeText = Trimmed(SizeText.substr(0, SizeText.find(';')));  // no chunk extensions
    const auto Size = Number(SizeText, 16);
    if (!Size || SizeText.size() > 8) return THttpAnswerState::Bad;
    ABody.remove_prefix(LineEnd + kLineEnd.size());
    if (*Size == 0) {
      // Trailers, if any, end with an empty line.
      const auto End = ABody.find("\r\n");
      if (End == std::string_view::npos) return THttpAnswerState::NeedMore;
      if (End == 0) return THttpAnswerState::Done;
      const auto TrailersEnd = ABody.find("\r\n\r\n");
      return TrailersEnd == std::string_view::npos ? THttpAnswerState::NeedMore
                                                   : THttpAnswerState::Done;
    }
    if (*Size > AMaxBody - ADecoded.size()) return THttpAnswerState::Bad;
    if (ABody.size() < *Size + kLineEnd.size()) return THttpAnswerState::NeedMore;
    if (ABody.substr(*Size, kLineEnd.size()) != kLineEnd) return THttpAnswerState::Bad;
    ADecoded.append(ABody.substr(0, *Size));
    ABody.remove_prefix(*Size + kLineEnd.size());
  }
}

}  // namespace

THttpUrl ParseHttpUrl(std::string_view AUrl) {
  THttpUrl Url;
  constexpr std::string_view kScheme = "http://";
  if (AUrl.size() < kScheme.size() || !SameWord(AUrl.substr(0, kScheme.size()), kScheme))
    return Url;
  AUrl.remove_prefix(kScheme.size());
  const auto PathStart = AUrl.find_first_of("/?#");
  std::string_view Authority = AUrl.substr(0, PathStart);
  if (PathStart != std::string_view::npos) {
    std::string_view Target = AUrl.substr(PathStart);
    Target = Target.substr(0, Target.find('#'));
    Url.Target =
        Target.empty() || Target.front() != '/' ? "/" + std::string(Target) : std::string(Target);
  }
  if (Authority.find('@') != std::string_view::npos) return Url;  // no user info
  std::string_view Port;
  if (!Authority.empty() && Authority.front() == '[') {
    const auto Close = Authority.find(']');
    if (Close == std::string_view::npos) return Url;
    Url.Host = std::string(Authority.substr(1, Close - 1));
    const std::string_view Rest = Authority.substr(Close + 1);
    if (!Rest.empty()) {
      if (Rest.front() != ':') return Url;
      Port = Rest.substr(1);
    }
  } else {
    const auto Colon = Authority.find(':');
    Url.Host = std::string(Authority.substr(0, Colon));
    if (Colon != std::string_view::npos) Port = Authority.substr(Colon + 1);
  }
  if (Url.Host.empty()) return Url;
  for (const char C : Url.Host + Url.Target)
    if (static_cast<unsigned char>(C) <= ' ' || C == 0x7f) return Url;  // no blanks or controls
  if (!Port.empty()) {
    const auto Number_ = Number(Port, 10);
    if (!IsDigits(Port) || !Number_ || *Number_ == 0 || *Number_ > 65535) return Url;
    Url.Port = std::to_string(*Number_);
  }
  Url.Valid = true;
  return Url;
}

std::string HttpGetRequest(const THttpUrl& AUrl) {
  const bool IPv6 = AUrl.Host.find(':') != std::string::npos;
  std::string Host = IPv6 ? "[" + AUrl.Host + "]" : AUrl.Host;
  if (AUrl.Port != "80") Host += ":" + AUrl.Port;
  return "GET " + AUrl.Target + " HTTP/1.1\r\nHost: " + Host +
         "\r\nUser-Agent: VeltorSvc\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

THttpAnswerState ReadHttpAnswer(std::string_view AReceived, bool AAtEnd, std::size_t AMaxBody,
                                THttpAnswer& AAnswer) {
  const auto HeadEnd = AReceived.find("\r\n\r\n");
  if (HeadEnd == std::string_view::npos) {
    if (AReceived.size() > kMostHeaderBytes || AAtEnd) return THttpAnswerState::Bad;
    return THttpAnswerState::NeedMore;
  }
  if (HeadEnd > kMostHeaderBytes) return THttpAnswerState::Bad;
  std::string_view Head = AReceived.substr(0, HeadEnd + kLineEnd.size());
  const std::string_view Body = AReceived.substr(HeadEnd + 2 * kLineEnd.size());

  // "HTTP/1.1 200 OK"
  const auto StatusEnd = Head.find(kLineEnd);
  const std::string_view StatusLine = Head.substr(0, StatusEnd);
  Head.remove_prefix(StatusEnd + kLineEnd.size());
  if (StatusLine.size() < 12 || StatusLine.substr(0, 7) != "HTTP/1." || StatusLine[8] != ' ' ||
      !IsDigits(StatusLine.substr(9, 3)) || (StatusLine.size() > 12 && StatusLine[12] != ' '))
    return THttpAnswerState::Bad;
  const int Status =
      (StatusLine[9] - '0') * 100 + (StatusLine[10] - '0') * 10 + (StatusLine[11] - '0');
  if (Status >= 100 && Status < 200) return THttpAnswerState::Bad;  // no interim answers asked for

  std::optional<std::size_t> Length;
  bool Chunked = false;
  while (!Head.empty()) {
    const auto LineEnd = Head.find(kLineEnd);
    const std::string_view Line = Head.substr(0, LineEnd);
    Head.remove_prefix(LineEnd + kLineEnd.size());
    const auto Colon = Line.find(':');
    if (Colon == std::string_view::npos || Colon == 0) return THttpAnswerState::Bad;
    const std::string_view Name = Line.substr(0, Colon);
    const std::string_view Value = Trimmed(Line.substr(Colon + 1));
    if (SameWord(Name, "Content-Length")) {
      const auto Number_ = IsDigits(Value) && Value.size() <= 12 ? Number(Value, 10) : std::nullopt;
      if (!Number_ || (Length && *Length != *Number_)) return THttpAnswerState::Bad;
      Length = Number_;
    } else if (SameWord(Name, "Transfer-Encoding")) {
      if (!SameWord(Value, "chunked")) return THttpAnswerState::Bad;
      Chunked = true;
    }
  }

  AAnswer.Ok = Status >= 200 && Status < 300;
  if (Chunked) {
    const auto State = ReadChunks(Body, AMaxBody, AAnswer.Body);
    if (State == THttpAnswerState::NeedMore && AAtEnd) return THttpAnswerState::Bad;
    return State;
  }
  if (Length) {
    if (*Length > AMaxBody) return THttpAnswerState::Bad;
    if (Body.size() < *Length) return AAtEnd ? THttpAnswerState::Bad : THttpAnswerState::NeedMore;
    AAnswer.Body = std::string(Body.substr(0, *Length));
    return THttpAnswerState::Done;
  }
  if (Body.size() > AMaxBody) return THttpAnswerState::Bad;
  if (!AAtEnd) return THttpAnswerState::NeedMore;
  AAnswer.Body = std::string(Body);
  return THttpAnswerState::Done;
}

}  // namespace veltor::platform
