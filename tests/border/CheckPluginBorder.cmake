# Compiles each .cpp and .h of FOLDER and its subfolders with only the ALLOWED folders on the
# include path, then checks every header it read: one under the project's
# folders (PROJECT_DIRS) must lie in an ALLOWED folder, and none may lie in a
# FORBIDDEN folder. Lists arrive separated by "|".
foreach(name IN ITEMS ALLOWED FORBIDDEN PROJECT_DIRS)
  string(REPLACE "|" ";" ${name} "${${name}}")
endforeach()

set(include_flags)
foreach(dir IN LISTS ALLOWED)
  list(APPEND include_flags -I${dir})
endforeach()

function(under path dirs result)
  set(${result} FALSE PARENT_SCOPE)
  foreach(dir IN LISTS dirs)
    cmake_path(IS_PREFIX dir "${path}" NORMALIZE inside)
    if(inside)
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(GLOB_RECURSE files ${FOLDER}/*.cpp ${FOLDER}/*.h)
set(failures)
foreach(file IN LISTS files)
  cmake_path(GET file FILENAME name)
  set(unit ${file})
  if(name MATCHES "\\.h$")
    set(unit ${WORK}/${name}.cpp)
    file(WRITE ${unit} "#include \"${file}\"\n")
  endif()
  # Warnings are not this check's business; the code paths behind the
  # build's feature macros are included.
  execute_process(
    COMMAND ${COMPILER} -std=c++17 -fsyntax-only -w -DKIV_ADJUSTMENT_BUILD -DKIV_FILTER_VECTOR_KERNELS -DKIV_ANALYSIS_WORD_LOOPS ${include_flags}
            -MD -MF ${WORK}/${name}.d ${unit}
    RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    list(APPEND failures "${name} does not compile with only its own folders on the include path:\n${errors}")
    continue()
  endif()
  file(READ ${WORK}/${name}.d dependencies)
  string(REPLACE "\\\n" " " dependencies "${dependencies}")
  string(REGEX REPLACE "^[^:]*: " "" dependencies "${dependencies}")
  string(REGEX REPLACE "[ \t\r\n]+" ";" dependencies "${dependencies}")
  foreach(header IN LISTS dependencies)
    if(header STREQUAL "" OR header STREQUAL unit)
      continue()
    endif()
    under("${header}" "${FORBIDDEN}" forbidden)
    under("${header}" "${PROJECT_DIRS}" in_project)
    under("${header}" "${ALLOWED};${WORK}" allowed)
    if(forbidden OR (in_project AND NOT allowed))
      list(APPEND failures "${name} reaches ${header}, which is outside the plug-in border")
      break()
    endif()
  endforeach()
endforeach()

list(LENGTH files checked)
if(failures)
  string(REPLACE ";" "\n" failures "${failures}")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${checked} files of ${FOLDER} keep to the border")
