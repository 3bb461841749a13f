# Fails when a source outside the network part reaches Beast or Asio, by its
# own includes or through any project header it includes.
cmake_minimum_required(VERSION 3.25)
# ROOT: the repository; ALLOWED: a file holding the ;-list of allowed paths.
# The client transports in Sources/DovelKit/Net are the other allowed place:
# they may include Beast and Asio themselves, but a header of theirs that does
# is followed when any other source includes it.
file(READ ${ALLOWED} allowed)
file(GLOB_RECURSE sources ${ROOT}/DovelServer/*.cpp ${ROOT}/DovelServer/*.hpp
                          ${ROOT}/Sources/*.cpp ${ROOT}/Sources/*.hpp
                          ${ROOT}/Dovel/*.cpp ${ROOT}/Dovel/*.hpp)

# The project files that `file` includes with quotes, as full paths; a name
# found nowhere in the project (a system or generated header) is left out.
function(project_includes file out)
  get_filename_component(folder ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(found)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    foreach(base ${ROOT} ${ROOT}/Sources ${folder})
      if(EXISTS ${base}/${name} AND NOT IS_DIRECTORY ${base}/${name})
        get_filename_component(path ${base}/${name} REALPATH)
        list(APPEND found ${path})
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The Beast or Asio include lines of `file` itself.
function(beast_includes file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]boost/(beast|asio)")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

set(offenders)
foreach(source IN LISTS sources)
  if(source IN_LIST allowed OR source MATCHES "/Sources/DovelKit/Net/")
    continue()
  endif()
  # Every project header the source reaches, each looked at once.
  set(queue ${source})
  set(seen ${source})
  set(reached)
  while(queue)
    list(POP_FRONT queue file)
    beast_includes(${file} lines)
    if(lines)
      if(file STREQUAL source)
        list(APPEND reached "${lines}")
      else()
        file(RELATIVE_PATH via ${ROOT} ${file})
        list(APPEND reached "${via}")
      endif()
    endif()
    project_includes(${file} next)
    foreach(path IN LISTS next)
      if(NOT path IN_LIST seen)
        list(APPEND seen ${path})
        list(APPEND queue ${path})
      endif()
    endforeach()
  endwhile()
  if(reached)
    file(RELATIVE_PATH shown ${ROOT} ${source})
    list(JOIN reached ", " through)
    list(APPEND offenders "${shown}: ${through}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "Beast or Asio reached outside the network part:\n  ${text}")
endif()
message(STATUS "Beast and Asio stay inside the network part")
