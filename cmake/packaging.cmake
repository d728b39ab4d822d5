# Installation and the Debian packages.
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)   ->  tollbooth_<version>_<arch>.deb (the door)
#                                    libhatchwork-dev_<version>_<arch>.deb (the
#                                    framework for other doors)
include(GNUInstallDirs)

set(TOLLBOOTH_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tollbooth)

# The driver stand-in, unless its own directory installs it.
if(TARGET dsz)
  file(READ ${PROJECT_SOURCE_DIR}/tools/dsz/CMakeLists.txt _dsz_lists)
  string(FIND "${_dsz_lists}" "install(" _dsz_install)
  if(_dsz_install EQUAL -1)
    install(TARGETS dsz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/docs/tollbooth.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/sysop-guide.md
        DESTINATION ${TOLLBOOTH_DOCDIR})
# The doors built on the framework go with the framework's package.
# The board wrappers keep their execute bits.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${TOLLBOOTH_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS PATTERN doors EXCLUDE)

set(CPACK_PACKAGE_NAME "tollbooth")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tollbooth")
set(CPACK_PACKAGE_CONTACT "Tollbooth maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "registration-by-download door for bulletin-board systems")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Tollbooth sends a board's callers the registration form by ZMODEM, YMODEM or\n"
       "XMODEM and, when the transfer succeeds, raises the caller's level in a record\n"
       "file, lists the caller and rebuilds a bulletin of upgraded callers. It reads and\n"
       "writes the PCBoard, DOOR.SYS, DORINFOx.DEF, CALLINFO.BBS, CHAIN.TXT, SFDOORS.DAT\n"
       "and USERINFO.DAT drop files.")
set(CPACK_GENERATOR "DEB")
# One package per component: the door (everything installed without a
# component) and the framework's development files.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified development)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME "tollbooth")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME "libhatchwork-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel")
# The console opens ncursesw when it starts; nothing links against it.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libncursesw6")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Hatchwork door framework: headers and static libraries\n"
    "Hatchwork runs a bulletin-board door on Linux: serial, socket and stdio callers,\n"
    "the sysop console with status rows and hot keys, every common drop file read and\n"
    "written back, and a simulated platform for whole-call tests. CMake package\n"
    "(find_package(Hatchwork)) and pkg-config files (hatchwork, hatchwork-testing).")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "comm")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The programs without their debugging information (a tenth of the size).
set(CPACK_STRIP_FILES ON)
# lrzsz does the transfers (dsz runs its sz, sx and sb); the sysop console
# needs the wide-character ncurses runtime, which the door opens only when
# it has a console, so no binary names it and it is listed by hand.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  # The other libraries come from the binaries' own needs.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz, libncursesw6")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "lrzsz, libncursesw6, libtinfo6, libstdc++6, libc6")
endif()
include(CPack)
