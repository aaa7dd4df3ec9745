// What the Linux implementations share: file descriptors, environment values.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace veltor::platform {

// The value of an environment variable; empty when it is not set.
inline std::string EnvironmentText(const char* AName) {
  const char* Value = std::getenv(AName);
  return Value ? Value : "";
}

// Closes the descriptor on every path out.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int AFd) : FFd(AFd) {}
  ~TFileDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileDescriptor(TFileDescriptor&& AOther) noexcept : FFd(AOther.Release()) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(TFileDescriptor&&) = delete;
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }

 private:
  int FFd;
};

}  // namespace veltor::platform
