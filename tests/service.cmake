# What a sysop who runs voxt as a service sees: voxt --check, the lock's and
# the arguments' lines on standard error, the console as a log.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME service_voxt
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/service_test.py $<TARGET_FILE:voxt>)
  set_tests_properties(service_voxt PROPERTIES TIMEOUT 120)
endif()
