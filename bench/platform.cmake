qm_add_bench(bench_platform platform_bench.cpp qm_platform PkgConfig::SDL2)
if(TARGET resources)
  add_dependencies(bench_platform resources)  # the help page
endif()
