# `cpack -G DEB` in a build directory makes a Debian package of what
# `cmake --install` installs: the three programs, their manual pages, the
# format description in share/doc/graypak, and for firmware luidec and the
# CMake package luimake (lib/cmake/luidec, lib/cmake/luimake).
set(CPACK_PACKAGE_NAME graypak)
set(CPACK_PACKAGE_VENDOR "graypak")
set(CPACK_PACKAGE_CONTACT "graypak developers <graypak@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert pictures to .lui files for small four-gray displays")
set(CPACK_PACKAGE_DESCRIPTION
    "graypak converts a 24-bit BMP into a four-level .lui file; luimake converts PNG, JPEG, GIF, BMP, PNM, WebP and TIFF pictures for any panel size; luiview checks .lui files and writes PNG, BMP or C header previews. For firmware: luidec, the decoder, and the CMake package luimake, which makes a firmware's pictures into C headers at build time.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The shared libraries the programs link, found by dpkg-shlibdeps, and the
# font luimake labels its comparison sheets in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
# luimake loads libtiff only when a TIFF comes (it would cost every run 1 ms
# at start), so the library scan above cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libtiff6)
include(CPack)
