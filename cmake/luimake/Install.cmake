# The CMake package, installed in lib/cmake/luimake: luimake as
# luimake::luimake, luidec through its own package (device/ installs it) and
# luimake_add_images (docs/CMAKE.md). The package is the build machine's
# tools, so its version file does not ask the consumer's pointer size: a
# cross build for a 32-bit target takes it too.
include(CMakePackageConfigHelpers)
set(luimake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/luimake)
get_directory_property(luidec_VERSION_MAJOR DIRECTORY ${PROJECT_SOURCE_DIR}/device
                       DEFINITION luidec_VERSION_MAJOR)
install(EXPORT luimakeTargets NAMESPACE luimake:: DESTINATION ${luimake_package_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/luimakeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/luimakeConfig.cmake INSTALL_DESTINATION ${luimake_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/luimakeConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/luimakeConfig.cmake ${PROJECT_BINARY_DIR}/luimakeConfigVersion.cmake
        ${CMAKE_CURRENT_LIST_DIR}/LuimakeAddImages.cmake DESTINATION ${luimake_package_dir})
