# Power cuts on the kernel's ext4 and vfat drivers, in user-mode Linux: a
# sample of cuts during and after an archive run, a command run and voxt_uti
# on both file systems. The full soak is
#   python3 tests/power_cut_bed.py build/voxt build/voxt_uti --trials 60
# Skipped (77) without user-mode Linux and for sanitizer builds.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  find_program(VOXT_BED_UML linux.uml)
  if(VOXT_BED_UML)
    set(VOXT_BED_TEST power_cut_bed)
  else()
    set(VOXT_BED_TEST power_cut_bed_skipped_without_user_mode_linux)
  endif()
  add_test(NAME ${VOXT_BED_TEST}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/power_cut_bed.py
            $<TARGET_FILE:voxt> $<TARGET_FILE:voxt_uti> --trials 6 --after 30)
  set_tests_properties(${VOXT_BED_TEST} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
