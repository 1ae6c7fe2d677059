# The codec manager on Windows; the built-in decoder needs nothing.
if(WIN32)
  target_link_libraries(kiv_source PUBLIC msacm32)
endif()
