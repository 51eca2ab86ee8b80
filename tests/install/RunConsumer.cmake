# Installs the build into a scratch prefix, builds the consumer project
# against it with find_package and runs it.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK}/prefix
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
# The library folder's name depends on the platform (lib, lib64, ...).
foreach(installed bin/imageeng */kiv_Adjustment.so */libimageengine.so include/ImageEngine/OutputStuff.h
        include/kiv_Adjustment/ExpcorrFilter.h share/kiv_Adjustment/scripts/auto-exposure.lua
        share/kiv_Adjustment/scripts/lib/correction_job.lua
        share/kiv_Adjustment/samples/underexposed-room.png)
  file(GLOB found ${WORK}/prefix/${installed})
  if(NOT found)
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# The build's own compiler, flags and toolchain file (TOOLCHAIN may be empty).
set(settings "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
if(TOOLCHAIN)
  list(APPEND settings "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -DCMAKE_PREFIX_PATH=${WORK}/prefix ${settings}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the consumer failed")
endif()
execute_process(COMMAND ${WORK}/build/consumer OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "10 11 12 255 gamma 1.0\n")
  message(FATAL_ERROR "the consumer printed '${output}' (status ${status})")
endif()

# The installed imageeng finds and lists the installed scripts, and runs one
# by its name with the shared module beside it.
execute_process(COMMAND ${WORK}/prefix/bin/imageeng -h OUTPUT_VARIABLE output RESULT_VARIABLE status)
file(REAL_PATH ${WORK}/prefix/share/kiv_Adjustment/scripts scripts)
string(FIND "${output}" "bundled scripts (in ${scripts})" listed)
string(FIND "${output}" "  auto-exposure  " named)
if(NOT status EQUAL 0 OR listed EQUAL -1 OR named EQUAL -1)
  message(FATAL_ERROR "imageeng -h printed '${output}' (status ${status})")
endif()
file(MAKE_DIRECTORY ${WORK}/out)
execute_process(COMMAND ${WORK}/prefix/bin/imageeng -q auto-exposure
                        ${WORK}/prefix/share/kiv_Adjustment/samples/underexposed-room.png ${WORK}/out/
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/out/underexposed-room.png)
  message(FATAL_ERROR "the installed auto-exposure failed (status ${status}): ${errors}")
endif()
