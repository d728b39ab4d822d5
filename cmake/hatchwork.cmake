# Hatchwork for door authors: the public headers, the libraries, the CMake
# package (find_package(Hatchwork) -> Hatchwork::hatchwork and
# Hatchwork::testing) and pkg-config files (hatchwork, hatchwork-testing).
#
# The headers are installed under include/hatchwork/ and reached only as
# <hatchwork/...>: each is installed with its tree includes
# ("framework/output.h") turned into <hatchwork/framework/output.h>, so
# that no layer's directory becomes a top-level include name of a door.
#
# On Debian and its derivatives the libraries, the CMake package and the
# pkg-config files go under the multiarch directory whatever the prefix,
# where the package puts them and where find_package, pkg-config and the
# linker look (GNUInstallDirs itself does so only for /usr). A directory
# given with -D stays; GNUInstallDirs' own default in an older build tree
# does not.
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version AND NOT HATCHWORK_LIBDIR_CHOSEN)
  get_property(_libdir_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR _libdir_help STREQUAL "Object code libraries (lib)")
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries" FORCE)
  endif()
  set(HATCHWORK_LIBDIR_CHOSEN ON CACHE INTERNAL "")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HATCHWORK_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/hatchwork)
set(HATCHWORK_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Hatchwork)

# What a door uses. Every header these include comes along with them; the
# rest (line units, drop-file field routines, the big-letter font) stays
# inside.
set(HATCHWORK_API_HEADERS
  caller/door_context.h
  caller/errors.h
  caller/convert.h
  framework/config.h
  framework/output.h
  framework/style.h
  framework/styled_output.h
  framework/show_file.h
  framework/door_log.h
  framework/input.h
  framework/keys_in.h
  framework/ask.h
  framework/door_settings.h
  framework/prompts.h
  framework/events.h
  framework/hotkeys.h
  framework/console.h
  framework/status.h
  framework/exit.h
  framework/report.h
  framework/startup.h
  framework/run.h
  framework/session.h
  dropfiles/dropfiles.h
  platform/platform.h
  platform/files.h
  platform/screen.h
  platform/linux/linux_platform.h)
