#include "PeVersion.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "Files.h"

namespace veltor::platform {

namespace {

constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kSubdirectoryFlag = 0x80000000;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr std::uint64_t kFixedFileInfoSize = 52;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kVersionInfoHeaderSize = 6;  // wLength, wValueLength, wType
constexpr std::string_view kVersionInfoKey{"V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32};
// What is read of a resource tree, and of a version block (whose length is
// a 16-bit word).
constexpr std::uint64_t kMaxTreeBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxVersionBlockBytes = 0x10000;

// The bytes of an image, read a range at a time: only the headers, the
// section table, the resource tree and the version block are ever read.
class TImageBytes {
 public:
  virtual ~TImageBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // [AOffset, AOffset + ALength), shorter at the end of the image.
  virtual std::string Read(std::uint64_t AOffset, std::uint64_t ALength) = 0;
};

class TMemoryBytes final : public TImageBytes {
 public:
  explicit TMemoryBytes(std::string_view ABytes) : FBytes(ABytes) {}
  std::uint64_t Size() const override { return FBytes.size(); }
  std::string Read(std::uint64_t AOffset, std::uint64_t ALength) override {
    if (AOffset >= FBytes.size()) return {};
    return std::string(FBytes.substr(
        static_cast<std::size_t>(AOffset),
        static_cast<std::size_t>(std::min<std::uint64_t>(ALength, FBytes.size() - AOffset))));
  }

 private:
  std::string_view FBytes;
};

class TFileBytes final : public TImageBytes {
 public:
  explicit TFileBytes(std::unique_ptr<TReadOnlyFile> AFile) : FFile(std::move(AFile)) {}
  std::uint64_t Size() const override { return FFile->Size(); }
  std::string Read(std::uint64_t AOffset, std::uint64_t ALength) override {
    return FFile->Read(AOffset, static_cast<std::size_t>(std::min(ALength, kMaxTreeBytes)));
  }

 private:
  std::unique_ptr<TReadOnlyFile> FFile;
};

// Offsets are 64-bit so that a 32-bit offset from the file plus a length can
// never wrap around.
bool Fits(std::string_view ABytes, std::uint64_t AOffset, std::uint64_t ALength) {
  return AOffset <= ABytes.size() && ALength <= ABytes.size() - AOffset;
}

std::optional<std::string_view> Slice(std::string_view ABytes, std::uint64_t AOffset,
                                      std::uint64_t ALength) {
  if (!Fits(ABytes, AOffset, ALength)) return std::nullopt;
  return ABytes.substr(static_cast<std::size_t>(AOffset), static_cast<std::size_t>(ALength));
}

std::optional<std::uint16_t> ReadU16(std::string_view ABytes, std::uint64_t AOffset) {
  if (!Fits(ABytes, AOffset, 2)) return std::nullopt;
  const auto* P = reinterpret_cast<const unsigned char*>(ABytes.data() + AOffset);
  return static_cast<std::uint16_t>(P[0] | (P[1] << 8));
}

std::optional<std::uint32_t> ReadU32(std::string_view ABytes, std::uint64_t AOffset) {
  if (!Fits(ABytes, AOffset, 4)) return std::nullopt;
  const auto* P = reinterpret_cast<const unsigned char*>(ABytes.data() + AOffset);
  return std::uint32_t{P[0]} | (std::uint32_t{P[1]} << 8) | (std::uint32_t{P[2]} << 16) |
         (std::uint32_t{P[3]} << 24);
}

struct TDataDirectory {
  std::uint32_t Address = 0;
  std::uint32_t Size = 0;
};

struct TImage {
  std::uint64_t FileSize = 0;
  std::string SectionTable;
  TDataDirectory Resources;
};

std::optional<TImage> ReadImageHeaders(TImageBytes& ABytes) {
  const std::string Dos = ABytes.Read(0, 64);
  if (Dos.substr(0, 2) != "MZ") return std::nullopt;
  const auto PeOffset = ReadU32(Dos, 0x3C);
  if (!PeOffset) return std::nullopt;
  const std::string Pe = ABytes.Read(*PeOffset, 24);  // signature and COFF header
  if (Pe.substr(0, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  const auto SectionCount = ReadU16(Pe, 4 + 2);
  const auto OptionalHeaderSize = ReadU16(Pe, 4 + 16);
  if (!SectionCount || !OptionalHeaderSize) return std::nullopt;

  const std::uint64_t OptionalStart = std::uint64_t{*PeOffset} + 24;
  const std::string Optional = ABytes.Read(OptionalStart, *OptionalHeaderSize);
  const auto Magic = ReadU16(Optional, 0);
  if (!Magic) return std::nullopt;
  std::uint64_t CountOffset = 0;
  if (*Magic == kPe32Magic) {
    CountOffset = 92;
  } else if (*Magic == kPe32PlusMagic) {
    CountOffset = 108;
  } else {
    return std::nullopt;
  }
  const std::uint64_t EntryOffset = CountOffset + 4 + 8 * kResourceDirectoryIndex;
  const auto DirectoryCount = ReadU32(Optional, CountOffset);
  if (!DirectoryCount || *DirectoryCount <= kResourceDirectoryIndex ||
      EntryOffset + 8 > *OptionalHeaderSize) {
    return std::nullopt;
  }

  TImage Image;
  Image.FileSize = ABytes.Size();
  const auto Address = ReadU32(Optional, EntryOffset);
  const auto Size = ReadU32(Optional, EntryOffset + 4);
  const std::uint64_t TableSize = *SectionCount * kSectionHeaderSize;
  std::string Table = ABytes.Read(OptionalStart + *OptionalHeaderSize, TableSize);
  if (!Address || !Size || Table.size() != TableSize) return std::nullopt;
  Image.Resources = {*Address, *Size};
  Image.SectionTable = std::move(Table);
  return Image;
}

// Where in the file the virtual address AAddress lies: the offset, and the
// bytes from there to the end of the section data that holds it (or to the
// end of the file, if that comes first).
struct TFileRange {
  std::uint64_t Offset = 0;
  std::uint64_t Length = 0;
};
std::optional<TFileRange> MapAddress(const TImage& AImage, std::uint32_t AAddress) {
  for (std::uint64_t Header = 0; Header < AImage.SectionTable.size();
       Header += kSectionHeaderSize) {
    const auto VirtualSize = *ReadU32(AImage.SectionTable, Header + 8);
    const auto VirtualAddress = *ReadU32(AImage.SectionTable, Header + 12);
    const auto RawSize = *ReadU32(AImage.SectionTable, Header + 16);
    const auto RawOffset = *ReadU32(AImage.SectionTable, Header + 20);
    const std::uint32_t Extent = VirtualSize != 0 ? std::min(VirtualSize, RawSize) : RawSize;
    if (AAddress < VirtualAddress || AAddress - VirtualAddress >= Extent) continue;
    const std::uint64_t Offset = std::uint64_t{RawOffset} + (AAddress - VirtualAddress);
    if (Offset >= AImage.FileSize) return std::nullopt;
    const std::uint64_t Available = std::uint64_t{Extent} - (AAddress - VirtualAddress);
    return TFileRange{Offset, std::min<std::uint64_t>(Available, AImage.FileSize - Offset)};
  }
  return std::nullopt;
}

// The offset, within the resource tree ATree, that an entry of the directory
// at ADirectory points to: the entry named AId, or the first one when AId is
// none. AWantDirectory says whether it must point to a directory or to a data
// entry. Walking a fixed number of levels this way cannot loop, however the
// entries point back into the tree.
std::optional<std::uint32_t> FindEntry(std::string_view ATree, std::uint32_t ADirectory,
                                       std::optional<std::uint32_t> AId, bool AWantDirectory) {
  const auto NamedCount = ReadU16(ATree, std::uint64_t{ADirectory} + 12);
  const auto IdCount = ReadU16(ATree, std::uint64_t{ADirectory} + 14);
  if (!NamedCount || !IdCount) return std::nullopt;
  const std::uint64_t Count = std::uint64_t{*NamedCount} + *IdCount;
  const auto Entries = Slice(ATree, std::uint64_t{ADirectory} + 16, Count * 8);
  if (!Entries) return std::nullopt;
  for (std::uint64_t Entry = 0; Entry < Entries->size(); Entry += 8) {
    if (AId && *ReadU32(*Entries, Entry) != *AId) continue;
    const auto Target = *ReadU32(*Entries, Entry + 4);
    if (((Target & kSubdirectoryFlag) != 0) != AWantDirectory) return std::nullopt;
    return Target & ~kSubdirectoryFlag;
  }
  return std::nullopt;
}

std::optional<std::string> FindVersionResource(TImageBytes& ABytes, const TImage& AImage) {
  if (AImage.Resources.Address == 0 || AImage.Resources.Size == 0) return std::nullopt;
  const auto Section = MapAddress(AImage, AImage.Resources.Address);
  if (!Section) return std::nullopt;
  const std::string Tree =
      ABytes.Read(Section->Offset,
                  std::min({Section->Length, std::uint64_t{AImage.Resources.Size}, kMaxTreeBytes}));

  const auto Names = FindEntry(Tree, 0, kRtVersion, true);
  if (!Names) return std::nullopt;
  const auto Languages = FindEntry(Tree, *Names, std::nullopt, true);
  if (!Languages) return std::nullopt;
  const auto Leaf = FindEntry(Tree, *Languages, std::nullopt, false);
  if (!Leaf) return std::nullopt;

  const auto DataAddress = ReadU32(Tree, *Leaf);
  const auto DataSize = ReadU32(Tree, std::uint64_t{*Leaf} + 4);
  if (!DataAddress || !DataSize) return std::nullopt;
  const auto Data = MapAddress(AImage, *DataAddress);
  if (!Data || *DataSize > Data->Length) return std::nullopt;
  return ABytes.Read(Data->Offset, std::min<std::uint64_t>(*DataSize, kMaxVersionBlockBytes));
}

std::optional<TLongVersion> ReadFixedAt(std::string_view ABlock, std::uint64_t AOffset) {
  if (!Fits(ABlock, AOffset, kFixedFileInfoSize) ||
      *ReadU32(ABlock, AOffset) != kFixedFileInfoSignature) {
    return std::nullopt;
  }
  return TLongVersion{*ReadU32(ABlock, AOffset + 8), *ReadU32(ABlock, AOffset + 12)};
}

// VS_VERSIONINFO: its header, the UTF-16 key "VS_VERSION_INFO", padding to a
// 32-bit boundary, then VS_FIXEDFILEINFO. A block laid out otherwise is
// searched for the signature at each 32-bit boundary.
std::optional<TLongVersion> ReadVersionInfo(std::string_view AResource) {
  const auto Length = ReadU16(AResource, 0);
  if (!Length || *Length < kVersionInfoHeaderSize) return std::nullopt;
  const auto Block = AResource.substr(0, *Length);
  if (Block.size() < kVersionInfoHeaderSize) return std::nullopt;  // a damaged block

  constexpr std::uint64_t kFixedOffset =
      (kVersionInfoHeaderSize + kVersionInfoKey.size() + 3) & ~3u;
  if (Block.substr(kVersionInfoHeaderSize, kVersionInfoKey.size()) == kVersionInfoKey) {
    if (const auto Version = ReadFixedAt(Block, kFixedOffset)) return Version;
  }
  for (std::uint64_t Offset = 8; Offset < Block.size(); Offset += 4) {
    if (const auto Version = ReadFixedAt(Block, Offset)) return Version;
  }
  return std::nullopt;
}

TLongVersion ReadLongVersion(TImageBytes& ABytes) {
  const auto Image = ReadImageHeaders(ABytes);
  if (!Image) return {};
  const auto Resource = FindVersionResource(ABytes, *Image);
  if (!Resource) return {};
  return ReadVersionInfo(*Resource).value_or(TLongVersion{});
}

}  // namespace

TLongVersion ReadFileLongVersion(std::string_view ABytes) {
  TMemoryBytes Bytes(ABytes);
  return ReadLongVersion(Bytes);
}

std::string LongVersionToString(TLongVersion AVersion) {
  return std::to_string(AVersion.MS >> 16) + '.' + std::to_string(AVersion.MS & 0xFFFF) + '.' +
         std::to_string(AVersion.LS >> 16) + '.' + std::to_string(AVersion.LS & 0xFFFF);
}

std::string FileVersionText(const std::filesystem::path& APath) {
  try {
    // Opened without waiting, and only a regular file: a named pipe that a
    // process claims as its program would wait for a writer for ever.
    auto File = OpenRegularFile(APath);
    if (!File) return LongVersionToString({});
    TFileBytes Bytes(std::move(File));
    return LongVersionToString(ReadLongVersion(Bytes));
  } catch (const std::exception&) {
    return LongVersionToString({});
  }
}

}  // namespace veltor::platform
