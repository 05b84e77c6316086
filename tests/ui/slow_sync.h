#pragma once

// Makes the sync of a whole file system slow, as on a USB stick with much to write back: the test
// program is linked with the linker's --wrap=syncfs, so the scan itself carries no seam for it.

#include <chrono>

namespace ui_test {

/// From now on each syncfs takes delay longer; zero for none.
void SetSyncDelay(std::chrono::milliseconds delay);

}  // namespace ui_test
