# Cross build for arm64 on an amd64 Debian machine with multiarch: the arm64 libraries and Qt
# come from the :arm64 packages, Qt's build tools (moc, rcc, qmlcachegen) from the host's Qt.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The host's pkg-config, reading only the arm64 and architecture-independent .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")

set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, for its tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "The host Qt's CMake files")

# Programs the build runs for itself (tests, generators) go through user-mode emulation.
# The multiarch root is the sysroot: the arm64 loader and libraries sit beside the host's.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
