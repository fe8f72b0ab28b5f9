# Help, version and the diagnostic lines on standard error of the built voxt
# and voxt_uti.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME e2e_cli
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e_cli_test.py
            $<TARGET_FILE:voxt> $<TARGET_FILE:voxt_uti>)
endif()
