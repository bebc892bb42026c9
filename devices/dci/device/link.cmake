# The device base's and discovery's tests give devices a scripted sound server, so their
# programs link the audio layer themselves (DciDevices links it privately). Included at
# the end of devices/CMakeLists.txt, after the test programs are defined.
foreach(t IN ITEMS dci_device_test dci_enumeration_test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE PlatformAudio)
  endif()
endforeach()
