qm_add_bench(bench_gamescreens gamescreens_bench.cpp qm_app PkgConfig::SDL2)
if(TARGET resources)
  add_dependencies(bench_gamescreens resources)
endif()
