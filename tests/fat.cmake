# The archive run on a real FAT volume through FUSE; skipped (77) without FUSE.
add_test(NAME fat_volume COMMAND bash ${CMAKE_SOURCE_DIR}/tests/fat_test.sh $<TARGET_FILE:voxt>)
set_tests_properties(fat_volume PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
