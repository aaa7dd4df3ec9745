// The portable part of reading files, on top of each OS's OpenFileForReading.
#include "Files.h"

#include <stdexcept>

namespace veltor::platform {

std::unique_ptr<TReadOnlyFile> OpenRegularFile(const std::filesystem::path& APath) {
  try {
    return OpenFileForReading(APath);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<std::string> ReadFileBytes(const std::filesystem::path& APath,
                                         std::uintmax_t AMaxBytes) {
  const auto File = OpenFileForReading(APath);
  if (!File) return std::nullopt;
  const auto TooLarge = [&] {
    return std::runtime_error("Cannot read " + APath.string() + ": it holds more than " +
                              std::to_string(AMaxBytes) + " bytes");
  };
  if (File->Size() > AMaxBytes) throw TooLarge();
  constexpr std::size_t kChunkBytes = 65536;
  std::string Bytes;
  for (;;) {
    const std::string Chunk = File->Read(Bytes.size(), kChunkBytes);
    if (Chunk.empty()) break;
    Bytes += Chunk;
    if (Bytes.size() > AMaxBytes) throw TooLarge();  // it grew while it was read
  }
  return Bytes;
}

}  // namespace veltor::platform
