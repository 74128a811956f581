# Installs the freshly built package into a private prefix, then configures, builds and runs a
# small client project against it with find_package(gorx CONFIG REQUIRED).
# Two test runs of one build tree at once would remove each other's prefix: the second waits
# for the first (the lock is released when this script ends).
file(LOCK "${BUILD_DIR}.lock")
set(prefix "${BUILD_DIR}/prefix")
file(REMOVE_RECURSE "${BUILD_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${MAIN_BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/cmake_consume" -B "${BUILD_DIR}/client"
                        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "client configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}/client" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "client build failed: ${rc}")
endif()
execute_process(COMMAND "${BUILD_DIR}/client/gorx_client" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "client run failed: ${rc}")
endif()
execute_process(COMMAND "${prefix}/bin/gorx-reconstruct" --version RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "installed program failed: ${rc}")
endif()
