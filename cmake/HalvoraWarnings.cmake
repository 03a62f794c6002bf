# Warnings shared by every target of the project.
add_library(hv_warnings INTERFACE)
target_compile_options(hv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)

# GCC 12 loses the system-header mark of libstdc++'s headers when they come from a precompiled
# header (see HalvoraPrecompiledHeaders), and then reports the string copies it inlines from them
# as out of bounds, overflowing or overreading; the same sources compile without those warnings
# from the plain headers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(hv_warnings INTERFACE
    -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# The test build (make test, and so CI) turns every warning into an error.
option(HALVORA_WERROR "Treat compiler warnings as errors" OFF)
if(HALVORA_WERROR)
  target_compile_options(hv_warnings INTERFACE -Werror)
endif()
