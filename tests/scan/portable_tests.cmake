# The scan's tests that every system runs, for the Linux build and the Windows one alike; what only
# POSIX systems have is in the *_posix_test.cpp files, which Linux alone builds.
set(portable_scan_tests
  id3v1_tag_test.cpp
  in_out_error_test.cpp
  io_status_test.cpp
  journal_test.cpp
  language_test.cpp
  run_record_test.cpp
  run_scan_test.cpp
  tag_text_test.cpp
  undo_test.cpp
  walk_test.cpp
  windows_path_test.cpp
  work_ahead_test.cpp
)
list(TRANSFORM portable_scan_tests PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
