# The engine side of a build of the module's classes alone (KIV_CLASSES_ONLY):
# the allocator, the classes' one engine dependency, and its test hooks;
# no bitmap library, logger, Lua lock, events or host.
#
# On Windows the allocator is the system's (Win32Platform.h includes
# <windows.h>), so the library is only its headers; the tests count and fail
# GlobalAlloc calls through hooks of their own. Elsewhere the stand-in's
# allocator, with its hooks, is linked in statically.
if(WIN32)
  add_library(imageengine INTERFACE)
  target_include_directories(imageengine INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/Include)

  # A static library: the hooks come in with the first test hook a test calls.
  add_library(imageengine_test_hooks STATIC Library/platform/windows/GlobalAllocHooks.cpp)
  target_compile_definitions(imageengine_test_hooks PUBLIC IMAGEENGINE_STATIC)
  target_include_directories(imageengine_test_hooks PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Library)
  target_link_libraries(imageengine_test_hooks PUBLIC imageengine)

  add_library(imageengine_internal INTERFACE)
  target_link_libraries(imageengine_internal INTERFACE imageengine_test_hooks)
else()
  add_library(imageengine STATIC Library/platform/Memory.cpp Library/platform/ImageMemory.cpp)
  target_include_directories(imageengine
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/Include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Library)

  add_library(imageengine_internal INTERFACE)
  target_include_directories(imageengine_internal INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/Library)
  target_link_libraries(imageengine_internal INTERFACE imageengine)
endif()
