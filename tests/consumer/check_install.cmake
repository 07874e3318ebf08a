# Installs a build of the library into a fresh prefix, checks that the prefix
# holds the library with its SONAME, the public headers and the package files
# and nothing else, then builds the consumer host against it and runs it.
# Run with cmake -P; the parent build passes the LSC_* variables.
function(lsc_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

set(prefix ${LSC_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${LSC_WORK_DIR})
lsc_run(${CMAKE_COMMAND} --install ${LSC_BUILD_DIR} --prefix ${prefix})

set(cmakedir ${LSC_LIBDIR}/cmake/pelmora_lsc)
set(expected
  ${LSC_LIBDIR}/libpelmora.lsc.so
  ${LSC_LIBDIR}/pkgconfig/pelmora_lsc.pc
  ${cmakedir}/pelmora_lscConfig.cmake
  ${cmakedir}/pelmora_lscConfigVersion.cmake
  ${cmakedir}/pelmora_lscTargets.cmake)
file(GLOB public RELATIVE ${LSC_SOURCE_DIR}/include ${LSC_SOURCE_DIR}/include/*.h)
foreach(h IN LISTS public)
  list(APPEND expected ${LSC_INCLUDEDIR}/${h})
endforeach()
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(FILTER installed EXCLUDE REGEX "^${cmakedir}/pelmora_lscTargets-[a-z]+\\.cmake$")
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

execute_process(COMMAND ${LSC_READELF} -d ${prefix}/${LSC_LIBDIR}/libpelmora.lsc.so
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libpelmora\\.lsc\\.so\\]")
  message(FATAL_ERROR "SONAME is not libpelmora.lsc.so:\n${dynamic}")
endif()

# The consumer finds the package through the prefix, and pkg-config through
# its search path, as a host would.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LSC_LIBDIR}/pkgconfig)
set(args -S ${LSC_SOURCE_DIR}/tests/consumer -B ${LSC_WORK_DIR}/build -G ${LSC_GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DLSC_HOST_SOURCE_DIR=${LSC_SOURCE_DIR}
  -DCMAKE_BUILD_TYPE=${LSC_BUILD_TYPE} -DCMAKE_CXX_FLAGS=${LSC_CXX_FLAGS})
if(LSC_TOOLCHAIN_FILE)
  # The toolchain confines package searches to the target's root.
  list(APPEND args -DCMAKE_TOOLCHAIN_FILE=${LSC_TOOLCHAIN_FILE} -Dpelmora_lsc_DIR=${prefix}/${cmakedir})
else()
  list(APPEND args -DCMAKE_CXX_COMPILER=${LSC_CXX_COMPILER})
endif()
lsc_run(${CMAKE_COMMAND} ${args})
lsc_run(${CMAKE_COMMAND} --build ${LSC_WORK_DIR}/build --parallel 2)
lsc_run(${CMAKE_CTEST_COMMAND} --test-dir ${LSC_WORK_DIR}/build --output-on-failure)
