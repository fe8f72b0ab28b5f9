# Two archive runs into a directory that keeps no slot order (the build
# machine's ext4 or tmpfs): every file of the first run stays as it was.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME unordered_directory_voxt
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/unordered_test.py $<TARGET_FILE:voxt>)
endif()
