# The Trennic family end to end: the simulated base found by the real enumerator and device
# factory through the scripted discovery source, in the discovery test program.
if(TARGET dci_enum_linux_test)
  target_sources(dci_enum_linux_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test/linux/trennic_discovery_test.cpp)
  target_include_directories(dci_enum_linux_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/test/os)
endif()
# The simulated Trennic base station on the agent's road (hub, bridge, enumerator, factory):
# its update, and its settings and nested headset; the hub's test program is defined after
# this file, so they are joined at the end of the folder.
function(ulvor_trennic_join_hub_test)
  if(TARGET devicehub_test)
    set(trennic_test ${CMAKE_SOURCE_DIR}/devices/dci/trennic/test)
    target_sources(devicehub_test PRIVATE ${trennic_test}/hub/trennic_agent_test.cpp
                                          ${trennic_test}/hub/trennic_settings_agent_test.cpp)
    target_include_directories(devicehub_test PRIVATE ${trennic_test}/os ${CMAKE_SOURCE_DIR}/devices/dci/rtx/test/os)
  endif()
endfunction()
cmake_language(DEFER CALL ulvor_trennic_join_hub_test)
