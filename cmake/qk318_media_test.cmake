# A test of the camera's side of the program, after qk_add_test has made it:
#
#   qk318_media_test_setup(target [WITH_RESOURCES] [INCLUDE_DIRS dir ...])
#     Puts the test helpers of the project, base and media folders (and INCLUDE_DIRS) on its
#     include path. WITH_RESOURCES: the program's resource library is built first and found
#     through QK_RC_DIR, and QK_PAGE_PICTURE names the picture the simulated camera shows.
#     Nothing is done where the test is not built.
function(qk318_media_test_setup target)
  if(NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(A "WITH_RESOURCES" "" "INCLUDE_DIRS" ${ARGN})
  target_include_directories(${target} PRIVATE
                             ${PROJECT_SOURCE_DIR}/app/project/tests
                             ${PROJECT_SOURCE_DIR}/core/base/tests
                             ${PROJECT_SOURCE_DIR}/platform/media/tests
                             ${A_INCLUDE_DIRS})
  if(A_WITH_RESOURCES)
    target_compile_definitions(${target} PRIVATE
                               QK_RC_DIR="$<TARGET_FILE_DIR:qk318_rcdll>"
                               QK_PAGE_PICTURE="${PROJECT_SOURCE_DIR}/resources/picture-camera/page.jpg")
    add_dependencies(${target} qk318_rcdll)
  endif()
endfunction()
