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

# The functions a call runs up to the main menu, at it and on the way out
# (scripts/hot-path writes the list) are laid side by side at the start of
# the code: the kernel maps a file's cached pages around every page touched,
# so code spread over the whole program would be resident nearly whole.
set(TOLLBOOTH_HOT_PATH ${CMAKE_CURRENT_LIST_DIR}/hot_path.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLLBOOTH_HOT_PATH})

function(tollbooth_lean target)
  if(NOT TOLLBOOTH_LEAN)
    return()
  endif()
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
                      LINKER:-O1,--as-needed,--gc-sections)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TOLLBOOTH_HOT_PATH})
  if(TOLLBOOTH_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld
                        LINKER:--symbol-ordering-file=${TOLLBOOTH_HOT_PATH},--no-warn-symbol-ordering)
    return()
  endif()
  # GNU ld decides which shared libraries are needed before it drops the
  # unused sections, so the fesetround of libstdc++'s from_chars (on a path
  # the door never takes) would keep libm mapped, with the ifunc resolvers
  # ld.so runs in it. Taken from the static libm after libstdc++, the
  # reference goes with its section and libm is never named.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a
                  OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_library(TOLLBOOTH_STATIC_LIBM NAMES libm.a)
  if(IS_ABSOLUTE "${libstdcxx}" AND EXISTS "${libstdcxx}" AND TOLLBOOTH_STATIC_LIBM)
    # After every library of the program's, so that they come last.
    set(libraries)
    get_target_property(pending ${target} LINK_LIBRARIES)
    while(pending)
      list(POP_FRONT pending library)
      if(TARGET ${library} AND NOT library IN_LIST libraries)
        list(APPEND libraries ${library})
        get_target_property(more ${library} INTERFACE_LINK_LIBRARIES)
        if(more)
          list(APPEND pending ${more})
        endif()
      endif()
    endwhile()
    target_link_libraries(${target} PRIVATE ${libraries} ${libstdcxx} ${TOLLBOOTH_STATIC_LIBM})
  endif()
  # GNU ld has no ordering file: a script it adds to its own puts the same
  # sections in an output section of their own ahead of the rest.
  file(STRINGS ${TOLLBOOTH_HOT_PATH} names)
  # The C runtime's start-up code has no section of its own per function.
  set(script "SECTIONS\n{\n  .text.hot_path :\n  {\n    *crt1.o(.text) *crtbegin*.o(.text)\n")
  foreach(name IN LISTS names)
    string(APPEND script "    *(.text.${name} .text.startup.${name})\n")
  endforeach()
  string(APPEND script "  }\n}\nINSERT BEFORE .text;\n")
  set(path ${CMAKE_BINARY_DIR}/${target}_hot_path.ld)
  file(CONFIGURE OUTPUT ${path} CONTENT "${script}" @ONLY)
  target_link_options(${target} PRIVATE LINKER:-T,${path})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${path})
endfunction()
