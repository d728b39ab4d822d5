# How the door's own program is linked. A board starts it for every call,
# so it maps libc alone (what it uses of libstdc++ linked in) and starts and
# sits about as small as a C program.
#   include(cmake/lean.cmake)   before the libraries
#   tollbooth_lean(target)      on the program
# The sanitizers want the shared runtime, so their builds link as usual.
include(CheckLinkerFlag)
set(TOLLBOOTH_LEAN OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT TOLLBOOTH_SANITIZE AND NOT TOLLBOOTH_FUZZ)
  set(TOLLBOOTH_LEAN ON)
  # A section per function and object, so that the link drops what is unused.
  # floor, ceil and trunc are inlined where floating-point traps need not be
  # kept (nothing turns them on), so that no call goes to libm for them.
  add_compile_options(-ffunction-sections -fdata-sections -fno-trapping-math)
  # lld leaves out a shared library whose only references went with the
  # dropped sections (libstdc++'s from_chars names libm on a path the door
  # never takes); the default linker keeps it, and the door works either way.
  check_linker_flag(CXX -fuse-ld=lld TOLLBOOTH_HAVE_LLD)
endif()

function(tollbooth_lean target)
  if(NOT TOLLBOOTH_LEAN)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
                      LINKER:-O1,--as-needed,--gc-sections)
  if(TOLLBOOTH_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()
