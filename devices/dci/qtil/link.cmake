# The Qtil command layer is generated from its layout table; this test fails when the
# committed header and source no longer match the table.
if(NOT ULVOR_BUILD_TESTS)
  return()
endif()
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME QtilPelnarGenerated.MatchesItsLayoutTable
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/pelnar/generate_pelnar.py --check)
endif()

# The simulated Qtil device serves the tests that reach it through the Linux I/O.
if(TARGET dci_os_test)
  target_sources(dci_os_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test/os/qtil_device_model.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/test/os/qtil_simulated_device.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/test/os/qtil_upgrade_service.cpp)
endif()

# The simulated Qtil devices found by the real enumerator and device factory.
if(TARGET dci_enum_linux_test)
  target_sources(dci_enum_linux_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test/linux/qtil_discovery_test.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/test/linux/qtil_firmware_update_test.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/test/linux/qtil_otau_update_test.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/test/os/qtil_device_model.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/test/os/qtil_simulated_device.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/test/os/qtil_upgrade_service.cpp)
  target_include_directories(dci_enum_linux_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test/os)
endif()

# The simulated Qtil headset on the agent's road (hub, bridge, enumerator, factory); the
# hub's test program is defined after this file, so it is joined at the end of the folder.
function(ulvor_qtil_join_hub_test)
  if(TARGET devicehub_test)
    set(qtil_test ${CMAKE_SOURCE_DIR}/devices/dci/qtil/test)
    target_sources(devicehub_test PRIVATE ${qtil_test}/hub/qtil_agent_test.cpp ${qtil_test}/os/qtil_device_model.cpp
                                          ${qtil_test}/os/qtil_simulated_device.cpp)
    target_include_directories(devicehub_test PRIVATE ${qtil_test}/os)
  endif()
endfunction()
cmake_language(DEFER CALL ulvor_qtil_join_hub_test)
