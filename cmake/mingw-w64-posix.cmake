# Cross build of the Windows launcher with MinGW-w64's posix-thread compilers,
# so std::thread and std::mutex come from winpthreads and link statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TM_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests run through Wine; cmake/wine-run sets up the tree's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
