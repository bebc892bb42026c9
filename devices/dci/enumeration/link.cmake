# The tests of the Linux forms of device discovery (src/linux of the enumeration and device
# folders, which join their parts with the platform layers they need):
# dci_enum_udev_test runs discovery against umockdev's mock sysfs under umockdev-wrapper,
# dci_enum_linux_test the rest. Included at the end of devices/CMakeLists.txt.
if(NOT TARGET DciDevices)
  return()
endif()

# The sources that need umockdev's testbeds run under its wrapper; the others in a plain
# program beside them.
set(dci_enum_umockdev_tests udev_discovery_test.cpp device_release_test.cpp camera_serial_discovery_test.cpp endpoint_discovery_test.cpp)
list(TRANSFORM dci_enum_umockdev_tests PREPEND ${CMAKE_CURRENT_LIST_DIR}/test/linux/)
file(GLOB dci_enum_linux_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/linux/*_test.cpp)
list(REMOVE_ITEM dci_enum_linux_tests ${dci_enum_umockdev_tests})
set(dci_enum_test_includes ${CMAKE_CURRENT_LIST_DIR}/test ${CMAKE_CURRENT_LIST_DIR}/../common/test
                           ${CMAKE_SOURCE_DIR}/platform/udev/test)
ulvor_add_umockdev_test(dci_enum_udev_test SOURCES ${dci_enum_umockdev_tests} LIBS DevBridgeTestSupport PlatformAudioScripted PlatformSim PlatformSimUmockdevHidraw)
ulvor_add_gtest(dci_enum_linux_test SOURCES ${dci_enum_linux_tests} LIBS DevBridgeTestSupport PlatformAudioScripted PlatformSim PlatformSimUmockdevHidraw)
foreach(t dci_enum_udev_test dci_enum_linux_test)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${dci_enum_test_includes})
  endif()
endforeach()
