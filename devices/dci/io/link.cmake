# The test program of the device I/O's Linux forms (src/os of the dci folders, which join
# their parts with the platform layers they speak through): dci_os_test reaches simulated
# devices through them. Included at the end of devices/CMakeLists.txt, after DciDevices
# and the test programs are defined.
if(NOT TARGET DciDevices)
  return()
endif()

file(GLOB dci_os_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../*/test/os/*_test.cpp)
if(dci_os_tests)
  ulvor_add_gtest(dci_os_test SOURCES ${dci_os_tests} LIBS DevBridgeTestSupport PlatformSim PlatformSerial)
  if(TARGET dci_os_test)
    target_include_directories(dci_os_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../io/test
                                                   ${CMAKE_CURRENT_LIST_DIR}/../common/test)
  endif()
endif()

# Tells the benchmarks under bench/dci_io that the Linux forms are in DciDevices.
set_property(GLOBAL PROPERTY ULVOR_DCI_OS_LINKED TRUE)
