# Installs the pinned packages into FOLDER once per lock-file version: npm
# runs only when the lock file differs from the one the installed packages
# came from, so repeated test runs need neither the time nor the network.
#   cmake -DNPM=/usr/bin/npm -DFOLDER=<build>/mcp-conformance -P install-once.cmake
file(SHA256 ${FOLDER}/package-lock.json lock)
set(stamp ${FOLDER}/node_modules/.installed-from-lock)
if(EXISTS ${stamp})
  file(READ ${stamp} installed)
  if(installed STREQUAL lock)
    message(STATUS "the MCP SDK is installed for this lock file")
    return()
  endif()
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund --prefix ${FOLDER} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "npm ci failed in ${FOLDER}")
endif()
file(WRITE ${stamp} ${lock})
