// What the Linux implementations share about file descriptors.
#pragma once

#include <unistd.h>

#include <utility>

namespace veltor::platform {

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
