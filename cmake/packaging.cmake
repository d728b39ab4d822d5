# Installation and the Debian packages.
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)   ->  tollbooth_<version>_<arch>.deb (the door)
#                                    libhatchwork-dev_<version>_<arch>.deb (the
#                                    framework for other doors)
include(GNUInstallDirs)

set(TOLLBOOTH_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tollbooth)
set(TOLLBOOTH_DEV_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/libhatchwork-dev)
set(TOLLBOOTH_MAINTAINER "The Tollbooth developers <tollbooth@example.org>"
    CACHE STRING "Maintainer of the Debian packages: name <address>")

# The driver stand-in, unless its own directory installs it.
if(TARGET dsz)
  file(READ ${PROJECT_SOURCE_DIR}/tools/dsz/CMakeLists.txt _dsz_lists)
  string(FIND "${_dsz_lists}" "install(" _dsz_install)
  if(_dsz_install EQUAL -1)
    install(TARGETS dsz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()

# Manual pages and the changelog go out compressed, as Debian keeps them;
# -n leaves the name and time out, so the same text gives the same bytes.
find_program(TOLLBOOTH_GZIP gzip REQUIRED)
set(_packaging_dir ${PROJECT_BINARY_DIR}/packaging)
set(_compressed "")
foreach(_source docs/tollbooth.1 docs/dsz.1 packaging/changelog)
  get_filename_component(_name ${_source} NAME)
  add_custom_command(OUTPUT ${_packaging_dir}/${_name}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${_source} ${_packaging_dir}/${_name}
                     COMMAND ${TOLLBOOTH_GZIP} -9 -n -f ${_packaging_dir}/${_name}
                     DEPENDS ${PROJECT_SOURCE_DIR}/${_source}
                     VERBATIM)
  list(APPEND _compressed ${_packaging_dir}/${_name}.gz)
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${_compressed})

# The machine-readable copyright file, from LICENSE itself: its holder and
# its text.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _license)
if(NOT _license MATCHES "Copyright \\(c\\) ([^\n]+)")
  message(FATAL_ERROR "LICENSE names no copyright holder")
endif()
set(TOLLBOOTH_COPYRIGHT ${CMAKE_MATCH_1})
string(FIND "${_license}" "Permission is hereby granted" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "LICENSE is not the MIT license's text")
endif()
string(SUBSTRING "${_license}" ${_at} -1 _text)
string(STRIP "${_text}" _text)
string(REGEX REPLACE "\n\n" "\n.\n" _text "${_text}")
string(REPLACE "\n" "\n " TOLLBOOTH_LICENSE_TEXT " ${_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${_packaging_dir}/copyright @ONLY)

install(FILES ${_packaging_dir}/tollbooth.1.gz ${_packaging_dir}/dsz.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/sysop-guide.md ${_packaging_dir}/copyright
              ${_packaging_dir}/changelog.gz
        DESTINATION ${TOLLBOOTH_DOCDIR})
install(FILES ${_packaging_dir}/copyright ${_packaging_dir}/changelog.gz DESTINATION ${TOLLBOOTH_DEV_DOCDIR}
        COMPONENT development)
# The doors built on the framework go with the framework's package.
# The board wrappers keep their execute bits.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TOLLBOOTH_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS PATTERN doors EXCLUDE)

set(CPACK_PACKAGE_NAME "tollbooth")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tollbooth")
set(CPACK_PACKAGE_CONTACT "${TOLLBOOTH_MAINTAINER}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: the Debian generator would put it
# ahead of each package's own description, the framework's too. Each
# package's first line is its summary.
string(CONCAT CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION
       "registration-by-download door for bulletin-board systems\n"
       "Tollbooth sends a board's callers the registration form by ZMODEM, YMODEM\n"
       "or XMODEM and, when the transfer succeeds, raises the caller's level in a\n"
       "record file, lists the caller and rebuilds a bulletin of upgraded callers.\n"
       "It reads and writes the PCBoard, DOOR.SYS, DORINFOx.DEF, CALLINFO.BBS,\n"
       "CHAIN.TXT, SFDOORS.DAT and USERINFO.DAT drop files, and runs on a serial\n"
       "line, a socket or standard input and output, with a sysop console.\n"
       "\n"
       "The package also holds dsz, a DSZ-style transfer driver that sends with\n"
       "lrzsz, and example nodes and wrapper scripts for several boards.")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
       "Hatchwork door framework: headers and static libraries\n"
       "Hatchwork runs a bulletin-board door on Linux: serial, socket and stdio\n"
       "callers, the sysop console with status rows and hot keys, and every common\n"
       "drop file read and written back. A simulated platform runs whole calls in\n"
       "a door's own tests (with GoogleTest).\n"
       "\n"
       "The package has a CMake package (find_package(Hatchwork)), pkg-config\n"
       "files (hatchwork, hatchwork-testing), the door author's guide and an\n"
       "example door.")
set(CPACK_GENERATOR "DEB")
# One package per component: the door (everything installed without a
# component) and the framework's development files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified development)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME "tollbooth")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libhatchwork-dev")
set(CPACK_DEBIAN_PACKAGE_SOURCE "tollbooth")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
# The console opens ncursesw when it starts; nothing links against it. A
# door's whole-call tests are GoogleTest programs.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libncursesw6, libgtest-dev")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The programs without their debugging information (a tenth of the size);
# the libraries' is dropped by their own install rule.
set(CPACK_STRIP_FILES ON)
# lrzsz does the transfers (dsz runs its sz, sx and sb); the sysop console
# needs the wide-character ncurses runtime, which the door opens only when
# it has a console, so no binary names it and it is listed by hand.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TOLLBOOTH_FILE file)
if(DPKG_SHLIBDEPS AND TOLLBOOTH_FILE)
  # The other libraries come from the binaries' own needs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz, libncursesw6")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz, libncursesw6, libtinfo6, libstdc++6, libc6")
endif()
include(CPack)
