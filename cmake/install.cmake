# Install layout and the Debian package. Included by the top CMakeLists.txt
# after the programs are installed to the bin directory.
include(GNUInstallDirs)

set(VOXT_MAN_PAGES
  ${CMAKE_SOURCE_DIR}/man/voxt.1
  ${CMAKE_SOURCE_DIR}/man/voxt_uti.1
  ${CMAKE_SOURCE_DIR}/man/voxt-hosttree.1
  ${CMAKE_SOURCE_DIR}/man/voxt585.par.5)
set(VOXT_SAMPLE_FILES
  ${CMAKE_SOURCE_DIR}/data/VOXT585.MSG
  ${CMAKE_SOURCE_DIR}/data/VOXT585.PAR
  ${CMAKE_SOURCE_DIR}/data/INIT.SRV)
set(VOXT_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/voxt)

# Manual pages and the changelog go compressed, as Debian wants them;
# gzip -n leaves the time out, so the same sources give the same bytes.
find_program(VOXT_GZIP gzip)
set(VOXT_GZIPPED "")
macro(voxt_gzip source output)
  if(VOXT_GZIP)
    add_custom_command(OUTPUT ${output}
      COMMAND ${VOXT_GZIP} -9nc ${source} > ${output}
      DEPENDS ${source} VERBATIM)
    list(APPEND VOXT_GZIPPED ${output})
  endif()
endmacro()

foreach(page ${VOXT_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  if(VOXT_GZIP)
    voxt_gzip(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
    install(FILES ${CMAKE_BINARY_DIR}/man/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endforeach()
if(VOXT_GZIP)
  voxt_gzip(${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${VOXT_DOC_DIR})
else()
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/changelog DESTINATION ${VOXT_DOC_DIR})
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/doc)
add_custom_target(voxt_compressed_docs ALL DEPENDS ${VOXT_GZIPPED})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${VOXT_DOC_DIR})

# The systemd units of the archive run: the service names the installed voxt,
# so it is written when installing, under the prefix of that install (the
# package's, for cpack).
install(CODE "
  set(VOXT_UNIT_VOXT \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/voxt\")
  configure_file(\"${CMAKE_SOURCE_DIR}/systemd/voxt@.service.in\"
                 \"${CMAKE_BINARY_DIR}/systemd/voxt@.service\" @ONLY)")
install(FILES ${CMAKE_BINARY_DIR}/systemd/voxt@.service ${CMAKE_SOURCE_DIR}/systemd/voxt@.timer
  DESTINATION lib/systemd/system)

# Sample files for the host's system directory, copied there by the sysop.
install(FILES ${VOXT_SAMPLE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/voxt)

# The host-tree builder, as voxt-hosttree, with the system's python3: it
# finds VOXT585.MSG in share/voxt beside its bin directory.
file(READ ${CMAKE_SOURCE_DIR}/tools/hosttree.py VOXT_HOSTTREE)
string(REGEX REPLACE "^#![^\n]*" "#!/usr/bin/python3" VOXT_HOSTTREE "${VOXT_HOSTTREE}")
file(WRITE ${CMAKE_BINARY_DIR}/voxt-hosttree "${VOXT_HOSTTREE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/hosttree.py)
install(PROGRAMS ${CMAKE_BINARY_DIR}/voxt-hosttree DESTINATION ${CMAKE_INSTALL_BINDIR})

set(VOXT_MAINTAINER "VOXT maintainers <voxt@hamradio.example.org>")
set(CPACK_PACKAGE_NAME voxt)
set(CPACK_PACKAGE_VENDOR "VOXT maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "archiving server for a packet-radio bulletin-board system")
# Debian wants the long description wrapped; each line becomes one of it.
set(CPACK_PACKAGE_DESCRIPTION "voxt copies the new bulletins of a packet-radio BBS into archive
directories by category, purges old archives, keeps an index of every
directory and lets each category owner maintain the archive by mail.
voxt_uti renumbers the files of an archive directory and rebuilds its index.
voxt-hosttree writes a trial host tree to try the server on.")
set(CPACK_PACKAGE_CONTACT "${VOXT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME voxt)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOXT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs load, with the versions they need, as
# dpkg-shlibdeps finds them (no libstdc++6 when the C++ run time is linked in).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

include(CPack)
