# The browser page draws every line with the desktop's own rasteriser and turns pointer
# gestures into lines with the desktop's own gestures and composers: that standard C++,
# compiled with emscripten into a standalone WebAssembly module (no JavaScript glue) that the
# page instantiates itself.
if(QUIBBO_CORE_ONLY)
  set(quibbo_web_default OFF)
else()
  set(quibbo_web_default ON)
endif()
option(QUIBBO_WEB "Build the browser page's WebAssembly module (needs emscripten's emcc)"
  ${quibbo_web_default})

# The kernel: everything the module compiles besides its own entries. Only standard C++ here:
# the rasteriser, the gestures and the line composers the desktop runs too.
set(QUIBBO_KERNEL_SOURCES
  ${PROJECT_SOURCE_DIR}/src/raster/DrawExecution.cpp
  ${PROJECT_SOURCE_DIR}/src/raster/GestureMachine.cpp
  ${PROJECT_SOURCE_DIR}/src/raster/Palette.cpp
  ${PROJECT_SOURCE_DIR}/src/raster/Picture.cpp
  ${PROJECT_SOURCE_DIR}/src/raster/Raster.cpp
  ${PROJECT_SOURCE_DIR}/src/raster/RasterCanvas.cpp
  ${PROJECT_SOURCE_DIR}/src/raster/SpanPainter.cpp
  ${PROJECT_SOURCE_DIR}/src/raster/WideLine.cpp
  ${PROJECT_SOURCE_DIR}/src/protocol/LineComposer.cpp
  ${PROJECT_SOURCE_DIR}/src/protocol/LineFields.cpp
  ${PROJECT_SOURCE_DIR}/src/protocol/NumberForms.cpp)
set(QUIBBO_KERNEL_HEADERS
  ${PROJECT_SOURCE_DIR}/src/raster/DrawExecution.h
  ${PROJECT_SOURCE_DIR}/src/raster/DrawResult.h
  ${PROJECT_SOURCE_DIR}/src/raster/DrawTarget.h
  ${PROJECT_SOURCE_DIR}/src/raster/DrawWork.h
  ${PROJECT_SOURCE_DIR}/src/raster/GestureMachine.h
  ${PROJECT_SOURCE_DIR}/src/raster/GestureSink.h
  ${PROJECT_SOURCE_DIR}/src/raster/Palette.h
  ${PROJECT_SOURCE_DIR}/src/raster/Picture.h
  ${PROJECT_SOURCE_DIR}/src/raster/PixelArea.h
  ${PROJECT_SOURCE_DIR}/src/raster/Preview.h
  ${PROJECT_SOURCE_DIR}/src/raster/Raster.h
  ${PROJECT_SOURCE_DIR}/src/raster/RasterCanvas.h
  ${PROJECT_SOURCE_DIR}/src/raster/SpanPainter.h
  ${PROJECT_SOURCE_DIR}/src/raster/Stroke.h
  ${PROJECT_SOURCE_DIR}/src/raster/WideLine.h
  ${PROJECT_SOURCE_DIR}/src/raster/ToolChoices.h
  ${PROJECT_SOURCE_DIR}/src/protocol/LineComposer.h
  ${PROJECT_SOURCE_DIR}/src/protocol/LineFields.h
  ${PROJECT_SOURCE_DIR}/src/protocol/NumberForms.h)
# The module's entries: the picture (RasterModule) and the gestures and lines (GestureModule).
set(QUIBBO_RASTER_MODULE_SOURCES
  ${PROJECT_SOURCE_DIR}/page/raster/RasterModule.cpp
  ${PROJECT_SOURCE_DIR}/page/raster/GestureModule.cpp)
set(QUIBBO_RASTER_MODULE_HEADERS
  ${PROJECT_SOURCE_DIR}/page/raster/RasterModule.h
  ${PROJECT_SOURCE_DIR}/page/raster/GestureModule.h)
set(QUIBBO_RASTER_WASM ${CMAKE_BINARY_DIR}/page/raster.wasm)

if(QUIBBO_WEB)
  find_program(QUIBBO_EMCC emcc)
  if(NOT QUIBBO_EMCC)
    message(FATAL_ERROR "The browser page's rasteriser needs emscripten's emcc: install "
      "emscripten (apt-get install emscripten) or configure with -DQUIBBO_WEB=OFF")
  endif()
  set(quibbo_raster_exports
    qb_init qb_width qb_height qb_line qb_line_capacity qb_draw qb_clear qb_rgba
    qb_dirty_left qb_dirty_top qb_dirty_right qb_dirty_bottom qb_take_dirty
    qb_palette_colour qb_to_rgb
    qb_out qb_choose qb_press qb_move qb_release qb_key qb_dragging qb_gesture_reset
    qb_line_outline_shown qb_line_outline_x1 qb_line_outline_y1 qb_line_outline_x2
    qb_line_outline_y2 qb_line_outline_colour
    qb_shape_outline_shown qb_shape_outline_left qb_shape_outline_top qb_shape_outline_width
    qb_shape_outline_height qb_shape_outline_colour
    qb_compose_clear qb_compose_ping qb_compose_freehand qb_compose_line qb_compose_ellipse
    qb_compose_box)
  list(TRANSFORM quibbo_raster_exports PREPEND _)
  list(JOIN quibbo_raster_exports "," quibbo_raster_export_list)
  # STANDALONE_WASM without a main: a reactor module with _initialize, memory exported and
  # only WASI imports, which the page stubs. The memory does not grow, so the page's views
  # of the picture stay valid.
  add_custom_command(OUTPUT ${QUIBBO_RASTER_WASM}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/page
    COMMAND ${QUIBBO_EMCC} -O2 -std=c++17 -Wall -Wextra -ffp-contract=off
      -I${PROJECT_SOURCE_DIR}/src
      ${QUIBBO_RASTER_MODULE_SOURCES} ${QUIBBO_KERNEL_SOURCES}
      --no-entry -sSTANDALONE_WASM -sALLOW_MEMORY_GROWTH=0
      -sEXPORTED_FUNCTIONS=${quibbo_raster_export_list}
      -o ${QUIBBO_RASTER_WASM}
    DEPENDS ${QUIBBO_RASTER_MODULE_SOURCES} ${QUIBBO_RASTER_MODULE_HEADERS}
      ${QUIBBO_KERNEL_SOURCES} ${QUIBBO_KERNEL_HEADERS}
    COMMENT "Compiling the browser page's module to WebAssembly"
    VERBATIM)
  add_custom_target(quibbo_raster_wasm ALL DEPENDS ${QUIBBO_RASTER_WASM})
endif()
