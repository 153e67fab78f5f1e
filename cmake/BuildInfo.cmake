# The version and the source revision that programs name in --version. The revision is read from
# git when CMake configures the build; outside a git checkout it is "unknown".
find_package(Git QUIET)
set(BRINDLE_REVISION "unknown")
if(GIT_FOUND)
    execute_process(
        COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=12 --exclude=*
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE revision
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET
        RESULT_VARIABLE git_status)
    if(git_status EQUAL 0 AND revision)
        set(BRINDLE_REVISION "${revision}")
    endif()
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_info.h.in
    ${PROJECT_BINARY_DIR}/generated/build_info.h @ONLY)
add_library(brindle_build_info INTERFACE)
target_include_directories(brindle_build_info INTERFACE ${PROJECT_BINARY_DIR}/generated)
