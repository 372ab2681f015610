# Helpers that let each folder's CMakeLists.txt read as a list of what it builds.
#
#   qk_add_library(NAME crvbase [SHARED|STATIC|MODULE|INTERFACE] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]
#                  [INCLUDE_DIRS ...] [PRIVATE_INCLUDE_DIRS ...] [OUTPUT_NAME name]
#                  [EXPORTS version_script] [SOURCE_OPTIONS source option ...]
#                  [STATIC_TWIN name])
#     A library whose public headers live in <folder>/include. It gets the compile definition
#     <NAME>_API (upper case) that marks exported declarations, since everything else is hidden.
#     EXPORTS: a linker version script, the explicit list of what the shared library exports.
#     SOURCE_OPTIONS: pairs of a source and an extra compile option only it gets (-mavx2 for a
#     kernel that runs only after the processor reported AVX2).
#     INTERFACE: headers only (test helpers, say): what links it gets INCLUDE_DIRS and DEPS.
#     STATIC_TWIN: the sources are compiled once, into NAME-objects; the library is made of those
#     objects, and so is a static library of the given name that tests link to reach internal
#     functions (the library's own folder is on its include path).
#
#   qk_add_test(NAME test_name SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds] [NO_MAIN]
#               [ENVIRONMENT VAR=value ...] [RESOURCE_LOCK name])
#     A GoogleTest program; each test case becomes a CTest test, run in the program's own folder
#     with the given environment. Cases of programs that share a RESOURCE_LOCK (a fixed port, say)
#     never run side by side. It gets QK_SOURCE_DIR, QK_TESTDATA_DIR, QK_TEST_SOURCE_DIR and
#     QK_TEST_BINARY_DIR: paths relative to that folder, so that the compile lines, and with them
#     the compiler cache, are the same in every checkout (test_support::test_data_dir() resolves
#     them from the program).
#
#   qk_add_benchmark(NAME bench_name SOURCES ... [DEPS ...] [PLAIN])
#     A Google Benchmark program (PLAIN: an ordinary program with its own main), built only
#     with QK_BUILD_BENCHMARKS. QK_SOURCE_DIR and QK_TESTDATA_DIR as for tests.
#
#   qk_program_folder(TARGET name PROGRAM target [MODULES target ...] [FILES file ...]
#                     [DIRECTORIES folder ...])
#     The folder a program runs from wherever it is copied, <build>/program: the program with its
#     modules, files and folders side by side, and the project's shared libraries they load under
#     lib/. The copies find each other through RUNPATHs relative to themselves ($ORIGIN/lib for
#     the program and its modules, $ORIGIN for the libraries), set on the copies with patchelf: the
#     build tree's files keep the RUNPATHs the build gives them (an install RUNPATH would make CMake
#     pad those with an empty entry, which is the working folder).

# Sets var to path relative to the current binary folder ("." for the folder itself).
function(qk_relative_to_binary_dir var path)
  file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR} ${path})
  string(REGEX REPLACE "/$" "" relative "${relative}")
  if(relative STREQUAL "")
    set(relative ".")
  endif()
  set(${var} ${relative} PARENT_SCOPE)
endfunction()

# Gives a target of qk_add_library the library's include folders, API definition and links.
# The private folder is PUBLIC for a static twin, so that its tests reach the internal headers.
function(qk_library_usage target api private_scope)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${target} PUBLIC ${A_INCLUDE_DIRS}
                             ${private_scope} ${CMAKE_CURRENT_SOURCE_DIR} ${A_PRIVATE_INCLUDE_DIRS})
  target_compile_definitions(${target} PUBLIC "${api}_API=__attribute__((visibility(\"default\")))")
  target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

