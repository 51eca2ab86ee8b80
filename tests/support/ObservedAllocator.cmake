# kiv_observed_allocator: the replaceable operator new of ObservedAllocator.cpp,
# for the binaries that check what code allocates (a test binary, a fuzz
# target). An object library, so that linking it always replaces the
# runtime's operator new. Included by tests/support and fuzz/, whichever the
# build has; the first defines it.
if(NOT TARGET kiv_observed_allocator)
  add_library(kiv_observed_allocator OBJECT ${CMAKE_CURRENT_LIST_DIR}/ObservedAllocator.cpp)
  target_include_directories(kiv_observed_allocator PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
