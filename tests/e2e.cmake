# End-to-end tests of the built voxt: one ctest per test class.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  foreach(cls FoundationTest ArchiveRunTest ArchiveEdgeTest CommandRunTest BigDirectoryCommandTest OwnFilesTest)
    add_test(NAME e2e_voxt_${cls}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e_test.py $<TARGET_FILE:voxt> ${cls})
  endforeach()
endif()
