# Generators for the pictures and sounds of the game, run by resources/.
add_executable(gen_pictures ${CMAKE_CURRENT_LIST_DIR}/gen_pictures.cpp)
target_link_libraries(gen_pictures PRIVATE PkgConfig::SDL2)
add_executable(gen_sounds ${CMAKE_CURRENT_LIST_DIR}/gen_sounds.cpp)
