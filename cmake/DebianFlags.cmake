# Debian's hardening flags for the build of the .deb: what dpkg-buildflags
# gives with every hardening feature on (hardening=+all). CMake reads no
# CPPFLAGS, so the preprocessor's flags (-D_FORTIFY_SOURCE) join the compile
# flags; "-z now" (bind at load time, so the relocation table can be made
# read-only whole) is added where the release's defaults leave it out.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
foreach(Kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${DPKG_BUILDFLAGS} --get ${Kind} OUTPUT_VARIABLE Debian${Kind}
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT DebianLDFLAGS MATCHES "-z,now")
  string(APPEND DebianLDFLAGS " -Wl,-z,now")
endif()
string(APPEND CMAKE_CXX_FLAGS " ${DebianCPPFLAGS} ${DebianCXXFLAGS}")
# GCC 12 with _FORTIFY_SOURCE warns of overlapping copies inside the standard
# library's own string code that cannot happen (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  string(APPEND CMAKE_CXX_FLAGS " -Wno-restrict")
endif()
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${DebianLDFLAGS}")
message(STATUS "Debian build flags: ${DebianCPPFLAGS} ${DebianCXXFLAGS} | ${DebianLDFLAGS}")
