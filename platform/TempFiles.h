// What every platform's atomic save does before it writes (private to
// platform/).
#pragma once

#include <filesystem>
#include <string_view>

namespace veltor::platform {

// The file an atomic save of AFile replaces: a link's target (so a linked
// file stays linked), else AFile. On the way, the temp files that killed
// saves of that file left beside it are removed: named after it with
// ".tmp-" and a suffix AIsOurSuffix accepts, and older than ten minutes,
// so that a save running now in another process keeps its own.
std::filesystem::path AtomicSaveTarget(const std::filesystem::path& AFile,
                                       bool (*AIsOurSuffix)(std::string_view));

inline constexpr std::string_view kTempInfix = ".tmp-";

}  // namespace veltor::platform
