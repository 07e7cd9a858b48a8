# Checks the JNI name mangling against names worked out by hand (cmake -P JniNamesTest.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/JniNames.cmake)

set(cases
  "org.example.Game=Java_org_example_Game_"
  "org/example/Game=Java_org_example_Game_"
  "org.my_app.Main_Activity=Java_org_my_1app_Main_1Activity_"
  "org.example.Game$Host=Java_org_example_Game_00024Host_"
  "Top=Java_Top_")
set(failures 0)
foreach(case ${cases})
  string(REPLACE "=" ";" parts "${case}")
  list(GET parts 0 className)
  list(GET parts 1 expected)
  ludo_jni_prefix(actual "${className}")
  if(NOT actual STREQUAL expected)
    message(SEND_ERROR "${className}: got ${actual}, expected ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures EQUAL 0)
  message(STATUS "all JNI names as expected")
endif()
