# Install rules: the library (its SONAME is its file name, libpelmora.lsc.so,
# as a device loads it), the public headers under include/pelmora_lsc/, the
# CMake package pelmora_lsc::pelmora_lsc and a pkg-config file. Tests,
# benchmarks and examples are not installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LSC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/pelmora_lsc)
set(LSC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/pelmora_lsc)

install(TARGETS pelmora_lsc EXPORT pelmora_lscTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${LSC_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${LSC_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT pelmora_lscTargets NAMESPACE pelmora_lsc:: DESTINATION ${LSC_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pelmora_lscConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pelmora_lscConfig.cmake INSTALL_DESTINATION ${LSC_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pelmora_lscConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pelmora_lscConfig.cmake ${PROJECT_BINARY_DIR}/pelmora_lscConfigVersion.cmake
  DESTINATION ${LSC_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from its own place, so the installed
# tree can be moved (or installed with --prefix) as a whole.
file(RELATIVE_PATH LSC_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" LSC_PC_TO_PREFIX "${LSC_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pelmora_lsc.pc.in ${PROJECT_BINARY_DIR}/pelmora_lsc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pelmora_lsc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A host outside the tree (tests/consumer/) built against a fresh install of
# this build, natively or with the cross toolchain and its emulator.
if(LSC_BUILD_TESTS)
  if(LSC_SANITIZE)
    set(LSC_CONSUMER_FLAGS "-fsanitize=address,undefined -fno-sanitize-recover=all")
  endif()
  add_test(NAME Install.Consumer COMMAND ${CMAKE_COMMAND}
    -DLSC_BUILD_DIR=${PROJECT_BINARY_DIR}
    -DLSC_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DLSC_WORK_DIR=${PROJECT_BINARY_DIR}/consumer
    -DLSC_LIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DLSC_INCLUDEDIR=${LSC_INSTALL_INCLUDEDIR}
    -DLSC_READELF=${CMAKE_READELF}
    -DLSC_GENERATOR=${CMAKE_GENERATOR}
    -DLSC_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DLSC_CXX_FLAGS=${LSC_CONSUMER_FLAGS}
    -DLSC_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DLSC_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -P ${PROJECT_SOURCE_DIR}/tests/consumer/check_install.cmake)
endif()
