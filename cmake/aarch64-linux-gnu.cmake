# Cross-building the NAS commands for 64-bit ARM on Debian (scripts/install-deps nas).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MORVANE_CROSS_TRIPLE aarch64-linux-gnu)
set(MORVANE_DEB_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
