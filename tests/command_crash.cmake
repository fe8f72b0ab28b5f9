# A command run of the built voxt killed with SIGKILL at 40 random moments,
# each followed by the owner's next run; the disk is checked after both.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME command_crash_voxt
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/command_crash_test.py
            $<TARGET_FILE:voxt> --trials 40)
  set_tests_properties(command_crash_voxt PROPERTIES TIMEOUT 600)
endif()
