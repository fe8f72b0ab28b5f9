# A sysop's week on a FAT volume under the Linux kernel's vfat driver, run in
# user-mode Linux (packages user-mode-linux, kmod, mtools, dosfstools). Without
# user-mode Linux the test is skipped (77), and its name says why.
find_program(VOXT_LINUX_UML linux.uml)
if(VOXT_LINUX_UML)
  set(VOXT_FAT_TEST fat_volume)
else()
  message(STATUS "fat_volume: skipped, user-mode Linux (linux.uml) is not installed")
  set(VOXT_FAT_TEST fat_volume_skipped_without_user_mode_linux)
endif()
add_test(NAME ${VOXT_FAT_TEST}
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/fat_test.sh $<TARGET_FILE:voxt> $<TARGET_FILE:voxt_uti>)
set_tests_properties(${VOXT_FAT_TEST} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
