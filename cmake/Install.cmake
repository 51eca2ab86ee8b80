# cmake --install: the host, the engine library and its headers, the plug-in
# with its public headers, the bundled scripts and sample, and a package
# configuration so that other components can find_package(kiv_Adjustment).
include(CMakePackageConfigHelpers)

install(TARGETS imageengine imageengine_plugin_api EXPORT kiv_AdjustmentTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ImageEngine/Include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ImageEngine)

install(TARGETS kiv_Adjustment EXPORT kiv_AdjustmentTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES
    filter/AdjustmentExport.h filter/ExpcorrTypes.h filter/ExpcorrFilter.h analysis/DefineExpcorrParams.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kiv_Adjustment)

install(TARGETS imageeng RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY scripts/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kiv_Adjustment/scripts FILES_MATCHING PATTERN "*.lua")
install(FILES samples/underexposed-room.png DESTINATION ${CMAKE_INSTALL_DATADIR}/kiv_Adjustment/samples)

set(KIV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kiv_Adjustment)
install(EXPORT kiv_AdjustmentTargets NAMESPACE kiv:: DESTINATION ${KIV_CMAKE_DIR})
configure_package_config_file(cmake/kiv_AdjustmentConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/kiv_AdjustmentConfig.cmake INSTALL_DESTINATION ${KIV_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kiv_AdjustmentConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kiv_AdjustmentConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/kiv_AdjustmentConfigVersion.cmake
  DESTINATION ${KIV_CMAKE_DIR})
