# What the NAS cross-builds share; the including toolchain file sets CMAKE_SYSTEM_PROCESSOR,
# MORVANE_CROSS_TRIPLE (the GNU triple Debian's cross compiler is named after) and
# MORVANE_DEB_ARCH (Debian's name for the processor, whose hardening flags the build takes).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${MORVANE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MORVANE_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVANE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