function(qk_add_library)
  cmake_parse_arguments(A "SHARED;STATIC;MODULE;OBJECT;INTERFACE" "NAME;OUTPUT_NAME;EXPORTS;STATIC_TWIN"
                        "SOURCES;DEPS;PRIVATE_DEPS;INCLUDE_DIRS;PRIVATE_INCLUDE_DIRS;SOURCE_OPTIONS"
                        ${ARGN})
  if(A_INTERFACE)
    add_library(${A_NAME} INTERFACE)
    target_include_directories(${A_NAME} INTERFACE ${A_INCLUDE_DIRS})
    target_link_libraries(${A_NAME} INTERFACE ${A_DEPS})
    return()
  endif()
  set(kind SHARED)
  if(A_STATIC)
    set(kind STATIC)
  elseif(A_MODULE)
    set(kind MODULE)
  elseif(A_OBJECT)
    set(kind OBJECT)
  endif()
  string(TOUPPER ${A_NAME} upper)
  string(MAKE_C_IDENTIFIER ${upper} upper)

  set(options ${A_SOURCE_OPTIONS})
  while(options)
    list(POP_FRONT options source option)
    if(NOT option)
      message(FATAL_ERROR "qk_add_library(${A_NAME}): SOURCE_OPTIONS ${source} has no option")
    endif()
    set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${option})
  endwhile()

  if(A_STATIC_TWIN)
    add_library(${A_NAME}-objects OBJECT ${A_SOURCES})
    qk_library_usage(${A_NAME}-objects ${upper} PRIVATE)
    add_library(${A_NAME} ${kind} $<TARGET_OBJECTS:${A_NAME}-objects>)
    add_library(${A_STATIC_TWIN} STATIC $<TARGET_OBJECTS:${A_NAME}-objects>)
    qk_library_usage(${A_STATIC_TWIN} ${upper} PUBLIC)
  else()
    add_library(${A_NAME} ${kind} ${A_SOURCES})
  endif()
  qk_library_usage(${A_NAME} ${upper} PRIVATE)
  if(A_OUTPUT_NAME)
    set_target_properties(${A_NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  if(NOT kind STREQUAL "STATIC" AND NOT kind STREQUAL "OBJECT")
    # Catch a missing definition when the library is linked, not when it is loaded.
    target_link_options(${A_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  if(A_EXPORTS)
    cmake_path(ABSOLUTE_PATH A_EXPORTS BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_options(${A_NAME} PRIVATE -Wl,--version-script=${A_EXPORTS})
    set_property(TARGET ${A_NAME} APPEND PROPERTY LINK_DEPENDS ${A_EXPORTS})
  endif()
endfunction()

function(qk_add_test)
  if(NOT QK_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "NO_MAIN" "NAME;TIMEOUT;RESOURCE_LOCK" "SOURCES;DEPS;LABELS;ENVIRONMENT"
                        ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_NO_MAIN)
    target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  else()
    target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  endif()
  qk_relative_to_binary_dir(source ${PROJECT_SOURCE_DIR})
  qk_relative_to_binary_dir(test_source ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${A_NAME} PRIVATE
    QK_SOURCE_DIR="${source}"
    QK_TESTDATA_DIR="${source}/testdata"
    QK_TEST_SOURCE_DIR="${test_source}"
    QK_TEST_BINARY_DIR=".")
  # A guard against a case that hangs, not a measure: a loaded machine stretches the heaviest
  # cases of the sanitizer builds several times (five minutes seen).
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 900)
  endif()
  # Cases that share a lock run one after another, a row that can take longer than all the rest
  # side by side: they go first, so that the row starts with the run instead of after most of it.
  set(lock)
  if(A_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${A_RESOURCE_LOCK} COST 1000)
  endif()
  # Listing the cases starts the program, which takes seconds under a sanitizer on a busy
  # machine: the default of 5 s would fail the whole run there.
  gtest_discover_tests(${A_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${A_TIMEOUT} ${lock})
  # Labels and environment are lists, which the discovery step would flatten into its own list
  # of properties; a script run after it gives every discovered case the whole lists.
  if(A_LABELS OR A_ENVIRONMENT)
    set(script "foreach(test IN LISTS ${A_NAME}_TESTS)\n")
    if(A_LABELS)
      string(APPEND script "  set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${A_LABELS}]==])\n")
    endif()
    if(A_ENVIRONMENT)
      string(APPEND script
             "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${A_ENVIRONMENT}]==])\n")
    endif()
    string(APPEND script "endforeach()\n")
    set(script_file ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_properties.cmake)
    file(WRITE ${script_file} "${script}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script_file})
  endif()
endfunction()

function(qk_add_benchmark)
  if(NOT QK_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "PLAIN" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_include_directories(${A_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_PLAIN)
    target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} Threads::Threads)
  else()
    target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  endif()
  qk_relative_to_binary_dir(source ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${A_NAME} PRIVATE
    QK_SOURCE_DIR="${source}"
    QK_TESTDATA_DIR="${source}/testdata")
endfunction()

find_program(QK_PATCHELF patchelf)

function(qk_program_folder)
  cmake_parse_arguments(A "" "TARGET;PROGRAM" "MODULES;FILES;DIRECTORIES" ${ARGN})
  if(NOT QK_PATCHELF)
    message(FATAL_ERROR "qk_program_folder: patchelf is missing (scripts/install-deps)")
  endif()
  set(folder ${PROJECT_BINARY_DIR}/program)
  set(script ${PROJECT_SOURCE_DIR}/cmake/qk_program_folder.cmake)
  set(modules)
  foreach(module IN LISTS A_MODULES)
    list(APPEND modules $<TARGET_FILE:${module}>)
  endforeach()
  # A changed library relinks what links it, so the program and its modules stand for them all.
  # The folder is laid out again when its program is gone (named as its target, since the file
  # a command makes cannot be named through a target).
  get_target_property(name ${A_PROGRAM} OUTPUT_NAME)
  if(NOT name)
    set(name ${A_PROGRAM})
  endif()
  add_custom_command(OUTPUT ${folder}/${name}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DTREE=${PROJECT_BINARY_DIR}
            -DPATCHELF=${QK_PATCHELF} -DPROGRAM=$<TARGET_FILE:${A_PROGRAM}>
            "-DMODULES=${modules}" "-DFILES=${A_FILES}" "-DDIRECTORIES=${A_DIRECTORIES}"
            -P ${script}
    DEPENDS ${A_PROGRAM} ${A_MODULES} $<TARGET_FILE:${A_PROGRAM}> ${modules} ${A_FILES} ${script}
    COMMENT "Laying out the program's folder in ${folder}"
    VERBATIM)
  add_custom_target(${A_TARGET} DEPENDS ${folder}/${name})
endfunction()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
