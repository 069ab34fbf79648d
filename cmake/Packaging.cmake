# Installation and packages. The install() rules below drive both:
#   cmake --install <build>        the programs, their manual pages, README,
#                                  examples, copyright and changelog
#   cpack (Linux build)            a Debian package, vkptools_<version>_<arch>.deb
#                                  (configure it with -DVKPTOOLS_DEBIAN_FLAGS=ON
#                                  for Debian's hardening flags)
#   cpack (MinGW build)            a .zip: tervik.exe, durnel.exe, README,
#                                  LICENSE, THIRD-PARTY-NOTICES, the manual
#                                  pages as HTML and the examples, for Windows
# both with the browser edition's vkptools.html when VKPTOOLS_WEB_PAGE is set.

set(VKPTOOLS_EXAMPLES
  examples/sample.ssw examples/bigger-font.vkp examples/menu-colors.vkp
  examples/no-beep.vkp examples/old-model.vkp)

if(WIN32)
  # The .zip unpacks into one folder: the programs and the README at its top.
  install(TARGETS tervik durnel RUNTIME DESTINATION .)
  # The schema where the README's link leads: schema/ beside it.
  install(FILES README.md LICENSE THIRD-PARTY-NOTICES DESTINATION .)
  install(FILES schema/report.schema.json DESTINATION schema)
  install(FILES ${VKPTOOLS_EXAMPLES} DESTINATION examples)
  # The manual pages as HTML (tervik.html, durnel.html), made by groff.
  install(CODE "set(VKPTOOLS_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/ManToHtml.cmake\")")
else()
  install(TARGETS tervik durnel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/tervik.1 man/durnel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md THIRD-PARTY-NOTICES packaging/copyright packaging/changelog
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES schema/report.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR}/schema)
  install(FILES ${VKPTOOLS_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

# The browser edition in one file (vkptools.html of an Emscripten build of
# web/), shipped when its path is given: the page works opened from disk.
set(VKPTOOLS_WEB_PAGE "" CACHE FILEPATH "vkptools.html of the browser edition's build, to ship in the packages")
if(VKPTOOLS_WEB_PAGE)
  if(NOT EXISTS ${VKPTOOLS_WEB_PAGE})
    message(FATAL_ERROR "VKPTOOLS_WEB_PAGE: no file ${VKPTOOLS_WEB_PAGE}; build the browser edition first")
  endif()
  if(WIN32)
    install(FILES ${VKPTOOLS_WEB_PAGE} DESTINATION .)
  else()
    install(FILES ${VKPTOOLS_WEB_PAGE} DESTINATION ${CMAKE_INSTALL_DATADIR}/vkptools)
  endif()
endif()

set(CPACK_PACKAGE_NAME vkptools)
set(CPACK_PACKAGE_VENDOR "the vkptools developers")
set(CPACK_PACKAGE_CONTACT "vkptools developers <vkptools@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patch checker and SSW to RAW converter for phone firmware")
set(CPACK_PACKAGE_DESCRIPTION [[
tervik checks VKP patch files against a phone firmware (an SSW container
or a RAW image with its base address): for each patch it tells whether it
is set, not set, or its data is not found, flags patches that reach outside
the firmware and lists every pair of patches that change the same bytes.
With -c it converts the firmware into one RAW image.
.
durnel converts an SSW file into a RAW image beside it, filling the gaps
between blocks with 0xFF.
.
Neither tool ever modifies the firmware file it reads.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Debian wants the manual pages and the changelog compressed.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/../packaging/CompressDocs.cmake)
  set(CPACK_VKPTOOLS_GZIP_FILES
    ${CMAKE_INSTALL_MANDIR}/man1/tervik.1 ${CMAKE_INSTALL_MANDIR}/man1/durnel.1
    ${CMAKE_INSTALL_DOCDIR}/changelog)
endif()

include(CPack)
