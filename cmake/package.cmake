# The Debian package, made from the install rules by `cpack -G DEB` in the
# build folder. Its dependencies are read off the program by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${QUORVANE_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT "The Quorvane developers <quorvane@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop link finder")
set(CPACK_PACKAGE_DESCRIPTION "Quorvane fetches the web page at an address, gives the retrieval
the next number of its counter, writes every hyperlink of the page to a
numbered link file and shows a plain-text report of them in a box that
doubles as a small text editor.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUORVANE_HELP_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
