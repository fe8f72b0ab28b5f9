# An archive run of the built voxt killed with SIGKILL at 100 random moments,
# each followed by a clean rerun; the disk is checked after both.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME crash_voxt
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/crash_test.py $<TARGET_FILE:voxt>
            --trials 100)
  set_tests_properties(crash_voxt PROPERTIES TIMEOUT 600)
endif()
