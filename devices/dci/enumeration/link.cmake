# Wires the Linux forms of device discovery into DevBridge: their sources (src/linux of
# the enumeration and device folders), the platform layers they need, and one test
# program, dci_enum_udev_test, that runs discovery against umockdev's mock sysfs under
# umockdev-wrapper. Included at the end of devices/CMakeLists.txt.
if(NOT TARGET DevBridge)
  return()
endif()

file(GLOB dci_enum_linux_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../enumeration/src/linux/*.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../device/src/linux/*.cpp)
target_sources(DevBridge PRIVATE ${dci_enum_linux_sources})
target_link_libraries(DevBridge PRIVATE PlatformUdev PlatformHid PlatformBluetooth PlatformServiceStatus
                                        PlatformInstanceLock PlatformAudio)

find_package(PkgConfig REQUIRED)
pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)
file(GLOB dci_enum_udev_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/linux/*_test.cpp)
if(ULVOR_BUILD_TESTS AND UMOCKDEV_FOUND AND UMOCKDEV_WRAPPER AND dci_enum_udev_tests)
  find_package(GTest REQUIRED)
  add_executable(dci_enum_udev_test ${dci_enum_udev_tests})
  target_link_libraries(dci_enum_udev_test PRIVATE DevBridge PlatformAudio PlatformSim PkgConfig::UMOCKDEV GTest::gtest_main Threads::Threads)
  target_include_directories(dci_enum_udev_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test
                                                        ${CMAKE_CURRENT_LIST_DIR}/../common/test
                                                        ${CMAKE_SOURCE_DIR}/platform/udev/test)
  ulvor_defaults(dci_enum_udev_test)
  add_test(NAME dci_enum_udev COMMAND ${UMOCKDEV_WRAPPER} $<TARGET_FILE:dci_enum_udev_test>)
  set_tests_properties(dci_enum_udev PROPERTIES ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0")
endif()
