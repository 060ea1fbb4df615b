# The project added to another (add_subdirectory, FetchContent): the caller
# gets luimake_add_images and the targets at once, and find_package(luimake)
# answers from this tree too (CMake 3.24 and later look in the redirects
# folder before anywhere else), so the caller's CMakeLists.txt reads the
# same either way.
if(PROJECT_IS_TOP_LEVEL)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/LuimakeAddImages.cmake)
if(CMAKE_FIND_PACKAGE_REDIRECTS_DIR)
  include(CMakePackageConfigHelpers)
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/luimake-config.cmake
       "include(\"${CMAKE_CURRENT_LIST_DIR}/LuimakeAddImages.cmake\")\n")
  write_basic_package_version_file(${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/luimake-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
endif()
