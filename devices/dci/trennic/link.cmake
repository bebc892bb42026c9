# The Trennic family end to end: the simulated base found by the real enumerator and device
# factory through the scripted discovery source, in the discovery test program.
if(TARGET dci_enum_linux_test)
  target_sources(dci_enum_linux_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test/linux/trennic_discovery_test.cpp)
  target_include_directories(dci_enum_linux_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test/os)
endif()
