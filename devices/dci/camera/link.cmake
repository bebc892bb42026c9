# The test program of the Linux camera settings (src/linux of the camera folder, over the
# V4L2 platform layer): dci_camera_v4l2_test drives them against scripted cameras.
# Included at the end of devices/CMakeLists.txt.
if(NOT TARGET DciDevices)
  return()
endif()


file(GLOB dci_camera_linux_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test/linux/*_test.cpp)
if(dci_camera_linux_tests)
  ulvor_add_gtest(dci_camera_v4l2_test SOURCES ${dci_camera_linux_tests} LIBS DevBridgeTestSupport PlatformV4l2Scripted)
  if(TARGET dci_camera_v4l2_test)
    target_include_directories(dci_camera_v4l2_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../common/test)
  endif()
endif()

# The accessories' end-to-end discovery tests give cameras scripted V4L2 controls.
foreach(t dci_enum_udev_test dci_enum_linux_test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE PlatformV4l2Scripted)
  endif()
endforeach()
