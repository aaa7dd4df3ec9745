// The portable part of reading files, on top of each OS's OpenFileForReading.
#include "Files.h"

#include <algorithm>
#include <stdexcept>

namespace veltor::platform {

std::string TReadOnlyFile::Read(std::uint64_t AOffset, std::size_t ALength) {
  const std::uint64_t Left = AOffset < FSize ? FSize - AOffset : 0;
  std::string Bytes(static_cast<std::size_t>(std::min<std::uint64_t>(ALength, Left)), '\0');
  std::size_t Got = 0;
  while (Got < Bytes.size()) {
    const std::size_t Count = ReadSome(AOffset + Got, Bytes.data() + Got, Bytes.size() - Got);
    if (Count == 0) break;
    Got += Count;
  }
  Bytes.resize(Got);
  return Bytes;
}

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
  // To its end as it is now: a file may grow meanwhile, and some (of /proc)
  // give no size at all.
  std::string Bytes;
  std::string Chunk(65536, '\0');
  for (;;) {
    const std::size_t Count = File->ReadSome(Bytes.size(), Chunk.data(), Chunk.size());
    if (Count == 0) break;
    Bytes.append(Chunk.data(), Count);
    if (Bytes.size() > AMaxBytes) throw TooLarge();  // it grew while it was read
  }
  return Bytes;
}

}  // namespace veltor::platform
