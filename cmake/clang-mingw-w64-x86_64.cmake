# The same Windows x64 target as mingw-w64-x86_64.cmake, compiled by clang: a second compiler's
# warnings catch what GCC lets pass. clang takes MinGW-w64's headers, libraries and linker, and
# GCC's own C++ library of the posix thread model, so that both builds link the same runtime.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)

set(QUORVANE_MINGW_GXX x86_64-w64-mingw32-g++-posix)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_SYSROOT /usr/x86_64-w64-mingw32)
# MinGW-w64's own archiver and objdump, as the GCC builds have: CMake would look for LLVM's,
# which come in a package that the build does not otherwise need.
set(CMAKE_AR /usr/bin/x86_64-w64-mingw32-ar)
set(CMAKE_RANLIB /usr/bin/x86_64-w64-mingw32-ranlib)
set(CMAKE_OBJDUMP /usr/bin/x86_64-w64-mingw32-objdump)

# clang looks for GCC's C++ headers and libgcc under a version folder that it can parse, and
# Debian names it "12-posix": GCC itself says where they are.
execute_process(COMMAND ${QUORVANE_MINGW_GXX} -print-file-name=include/c++
                OUTPUT_VARIABLE QUORVANE_GXX_HEADERS OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${QUORVANE_MINGW_GXX} -print-libgcc-file-name
                OUTPUT_VARIABLE QUORVANE_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(QUORVANE_GCC_LIBRARIES ${QUORVANE_LIBGCC} DIRECTORY)
set(CMAKE_CXX_FLAGS_INIT "")
foreach(folder "" /x86_64-w64-mingw32 /backward)
    string(APPEND CMAKE_CXX_FLAGS_INIT " -stdlib++-isystem ${QUORVANE_GXX_HEADERS}${folder}")
endforeach()

# LLVM's own linker: GNU ld warns of every C++ library type name that clang lays out with less
# padding than GCC, though both hold the same bytes. clang's MinGW driver leaves out the
# winpthreads library that this C++ library calls, unless it is told the program uses threads.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -static -pthread -L${QUORVANE_GCC_LIBRARIES}")
