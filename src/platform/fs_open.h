#pragma once
// What each public opener of File asks of the file-system backend, which
// alone knows how to do it. Only fs.cpp and the backends include this.

namespace tarro {

enum OpenMode : int {
  createNewMode,
  createNewPlainMode,
  createNewPublishedMode,
  truncateMode,
  appendMode,
  readMode,
  readNoFollowMode
};

}  // namespace tarro
