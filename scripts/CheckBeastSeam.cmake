# Fails when a source outside the network part includes Beast or Asio.
cmake_minimum_required(VERSION 3.25)
# ROOT: the repository; ALLOWED: a file holding the ;-list of allowed paths.
# The client transports in Sources/DovelKit/Net are the other allowed place.
file(READ ${ALLOWED} allowed)
file(GLOB_RECURSE sources ${ROOT}/DovelServer/*.cpp ${ROOT}/DovelServer/*.hpp
                          ${ROOT}/Sources/*.cpp ${ROOT}/Sources/*.hpp
                          ${ROOT}/Dovel/*.cpp ${ROOT}/Dovel/*.hpp)
set(offenders)
foreach(source IN LISTS sources)
  if(source IN_LIST allowed OR source MATCHES "/Sources/DovelKit/Net/")
    continue()
  endif()
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]boost/(beast|asio)")
  if(includes)
    file(RELATIVE_PATH shown ${ROOT} ${source})
    list(APPEND offenders "${shown}: ${includes}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "Beast or Asio included outside the network part:\n  ${text}")
endif()
message(STATUS "Beast and Asio stay inside the network part")
