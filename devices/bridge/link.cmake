# Wires the adapter facade into DevBridge: the agent's records (AgentRecords), the agent
# utilities, the cloud client and the outside-library layers the bridge reads.
# Included at the end of devices/CMakeLists.txt.
if(NOT TARGET DevBridge)
  return()
endif()
find_package(cpprestsdk REQUIRED)
# cpprest's U() macro would rewrite fmt's own U() in the device library's headers.
target_compile_definitions(DevBridge PRIVATE _TURN_OFF_PLATFORM_STRING)
target_link_libraries(DevBridge PUBLIC AgentRecords CoreUtil AgentLayers AgentDeviceHub PlatformAppSettings PlatformConfStore
                                       cpprestsdk::cpprest
                                PRIVATE HttpGate)
if(TARGET dci_bridge_test)
  target_include_directories(dci_bridge_test PRIVATE ${CMAKE_SOURCE_DIR}/agent/util/test)
  target_link_libraries(dci_bridge_test PRIVATE PlatformSim AgentDeviceHub HttpGate)
endif()
