# The Debian package: `cpack -G DEB` in a build tree makes
# morvanel_<version>_<arch>.deb with what `cmake --install` installs, under
# /usr, and with its Depends found from the libraries the program links.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvanel)
set(CPACK_PACKAGE_VENDOR "Morvanel Project")
set(CPACK_PACKAGE_CONTACT "Morvanel Project <dev@morvanel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The version the program, its version record and its metainfo show.
set(CPACK_DEBIAN_PACKAGE_VERSION "1.00")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The icons go into the hicolor theme's folders, which that package owns.
set(CPACK_DEBIAN_PACKAGE_DEPENDS hicolor-icon-theme)
# Received control characters are shown as Unicode control pictures, which
# the default DejaVu fonts lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-core)
# The synopsis is the project's description; these are the lines after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Morvanel opens serial port 1 (/dev/ttyS0) at 9600 bit/s, 8N1, when it
starts. Type a text and press TRUYEN to send it exactly as typed; press
NHAN to see everything that has arrived since the last time; EXIT or Esc
ends the program. Any failure is shown with its error number.")

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvanel)

include(CPack)
