// The rows of a store result set as every transport reads them: forward,
// one at a time from the statement, or all at once (AMaterialise) so that
// the statement is done with and may go on to something else. AFetch
// reads the next row into its argument and says whether there was one.
#pragma once

#include <cstddef>
#include <vector>

namespace veltor::platform {

template <class TCell>
class TRowCursor {
 public:
  using TRow = std::vector<TCell>;

  // Stands on the first row (or at the end when there is none).
  template <class TFetch>
  void Start(bool AMaterialise, TFetch&& AFetch) {
    FMaterialised = AMaterialise;
    if (AMaterialise) {
      while (AFetch(FCurrent)) FRows.push_back(FCurrent);
      FEof = FRows.empty();
      if (!FEof) FCurrent = FRows.front();
    } else {
      FEof = !AFetch(FCurrent);
    }
  }

  template <class TFetch>
  void Next(TFetch&& AFetch) {
    if (FEof) return;
    if (FMaterialised) {
      FEof = ++FRow >= FRows.size();
      if (!FEof) FCurrent = FRows[FRow];
    } else {
      FEof = !AFetch(FCurrent);
    }
  }

  bool Eof() const { return FEof; }
  const TRow& Current() const { return FCurrent; }

 private:
  TRow FCurrent;
  std::vector<TRow> FRows;
  std::size_t FRow = 0;
  bool FMaterialised = false;
  bool FEof = true;
};

}  // namespace veltor::platform
