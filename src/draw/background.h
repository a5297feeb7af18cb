#pragma once
// The background of one client size: the artwork scaled and graded for it,
// with the logo, in a buffer its owner keeps (the window, the preview) and
// every composition copies from. Windows-only.
#include <future>
#include <mutex>
#include <optional>

#include "draw/dib.h"
#include "draw/image.h"

namespace tarro {

class Background {
 public:
  Background() = default;
  // Waits for a build started by prepare, which reads nothing of this object
  // but must not outlive it.
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Starts building the background for a w x h client on another thread, so
  // that the window's first layout finds it ready; a load of that size takes
  // it over, one of another size (or release) waits for it and drops it.
  void prepare(int w, int h);
  // Makes the buffer match a w x h client; a size below 1, or an unchanged
  // size, leaves it alone; a failed DIB keeps the previous one.
  void load(int w, int h);
  // The current background, or null before the first successful load.
  const dib* buffer() const { return art_ ? &*art_ : nullptr; }
  // Frees the buffer (and drops a build ahead).
  void release();

 private:
  // The build ahead when it is for w x h; empty otherwise. Either way
  // nothing is left building.
  Image takeAhead(int w, int h);

  std::optional<dib> art_;
  std::mutex aheadMutex_;
  std::future<Image> ahead_;
  int aheadW_ = 0, aheadH_ = 0;
};

}  // namespace tarro
