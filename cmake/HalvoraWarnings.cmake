# Warnings shared by every target of the project.
add_library(hv_warnings INTERFACE)
target_compile_options(hv_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)

# The test build (make test, and so CI) turns every warning into an error.
option(HALVORA_WERROR "Treat compiler warnings as errors" OFF)
if(HALVORA_WERROR)
  target_compile_options(hv_warnings INTERFACE -Werror)
endif()
