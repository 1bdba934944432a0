# Install rules and the Debian package.
#
# Layout under the prefix (/usr for the package):
#   bin/qmbench                              the bench
#   bin/vantrel-host                         runs a library apart from the bench when asked
#   bin/qmbench-component-service            registers the reference service, then runs it
#   lib/qmbench/ComponentService, Vantrel.so the reference component; the service hosts the
#                                            libraries of its own folder, so both share one
#   lib/qmbench/vantrel-host.exe, i686/...   the Windows library hosts, when the build is given them
#   share/applications/*.desktop             menu entries
#   share/icons/hicolor/scalable/apps/qmbench.svg
# lib/qmbench is fixed (not the multiarch libdir): the bench finds the reference library at
# ../lib/qmbench/ from its own folder.

set(BENCH_PRIVATE_DIR lib/qmbench)

# Programs run from the build folder keep config.ini and log/ beside themselves; this file beside
# them is how they tell. It is never installed, so an installed copy uses the user's folders.
# qmbench-cli lives in the window's folder, so it marks that folder only where no window is built.
set(bench_marked_programs qmbench component-service)
if(NOT TARGET qmbench)
  list(APPEND bench_marked_programs qmbench-cli)
endif()
foreach(program IN LISTS bench_marked_programs)
  if(TARGET ${program})
    file(GENERATE OUTPUT $<TARGET_FILE_DIR:${program}>/qmbench-build-tree
         CONTENT "Programs in this folder were built here and keep their files beside them.\n")
  endif()
endforeach()

if(TARGET qmbench)
  install(TARGETS qmbench RUNTIME DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/qmbench.desktop DESTINATION share/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/qmbench.svg
          DESTINATION share/icons/hicolor/scalable/apps)
endif()
install(TARGETS qmbench-cli RUNTIME DESTINATION bin)
# Beside the bench, where it looks for its library host first.
install(TARGETS vantrel-host RUNTIME DESTINATION bin)
install(TARGETS component-service RUNTIME DESTINATION ${BENCH_PRIVATE_DIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/qmbench-component-service.sh
        DESTINATION bin RENAME qmbench-component-service)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/qmbench-component-service.desktop
        DESTINATION share/applications)
install(TARGETS vantrel LIBRARY DESTINATION ${BENCH_PRIVATE_DIR})
# The Windows library hosts, cross-built apart (scripts/package-deb.sh builds them): through them
# under Wine the bench calls Windows libraries. lib/qmbench/vantrel-host.exe for x86_64 libraries,
# lib/qmbench/i686/vantrel-host.exe for 32-bit ones.
set(BENCH_WINDOWS_HOST_X86_64 "" CACHE FILEPATH "vantrel-host.exe built for x86_64, to install")
set(BENCH_WINDOWS_HOST_I686 "" CACHE FILEPATH "vantrel-host.exe built for i686, to install")
if(BENCH_WINDOWS_HOST_X86_64 AND NOT WIN32)
  install(PROGRAMS ${BENCH_WINDOWS_HOST_X86_64} DESTINATION ${BENCH_PRIVATE_DIR})
endif()
if(BENCH_WINDOWS_HOST_I686 AND NOT WIN32)
  install(PROGRAMS ${BENCH_WINDOWS_HOST_I686} DESTINATION ${BENCH_PRIVATE_DIR}/i686)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qmbench)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_VENDOR "QmBench developers")
set(CPACK_PACKAGE_CONTACT "QmBench developers <qmbench@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Desktop test bench for a local client component (HTTP service and industry library)")
set(CPACK_PACKAGE_DESCRIPTION
    "Builds signed request envelopes, sends them to the local component service or the industry library, and decodes the replies. Comes with a reference component service and library.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# Library dependencies (libc, libstdc++, Qt, libcrypto) come from dpkg-shlibdeps; what the
# programs need without linking it is named here: Qt's platform plugins (without them no window
# opens) and a font with Chinese characters for the bench's labels.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
# For Windows industry libraries through the library host.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")
include(CPack)

# ./test checks the package made from the test build itself (no second build): contents,
# dependencies and the menu entries. Only Linux builds make a Debian package.
if(BENCH_BUILD_TESTS AND TARGET qmbench AND NOT WIN32)
  add_test(NAME package.deb_contents_and_dependencies
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-deb.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_BINARY_DIR}/package-check)
  set_tests_properties(package.deb_contents_and_dependencies PROPERTIES LABELS package
                       TIMEOUT 300)
endif()
