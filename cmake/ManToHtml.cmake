# Run at install time of the Windows build (cmake --install, cpack): the
# manual pages as HTML beside the programs, since Windows has no man. Needs
# groff. VKPTOOLS_SOURCE_DIR is the source tree; the pages go to
# DESTDIR + CMAKE_INSTALL_PREFIX. groff's creation-date comment is left out,
# so that the .zip is the same from one build to the next.
find_program(GROFF groff)
if(NOT GROFF)
  message(FATAL_ERROR "groff is needed for the manual pages of the Windows package")
endif()
foreach(Page tervik durnel)
  execute_process(COMMAND ${GROFF} -man -Thtml ${VKPTOOLS_SOURCE_DIR}/man/${Page}.1
    OUTPUT_VARIABLE Html RESULT_VARIABLE Status)
  if(NOT Status EQUAL 0)
    message(FATAL_ERROR "groff could not make ${Page}.html")
  endif()
  string(REGEX REPLACE "<!-- CreationDate:[^\n]*-->\n" "" Html "${Html}")
  file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${Page}.html" "${Html}")
endforeach()
