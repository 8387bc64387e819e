# Cross-builds Morvanel for 64-bit Windows with Debian's mingw-w64 compilers
# (POSIX threads, which Qt's mingw build uses).
#
#     cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DMORVANEL_QT_MINGW=/path/to/qt6-mingw -DQT_HOST_PATH=/usr
#
# MORVANEL_QT_MINGW is Qt built for mingw (scripts/windows gets it); QT_HOST_PATH
# is Debian's own Qt, whose moc, rcc and uic the build runs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(MORVANEL_QT_MINGW "" CACHE PATH "Qt built for mingw-w64 (its install folder)")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${MORVANEL_QT_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
