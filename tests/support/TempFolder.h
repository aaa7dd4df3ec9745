// A fresh folder under the system's temp folder, removed with its content.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace veltor::testing_support {

// The bytes of a file as they are; empty when it cannot be read. Read in
// blocks: the tests compare whole install folders, programs and all, and a
// byte at a time costs seconds a folder in a debug build.
inline std::string ReadFileText(const std::filesystem::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  std::string Bytes;
  char Block[64 * 1024];
  while (In.read(Block, sizeof Block) || In.gcount() > 0) {
    Bytes.append(Block, static_cast<std::size_t>(In.gcount()));
  }
  return Bytes;
}

class TTempFolder {
 public:
  TTempFolder() : TTempFolder(std::filesystem::temp_directory_path()) {}
  // A fresh folder under ABase.
  explicit TTempFolder(const std::filesystem::path& ABase) {
    std::random_device Random;
    FPath = ABase / ("veltor-test-" + std::to_string(Random()) + std::to_string(Random()));
    std::filesystem::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return FPath; }
  std::filesystem::path operator/(std::string_view AName) const { return FPath / AName; }

  void Write(std::string_view AName, std::string_view ABytes) const {
    std::ofstream(FPath / AName, std::ios::binary) << ABytes;
  }
  std::string Read(std::string_view AName) const { return ReadFileText(FPath / AName); }

 private:
  std::filesystem::path FPath;
};

}  // namespace veltor::testing_support
