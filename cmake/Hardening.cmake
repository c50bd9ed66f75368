# TAVO_DEB_BUILDFLAGS: build as Debian builds its packages, with the compiler
# and linker flags dpkg-buildflags gives (hardening among them: fortified
# functions, stack protector, relro and bindnow, PIE). Set it before targets
# are made, so every one of them gets the flags.
option(TAVO_DEB_BUILDFLAGS "Build with the flags of dpkg-buildflags (Debian's hardening), for packages" OFF)
if(TAVO_DEB_BUILDFLAGS)
  find_program(TAVO_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  set(_maint "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  if(_maint STREQUAL "")
    set(_maint "hardening=+all")
  endif()
  foreach(_var CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${_maint}" ${TAVO_DPKG_BUILDFLAGS} --get ${_var}
                    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
                    OUTPUT_VARIABLE _deb_${_var} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${_deb_CPPFLAGS} ${_deb_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_deb_LDFLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_deb_LDFLAGS}")
  message(STATUS "dpkg-buildflags (${_maint}): ${_deb_CPPFLAGS} ${_deb_CXXFLAGS} | ${_deb_LDFLAGS}")
endif()
