# Run by cpack on the staged files before it builds the Debian package:
# compresses the manual pages and the changelog as Debian policy asks
# (gzip -9, no name or time stamp in the header, so the package is
# reproducible). CPACK_VKPTOOLS_GZIP_FILES lists them, relative to the
# install prefix.
find_program(GZIP gzip REQUIRED)
foreach(File IN LISTS CPACK_VKPTOOLS_GZIP_FILES)
  set(Path "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${File}")
  execute_process(COMMAND ${GZIP} -9nf "${Path}" RESULT_VARIABLE Status)
  if(NOT Status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${Path}")
  endif()
endforeach()
