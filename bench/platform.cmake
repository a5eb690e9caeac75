qm_add_bench(bench_platform platform_bench.cpp qm_platform PkgConfig::SDL2)
