# Writes resources/sampleGames.txt: recordings of one letters string, each
# checked under the rules.
add_executable(gen_samples ${CMAKE_CURRENT_LIST_DIR}/gen_samples.cpp)
target_link_libraries(gen_samples PRIVATE qm_game)
