# The browser page's rasteriser held equal to the desktop's canvas. tst_rastermodule (a core
# test) compiles the module's entry natively; tst_rasterwasm runs the built raster.wasm under
# node.
if(TARGET tst_rastermodule)
  target_sources(tst_rastermodule PRIVATE ${QUIBBO_RASTER_MODULE_SOURCES})
  target_include_directories(tst_rastermodule PRIVATE ${PROJECT_SOURCE_DIR}/page/raster)
endif()

if(QUIBBO_WEB)
  add_executable(tst_rasterwasm ${CMAKE_CURRENT_LIST_DIR}/tst_rasterwasm.cpp)
  set_target_properties(tst_rasterwasm PROPERTIES AUTOMOC_EXECUTABLE ${QUIBBO_MOC_FILE_ALONE})
  target_link_libraries(tst_rasterwasm PRIVATE quibbo_image Qt6::Test)
  add_dependencies(tst_rasterwasm quibbo_raster_wasm)
  target_compile_definitions(tst_rasterwasm PRIVATE
    QUIBBO_RASTER_WASM="${QUIBBO_RASTER_WASM}"
    QUIBBO_RASTER_CHECK="${CMAKE_CURRENT_LIST_DIR}/raster-check.mjs")
  add_test(NAME tst_rasterwasm COMMAND tst_rasterwasm)
  set_tests_properties(tst_rasterwasm PROPERTIES
    TIMEOUT 300
    LABELS web
    ENVIRONMENT "${quibbo_test_env}")
endif()
