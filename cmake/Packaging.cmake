# The Debian package: `cpack -G DEB` in a build tree makes corvelle_<version>_<arch>.deb with the three
# programs (corvelle, corvelle-resolve, corvelle-json), the desktop entry and the icon. Its library
# dependencies are read off the programs by dpkg-shlibdeps (dpkg-dev), so they match the build machine.
set(CPACK_PACKAGE_NAME corvelle)
set(CPACK_PACKAGE_VENDOR "Corvelle")
set(CPACK_PACKAGE_CONTACT "Corvelle maintainers <maintainers@corvelle.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Share link resolver and downloader")
set(CPACK_PACKAGE_DESCRIPTION
    "Turns a public share link of a web file-sharing service into the file's name, size, MD5 and download link, downloads it over several connections with resume and MD5 check, or hands it to aria2.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's captions are Chinese; without a font that has them they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
