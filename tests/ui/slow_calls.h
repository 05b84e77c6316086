#pragma once

// Makes the scan's directory listing slow, as a network share's round trip does, and the sync of a
// whole file system slow, as on a USB stick with much to write back: the test program is linked
// with the linker's --wrap=readdir64 and --wrap=syncfs, so the scan itself carries no seam for it.

#include <chrono>

namespace ui_test {

/// From now on each entry listed takes delay longer; zero for none.
void SetListingDelay(std::chrono::microseconds delay);
/// From now on each syncfs takes delay longer; zero for none.
void SetSyncDelay(std::chrono::microseconds delay);

}  // namespace ui_test
