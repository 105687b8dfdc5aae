# The page host's request logic in plain C++ (the head, the body's framing, the log line, URL paths
# and the site's names): built into asphost.exe, and natively under the sanitizers, the native
# tests and the fuzzer.
add_library(asphost_request STATIC ${CMAKE_CURRENT_LIST_DIR}/http_head.cpp ${CMAKE_CURRENT_LIST_DIR}/url_path.cpp)
target_include_directories(asphost_request PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(asphost_request PRIVATE -Wall -Wextra -Wshadow)
