orvane_bench(startup DEPS orvane_platform)
add_dependencies(bench_startup Orvane)
target_compile_definitions(bench_startup PRIVATE ORVANE_PROGRAM="$<TARGET_FILE:Orvane>")
# The Xvfb server of the test support, for the windowed case.
target_include_directories(bench_startup PRIVATE ${PROJECT_SOURCE_DIR}/tests)

# The driver's own floor under the first frame, run beside the program.
pkg_check_modules(STARTUP_FLOOR_GL IMPORTED_TARGET egl glesv2)
if(STARTUP_FLOOR_GL_FOUND)
  add_executable(startup_egl_floor ${CMAKE_CURRENT_SOURCE_DIR}/startup_egl_floor.cpp)
  target_link_libraries(startup_egl_floor PRIVATE PkgConfig::STARTUP_FLOOR_GL)
  add_dependencies(bench_startup startup_egl_floor)
  target_compile_definitions(bench_startup PRIVATE EGL_FLOOR_PROGRAM="$<TARGET_FILE:startup_egl_floor>")
endif()
