# Without the engine stand-in: the module as a library of its exported
# classes and records only (CExpcorrFilter, CDefineExpcorrParams and their
# records), for the engine's other components to link against. It has no
# script functions and no plug-in entry point.
add_library(kiv_Adjustment SHARED $<TARGET_OBJECTS:kiv_filter> $<TARGET_OBJECTS:kiv_analysis>)
set_target_properties(kiv_Adjustment PROPERTIES PREFIX "")
target_include_directories(kiv_Adjustment PUBLIC ${PROJECT_SOURCE_DIR}/filter ${PROJECT_SOURCE_DIR}/analysis)
target_link_libraries(kiv_Adjustment PUBLIC imageengine)
if(KIV_FILTER_VECTOR_KERNELS)
  target_link_libraries(kiv_Adjustment PRIVATE hwy::hwy)
endif()
