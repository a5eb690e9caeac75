qm_add_bench(bench_game game_bench.cpp qm_game)