# The door author's own headers: the umbrella and the whole-call test
# support, which alone brings the simulated platform along.
file(GLOB HATCHWORK_TOP_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/hatchwork/*.h)
set(HATCHWORK_TESTING_HEADERS ${PROJECT_SOURCE_DIR}/include/hatchwork/testing.h)
set(HATCHWORK_UMBRELLA_HEADERS ${HATCHWORK_TOP_HEADERS})
list(REMOVE_ITEM HATCHWORK_UMBRELLA_HEADERS ${HATCHWORK_TESTING_HEADERS})

# The headers the given ones include ("..." includes, relative to the
# source root), followed to the end.
function(hatchwork_header_closure out)
  set(todo ${ARGN})
  set(seen "")
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${header})
    if(IS_ABSOLUTE ${header})
      set(path ${header})
    else()
      set(path ${PROJECT_SOURCE_DIR}/${header})
    endif()
    file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
      if(EXISTS ${PROJECT_SOURCE_DIR}/${included})
        list(APPEND todo ${included})
      endif()
    endforeach()
  endwhile()
  list(FILTER seen EXCLUDE REGEX "^/")
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
# A door that never links Hatchwork::testing gets nothing of the simulation.
hatchwork_header_closure(HATCHWORK_DOOR_HEADERS ${HATCHWORK_API_HEADERS} ${HATCHWORK_UMBRELLA_HEADERS})
list(FILTER HATCHWORK_DOOR_HEADERS INCLUDE REGEX "^platform/memory/")
if(HATCHWORK_DOOR_HEADERS)
  message(FATAL_ERROR "the door's headers include the simulated platform: ${HATCHWORK_DOOR_HEADERS}")
endif()
hatchwork_header_closure(HATCHWORK_INSTALLED_HEADERS ${HATCHWORK_API_HEADERS} ${HATCHWORK_TOP_HEADERS})
set(HATCHWORK_STAGED_INCLUDEDIR ${PROJECT_BINARY_DIR}/hatchwork-include)
set(HATCHWORK_STAGED_HEADERS "")
foreach(header ${HATCHWORK_INSTALLED_HEADERS} ${HATCHWORK_TOP_HEADERS})
  if(IS_ABSOLUTE ${header})
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/include/hatchwork ${header})
    set(source ${header})
  else()
    set(name ${header})
    set(source ${PROJECT_SOURCE_DIR}/${header})
  endif()
  set(staged ${HATCHWORK_STAGED_INCLUDEDIR}/hatchwork/${name})
  add_custom_command(OUTPUT ${staged}
                     COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DIN=${source} -DOUT=${staged}
                             -P ${PROJECT_SOURCE_DIR}/cmake/hatchwork_header.cmake
                     DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/hatchwork_header.cmake VERBATIM)
  list(APPEND HATCHWORK_STAGED_HEADERS ${staged})
  get_filename_component(dir ${name} DIRECTORY)
  install(FILES ${staged} DESTINATION ${HATCHWORK_INCLUDEDIR}/${dir} COMPONENT development)
endforeach()
add_custom_target(hatchwork_installed_headers ALL DEPENDS ${HATCHWORK_STAGED_HEADERS})

# Library files carry the framework's name; the targets keep the layers'.
set_target_properties(platform PROPERTIES OUTPUT_NAME hatchwork_platform EXPORT_NAME platform)
set_target_properties(posix PROPERTIES OUTPUT_NAME hatchwork_posix EXPORT_NAME posix)
set_target_properties(hatchwork_sim PROPERTIES OUTPUT_NAME hatchwork_sim EXPORT_NAME simulated_platform)
set_target_properties(hatchwork_testing PROPERTIES EXPORT_NAME testing)
target_include_directories(hatchwork INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# The headers are C++20; a door's build gets it from the target.
target_compile_features(hatchwork INTERFACE cxx_std_20)
# The whole-call tests are GoogleTest programs.
target_link_libraries(hatchwork_testing INTERFACE $<INSTALL_INTERFACE:GTest::gtest>)
set(HATCHWORK_ARCHIVES posix platform hatchwork hatchwork_sim)
install(TARGETS ${HATCHWORK_ARCHIVES} hatchwork_testing EXPORT HatchworkTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# A stripped install (the package's, or --strip) keeps the libraries'
# symbols but drops their debugging information, nine tenths of their size.
# CMake strips no static library by itself.
foreach(_lib ${HATCHWORK_ARCHIVES})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  set(_archive \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${_lib}>\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment \"\${_archive}\" RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR \"cannot strip \${_archive}\")
  endif()
endif()" COMPONENT development)
endforeach()
install(EXPORT HatchworkTargets NAMESPACE Hatchwork:: DESTINATION ${HATCHWORK_CMAKEDIR}
        COMPONENT development)

file(WRITE ${PROJECT_BINARY_DIR}/HatchworkConfig.cmake.in [=[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(GTest)
include("${CMAKE_CURRENT_LIST_DIR}/HatchworkTargets.cmake")
check_required_components(Hatchwork)
]=])
configure_package_config_file(${PROJECT_BINARY_DIR}/HatchworkConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/HatchworkConfig.cmake
                              INSTALL_DESTINATION ${HATCHWORK_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HatchworkConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HatchworkConfig.cmake ${PROJECT_BINARY_DIR}/HatchworkConfigVersion.cmake
        DESTINATION ${HATCHWORK_CMAKEDIR} COMPONENT development)

# pkg-config: the prefix is found from the file's own place, so the same
# file serves a --prefix install and the Debian package.
set(HATCHWORK_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH HATCHWORK_PC_TO_PREFIX /${HATCHWORK_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" HATCHWORK_PC_TO_PREFIX "${HATCHWORK_PC_TO_PREFIX}")
# The system libraries the platform links, as a door's link needs them.
set(HATCHWORK_PC_LIBS "")
get_target_property(_platform_libs platform INTERFACE_LINK_LIBRARIES)
foreach(_lib ${_platform_libs})
  if(_lib MATCHES "^\\$<INSTALL_INTERFACE:(.+)>$")
    set(_lib ${CMAKE_MATCH_1})
  elseif(_lib MATCHES "^\\$<" OR _lib MATCHES "/" OR TARGET ${_lib})
    continue()
  endif()
  string(APPEND HATCHWORK_PC_LIBS " -l${_lib}")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/hatchwork.pc
"prefix=\${pcfiledir}/${HATCHWORK_PC_TO_PREFIX}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: Hatchwork
Description: door framework for bulletin-board systems
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}
Libs: -L\${libdir} -lhatchwork -lhatchwork_platform -lhatchwork_posix${HATCHWORK_PC_LIBS}
")
file(WRITE ${PROJECT_BINARY_DIR}/hatchwork-testing.pc
"prefix=\${pcfiledir}/${HATCHWORK_PC_TO_PREFIX}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}

Name: Hatchwork testing
Description: simulated platform for whole-call tests of Hatchwork doors
Version: ${PROJECT_VERSION}
Requires: hatchwork = ${PROJECT_VERSION}
Libs: -L\${libdir} -lhatchwork_sim
")
install(FILES ${PROJECT_BINARY_DIR}/hatchwork.pc ${PROJECT_BINARY_DIR}/hatchwork-testing.pc
        DESTINATION ${HATCHWORK_PKGCONFIGDIR} COMPONENT development)

# The door author's guide and the example doors.
set(HATCHWORK_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/hatchwork)
install(FILES ${PROJECT_SOURCE_DIR}/docs/hatchwork.md DESTINATION ${HATCHWORK_DOCDIR} COMPONENT development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/doors/ DESTINATION ${HATCHWORK_DOCDIR}/examples
        COMPONENT development)
