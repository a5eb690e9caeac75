# quipmoor-load: drives a running quipmoor-server and measures it against a
# floor server of its own.
add_executable(quipmoor-load ${CMAKE_CURRENT_SOURCE_DIR}/loadtool.cpp)
target_link_libraries(quipmoor-load PRIVATE qm_net qm_game SQLite::SQLite3 Threads::Threads)
