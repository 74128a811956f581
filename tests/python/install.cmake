# Installs the Python component of the build into a private prefix and imports the installed
# package from there, away from the build tree.
# Two test runs of one build tree at once would remove each other's prefix: the second waits
# for the first (the lock is released when this script ends).
file(LOCK "${BUILD_DIR}.lock")
set(prefix "${BUILD_DIR}/prefix")
file(REMOVE_RECURSE "${BUILD_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${MAIN_BUILD_DIR}" --component python
                        --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
set(ENV{PYTHONPATH} "${prefix}/${INSTALL_DIR}")
execute_process(
  COMMAND ${PYTHON} -c
    "import gorx, numpy as np; assert gorx.__file__.startswith('${prefix}'), gorx.__file__; a = np.zeros(4, complex); a[0] = 1; print(gorx.evaluate(a, 0.0, 0.0))"
  WORKING_DIRECTORY "${BUILD_DIR}"
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the installed package does not import: ${rc}")
endif()
