# Install layout and the Debian package. Included by the top CMakeLists.txt
# after the programs are installed to the bin directory.
include(GNUInstallDirs)

set(VOXT_MAN_SECTION1 ${CMAKE_SOURCE_DIR}/man/voxt.1 ${CMAKE_SOURCE_DIR}/man/voxt_uti.1)
set(VOXT_MAN_SECTION5 ${CMAKE_SOURCE_DIR}/man/voxt585.par.5)
set(VOXT_SAMPLE_FILES
  ${CMAKE_SOURCE_DIR}/data/VOXT585.MSG
  ${CMAKE_SOURCE_DIR}/data/VOXT585.PAR
  ${CMAKE_SOURCE_DIR}/data/INIT.SRV)

install(FILES ${VOXT_MAN_SECTION1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VOXT_MAN_SECTION5} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
# Sample files for the host's system directory, copied there by the sysop.
foreach(f ${VOXT_SAMPLE_FILES})
  install(FILES ${f} DESTINATION ${CMAKE_INSTALL_DATADIR}/voxt)
endforeach()

set(CPACK_PACKAGE_NAME voxt)
set(CPACK_PACKAGE_VENDOR "VOXT maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Archiving server for a packet-radio bulletin-board system")
# Debian wants the long description wrapped; each line becomes one of it.
set(CPACK_PACKAGE_DESCRIPTION "voxt copies the new bulletins of a packet-radio BBS into archive
directories by category, purges old archives, keeps an index of every
directory and lets each category owner maintain the archive by mail.
voxt_uti renumbers the files of an archive directory and rebuilds its index.")
set(CPACK_PACKAGE_CONTACT "VOXT maintainers <sysop@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_NAME voxt)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VOXT maintainers <sysop@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
