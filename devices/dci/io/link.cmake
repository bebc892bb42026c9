# Wires the Linux forms of the device I/O into DciDevices: their sources (src/os of the
# dci folders, kept out of the plain src glob because they need the platform layers),
# the platform layers themselves, and one test program, dci_os_test, that reaches
# simulated devices through them. Included at the end of devices/CMakeLists.txt, after
# DciDevices and the test programs are defined.
if(NOT TARGET DciDevices)
  return()
endif()

file(GLOB dci_os_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../*/src/os/*.cpp)
target_sources(DciDevices PRIVATE ${dci_os_sources})
target_link_libraries(DciDevices PRIVATE PlatformHid PlatformUsb PlatformSerial PlatformRfcomm PlatformSysfs
                                        PlatformPower)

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
