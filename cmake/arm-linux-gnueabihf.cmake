# Cross-building the NAS commands for 32-bit ARM with hardware floating point on Debian
# (scripts/install-deps nas).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(MORVANE_CROSS_TRIPLE arm-linux-gnueabihf)
set(MORVANE_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
