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
