# The module container's reader on its own: the loader's rules for a
# container, which the module converter also checks its output against, so
# that it never writes a container the loader refuses.  Included by both.
include_guard(GLOBAL)
add_library(vxcontainer STATIC ${CMAKE_CURRENT_LIST_DIR}/src/container.cpp)
target_include_directories(vxcontainer PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(vxcontainer PRIVATE vexil_bytes)
