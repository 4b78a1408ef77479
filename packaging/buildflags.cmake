# The distribution's build flags as the initial compiler and linker flags: the package preset
# names this file as its toolchain file, so the development and sanitizer builds keep their own.
# hardening=+all adds bindnow (full RELRO) to Debian's defaults of fortify, stack protector and
# format checks.
if(NOT DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
endif()
foreach(kind CXXFLAGS CPPFLAGS LDFLAGS)
    # Run from the source folder: the flags map that folder's paths out of the debug information.
    execute_process(COMMAND dpkg-buildflags --get ${kind}
        WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/..
        OUTPUT_VARIABLE flags_${kind}
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# CMake has no CPPFLAGS of its own; the preprocessor flags (_FORTIFY_SOURCE) go with the compiler's.
set(CMAKE_CXX_FLAGS_INIT "${flags_CXXFLAGS} ${flags_CPPFLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${flags_LDFLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${flags_LDFLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${flags_LDFLAGS}")
